/*
 * Drives checking, watching and installing of updates against a scripted HTTP server on this
 * computer. SetUp starts the server, points config at it and serves an installer; a test then
 * scripts a manifest, calls the function under test and compares its answer, often through
 * answer_text. The fixture signs with its own key pair and puts the public half into config, so
 * the bytes, the signed version or the key can be changed one at a time. Tests that install also
 * set APPIMAGE, which names the file to be replaced.
 */
#include "app/update/updater.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/update/update_commands.hpp"
#include "app/update/update_watch.hpp"
#include "core/json/write.hpp"
#include "devserver/server.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"
#include "tests/app/update/signing.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"

using namespace orvel;
using namespace orvel::update;
using orvel::fixtures::ScopedEnv;
using orvel::update::testing::KeyPair;

namespace {

// The literal is split because a hex escape runs on over hex digits: in one piece, the E of ELF
// would be read as part of \x7f.
const std::string kInstaller =
    "\x7f"
    "ELF new version of the program";

devserver::Scripted reply(int status, std::string body = {}, int delay_ms = 0) {
  devserver::Scripted s;
  s.status = status;
  s.body = std::move(body);
  s.delay = std::chrono::milliseconds(delay_ms);
  return s;
}

// The update host: a manifest and an installer on 127.0.0.1.
class UpdateHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts first, since the endpoint below is built from the server's url. A failure here keeps
    // the test body from running.
    ASSERT_TRUE(server.start());
    config.endpoint = server.url() + "/download/update.json";
    config.public_key = key.public_base64();
    // Versions in the tests are measured against this one: 0.1.8-rc.1 is newer, 0.1.7-beta is
    // older.
    config.current_version = "0.1.7";
    serve_installer(kInstaller);
  }

  std::string installer_url() const { return server.url() + "/download/orvel.AppImage"; }

  // A manifest for `version` whose linux entry points at the installer,
  // signed for `signed_version`.
  std::string manifest(const std::string& version, const std::string& extra = "",
                       const std::string& signed_version = "") const {
    // The signature is made over kInstaller, whatever serve_installer hands out, so serving other
    // bytes is enough to play a tampered download. An empty signed_version means the manifest and
    // the signature name the same version.
    auto sig =
        key.signature_base64(kInstaller, "timestamp:1765000000\tversion:" +
                                             (signed_version.empty() ? version : signed_version));
    // The arguments are pasted in without escaping. `extra` follows the version value directly, so
    // it must begin with a comma, as in `, "notes": "N"`.
    return R"({"version": ")" + version + R"(")" + extra +
           R"(, "pub_date": "2026-12-01T10:00:00Z", "platforms": {"linux-x86_64": {"url": ")" +
           installer_url() + R"(", "signature": ")" + sig + R"("}}})";
  }

  // A scripted answer stays in force for later requests, which InstallOutsideAnAppImage relies on
  // when it installs three times after one call. Another call puts a new answer in its place.
  void serve_manifest(devserver::Scripted s) { server.script("GET", "/download/update.json", s); }
  void serve_manifest(const std::string& body) { serve_manifest(reply(200, body)); }
  void serve_installer(std::string bytes, int status = 200) {
    server.script("GET", "/download/orvel.AppImage", reply(status, std::move(bytes)));
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }

  devserver::Server server;
  KeyPair key;
  // GoogleTest builds a new fixture for each test, so fields changed here do not reach the next
  // test; within one test they have to be set back by hand.
  UpdaterConfig config;
};

// The leading word keeps the outcomes apart: "ok null" means there is nothing to install, while a
// failure carries its message.
std::string answer_text(const std::expected<json::Value, UpdateFailure>& a) {
  return a ? "ok " + json::write(*a) : "failure " + a.error().text;
}

// Writes the calls into one log, so that their order can be compared as well as their content.
// Being asked for the language leaves no entry.
struct Recorder : AnnounceSink {
  void emit_update(const json::Value& info) override {
    log.push_back("event " + json::write(info));
  }
  void show_main_window() override { log.push_back("show"); }
  bool is_portuguese() override { return portuguese; }
  void notify(const std::string& title, const std::string& body) override {
    log.push_back("notify " + title + " | " + body);
  }
  bool portuguese = false;
  std::vector<std::string> log;
};

}  // namespace

// The version is compared before the platform entry is looked for. A manifest with no linux entry
// therefore fails for 0.2.0, but answers null for 0.1.7, where nothing would be installed anyway.
TEST_F(UpdateHost, CheckAnswersTheReleaseNullOrAFailure) {
  const std::string bad = "manifesto de atualização inválido: ";
  struct Case {
    const char* name;
    devserver::Scripted served;
    std::string answer;
  } cases[] = {
      {"newer, with notes", reply(200, manifest("0.2.0", R"(, "notes": "Faster.")")),
       R"(ok {"version":"0.2.0","notes":"Faster."})"},
      {"leading v, no notes", reply(200, manifest("v0.2.0")),
       R"(ok {"version":"0.2.0","notes":null})"},
      {"pre-release of the next", reply(200, manifest("0.1.8-rc.1")),
       R"(ok {"version":"0.1.8-rc.1","notes":null})"},
      {"same version", reply(200, manifest("0.1.7")), "ok null"},
      {"lower version", reply(200, manifest("0.1.6")), "ok null"},
      {"pre-release of the running one", reply(200, manifest("0.1.7-beta")), "ok null"},
      {"no content", reply(204), "ok null"},
      {"not found", reply(404, "{}"), "failure o servidor de atualizações respondeu HTTP 404"},
      {"server error", reply(500), "failure o servidor de atualizações respondeu HTTP 500"},
      {"not JSON", reply(200, "<html>"), "failure " + bad + "syntax error"},
      {"bad pub_date",
       reply(200, R"({"version": "0.2.0", "pub_date": "2026-02-30T00:00:00Z", "url": ")" +
                      installer_url() + R"(", "signature": "x"})"),
       "failure " + bad + "\"pub_date\" não é RFC 3339"},
      {"no linux entry",
       reply(
           200,
           R"({"version": "0.2.0", "platforms": {"windows-x86_64": {"url": "https://h/s.exe", "signature": "x"}}})"),
       "failure o manifesto de atualização não tem entrada para linux-x86_64"},
      {"no linux entry, nothing newer",
       reply(
           200,
           R"({"version": "0.1.7", "platforms": {"windows-x86_64": {"url": "https://h/s.exe", "signature": "x"}}})"),
       "ok null"},
      {"no platforms and no url", reply(200, R"({"version": "0.2.0"})"),
       "failure " + bad + "o manifesto sem \"url\""},
  };
  for (auto& c : cases) {
    serve_manifest(c.served);
    auto answer = update_check(config);
    auto text = answer_text(answer);
    // The parser's own wording follows its first words.
    if (c.answer.ends_with("syntax error"))
      EXPECT_TRUE(text.starts_with("failure " + bad)) << c.name << ": " << text;
    else
      EXPECT_EQ(text, c.answer) << c.name;
    // The watch sees the same, with failures as nothing new.
    auto found = check_for_update(config);
    // check_for_update gives a value only where update_check gave a release; null and failure both
    // come out as no value.
    EXPECT_EQ(found.has_value(), answer && !answer->is_null()) << c.name;
  }
  auto requests = server.requests();
  // front() below needs at least one request.
  ASSERT_FALSE(requests.empty());
  bool accept = false;
  for (const auto& [k, v] : requests.front().headers)
    accept |= k == "Accept" && v == "application/json";
  EXPECT_TRUE(accept);
}

TEST_F(UpdateHost, OutsideInputIsBounded) {
  // Over the manifest cap while reading.
  config.manifest_cap = 64;
  serve_manifest(manifest("0.2.0"));
  EXPECT_EQ(answer_text(update_check(config)),
            "failure falha de rede: a resposta passa de 64 bytes");
  // Set back at once, so that the next step can fail only for its own reason.
  config.manifest_cap = kManifestCap;

  // A host that does not answer in time.
  config.manifest_time = std::chrono::milliseconds(100);
  // The answer is held back for 1500 ms against a limit of 100 ms, wide enough apart that a busy
  // machine does not blur the result.
  serve_manifest(reply(200, manifest("0.2.0"), 1500));
  auto slow = update_check(config);
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().text.starts_with("falha de rede: ")) << slow.error().text;
  config.manifest_time = std::chrono::milliseconds(60'000);

  // Addresses refused before any request: plain http off this computer, other schemes.
  server.clear_requests();
  for (const char* endpoint :
       {"http://192.0.2.1/download/update.json", "ftp://127.0.0.1/update.json",
        "file:///etc/passwd", "update.json"}) {
    config.endpoint = endpoint;
    auto refused = update_check(config);
    ASSERT_FALSE(refused) << endpoint;
    // Either message will do, since the rows differ in what is wrong: the scheme is not allowed,
    // or the text is no usable address at all.
    EXPECT_TRUE(
        refused.error().text.starts_with("o endereço de atualização precisa usar https://") ||
        refused.error().text.starts_with("endereço de atualização inválido"))
        << endpoint << ": " << refused.error().text;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateHost, WatchAnnouncesEachVersionOncePerRun) {
  // What the host serves before each check, in order.
  std::vector<std::string> served = {
      manifest("0.2.0", R"(, "notes": "N")"),  // announced
      manifest("0.2.0", R"(, "notes": "N")"),  // same version: nothing
      "",                                      // 204
      "500",                                   // a failed check: silent
      "{not json",                             // silent
      manifest("v0.3.0"),                      // announced
      manifest("0.2.0"),                       // differs from the last: announced again
  };
  Recorder sink;
  std::vector<long> sleeps;
  std::size_t next = 0;
  // Stands in for the wait before each check. It notes the period asked for, sets up what the
  // coming check will find, and ends the watch by returning false when the list is used up.
  auto sleeper = [&](std::chrono::seconds period) {
    sleeps.push_back(static_cast<long>(period.count()));
    if (next == served.size()) return false;
    const auto& body = served[next++];
    if (body.empty())
      serve_manifest(reply(204));
    else if (body == "500")
      serve_manifest(reply(500));
    else
      serve_manifest(body);
    // `next` has already moved on, so this turns true with the sixth body, v0.3.0. The first
    // notice is thus in English and the later two in Portuguese, which shows that the language is
    // asked for anew at each announcement.
    sink.portuguese = next >= 6;
    return true;
  };
  // Comes back only after sleeper has returned false, so the logs below are complete.
  watch_updates(config, sink, sleeper);

  std::vector<long> expected_sleeps = {15};
  // Seven bodies make eight waits: 15 seconds before the first check, then 21600 seconds, six
  // hours, after each check. The eighth wait is the one that ends the watch.
  expected_sleeps.insert(expected_sleeps.end(), served.size(), 21'600);
  EXPECT_EQ(sleeps, expected_sleeps);
  std::vector<std::string> expected = {
      R"(event {"version":"0.2.0","notes":"N"})",
      "show",
      "notify Orvel Backup: new version | Version 0.2.0 is ready. Click Update.",
      R"(event {"version":"0.3.0","notes":null})",
      "show",
      "notify Orvel Backup: versão nova | A versão 0.3.0 está pronta. Clique em Atualizar.",
      R"(event {"version":"0.2.0","notes":null})",
      "show",
      "notify Orvel Backup: versão nova | A versão 0.2.0 está pronta. Clique em Atualizar.",
  };
  EXPECT_EQ(sink.log, expected);
  // One request for each check: the watch never fetches the installer, and asks nothing more once
  // it has been stopped.
  EXPECT_EQ(server.requests().size(), served.size());
}

TEST_F(UpdateHost, InstallReplacesTheAppImageAtomicallyThenRestarts) {
  fixtures::ScratchDir dir("appimage");
  auto app = dir.dir() / "Orvel_Backup-x86_64.AppImage";
  platform::WriteOptions exec;
  // The new file has to come out executable as well, or the restart could not run it; the mode is
  // looked at below.
  exec.mode = 0755;
  ASSERT_TRUE(platform::write_file_atomic(app, "old program", exec));
  ScopedEnv appimage("APPIMAGE", app.string());
  serve_manifest(manifest("0.2.0"));

  // The running program keeps its old file open: it must stay whole.
  int running = ::open(app.c_str(), O_RDONLY | O_CLOEXEC);
  // Opened before the install, so the descriptor stays on the old file whatever later takes over
  // its name.
  ASSERT_GE(running, 0);
  std::vector<std::string> calls;
  RestartHooks hooks{[&] { calls.push_back("stop"); }, [&] { calls.push_back("restart"); }};
  EXPECT_EQ(answer_text(update_install(config, hooks)), "ok null");
  // Fixes the order too: the running work is stopped before the program is started again.
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "restart"}));

  EXPECT_EQ(*platform::read_file(app), kInstaller);
  struct stat st {};
  ASSERT_EQ(::stat(app.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // Zeroed and larger than the 11 bytes of "old program", so the text read into it ends in a null
  // for the string comparison.
  char old[32] = {0};
  // Reads through the descriptor opened before the install. Had the installer been written into
  // the same file, the new bytes would show up here.
  EXPECT_EQ(::pread(running, old, sizeof old, 0), 11);
  EXPECT_STREQ(old, "old program");
  ::close(running);
  // Only the AppImage itself is left in the folder, with no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir()), {}), 1);

  auto requests = server.requests();
  // Exactly the manifest and then the installer; the second index below depends on this count.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/download/orvel.AppImage");
  bool accept = false;
  for (const auto& [k, v] : requests[1].headers)
    accept |= k == "Accept" && v == "application/octet-stream";
  EXPECT_TRUE(accept);
}

TEST_F(UpdateHost, InstallRefusalsLeaveEverythingAsItWas) {
  fixtures::ScratchDir dir("appimage");
  auto app = dir.dir() / "Orvel.AppImage";
  ASSERT_TRUE(platform::write_file_atomic(app, "old program"));
  ScopedEnv appimage("APPIMAGE", app.string());
  KeyPair stranger;
  // Unlike manifest(), signs any comment as it stands, which allows a signature that names no
  // version at all.
  auto with_comment = [&](const std::string& version, const std::string& comment) {
    return R"({"version": ")" + version + R"(", "url": ")" + installer_url() +
           R"(", "signature": ")" + key.signature_base64(kInstaller, comment) + R"("})";
  };
  // The signature is good for 0.2.0, so only the address can be the reason for a refusal.
  auto with_url = [&](const std::string& url) {
    return R"({"version": "0.2.0", "url": ")" + url + R"(", "signature": ")" +
           key.signature_base64(kInstaller, "version:0.2.0") + R"("})";
  };
  // The addresses fail at two different points. The file address is already refused by the
  // manifest reader, while the http and ftp ones pass it and are stopped by the check of the
  // update address.
  struct Case {
    const char* name;
    std::string manifest;
    std::string installer;
    int status;
    std::string failure;
  } cases[] = {
      {"download not found", manifest("0.2.0"), kInstaller, 404,
       "o download da atualização respondeu HTTP 404"},
      {"signed for another version", manifest("0.2.0", "", "0.1.9"), kInstaller, 200,
       "a assinatura é de outra versão"},
      // An old signed release offered as a new version.
      {"old release as 9.9.9", manifest("9.9.9", "", "0.1.5"), kInstaller, 200,
       "a assinatura é de outra versão"},
      {"signature naming no version", with_comment("9.9.9", "timestamp:1765000000"), kInstaller,
       200, "a assinatura não diz de que versão é"},
      {"tampered download", manifest("0.2.0"), kInstaller + "!", 200,
       "a assinatura não confere com o arquivo"},
      {"plain http elsewhere", with_url("http://192.0.2.1/o.AppImage"), kInstaller, 200,
       "o endereço de atualização precisa usar https://"},
      {"another scheme", with_url("ftp://127.0.0.1/o.AppImage"), kInstaller, 200,
       "endereço de atualização inválido (esperado https://…)"},
      {"a local file", with_url("file:///etc/hostname"), kInstaller, 200,
       "manifesto de atualização inválido: o manifesto com \"url\" que não é absoluto"},
  };
  for (const auto& c : cases) {
    serve_manifest(c.manifest);
    serve_installer(c.installer, c.status);
    // Set by either hook: after a failed install the program must be neither stopped nor
    // restarted.
    bool called = false;
    RestartHooks hooks{[&] { called = true; }, [&] { called = true; }};
    EXPECT_EQ(answer_text(update_install(config, hooks)), "failure " + c.failure) << c.name;
    EXPECT_FALSE(called) << c.name;
    EXPECT_EQ(*platform::read_file(app), "old program") << c.name;
  }
  // Signed by a key that is not the program's.
  config.public_key = stranger.public_base64();
  serve_manifest(manifest("0.2.0"));
  serve_installer(kInstaller);
  EXPECT_EQ(answer_text(update_install(config, {})),
            "failure a assinatura foi feita por outra chave");
  // Put back so that the signer is right again and only the cap can cause the next failure.
  config.public_key = key.public_base64();
  // An installer over the cap is cut off while it arrives.
  config.installer_cap = 8;
  EXPECT_EQ(answer_text(update_install(config, {})),
            "failure falha de rede: a resposta passa de 8 bytes");
  EXPECT_EQ(*platform::read_file(app), "old program");
  // Counted after all the refusals, so a partial download left behind by one of them would show.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir()), {}), 1);
}

// The release is put together by hand because update_check would answer null for these versions.
// download_verified has to compare with 0.1.7 itself: an equal version is refused just like an
// older one.
TEST_F(UpdateHost, NothingOlderOrEqualIsEverFetchedAsAnInstaller) {
  // Whatever a caller passes on, a release not newer than the running
  // program is refused before its download, even when signed for itself.
  for (const char* version : {"0.1.7", "0.1.5"}) {
    Release release{
        {version, std::nullopt},
        *parse_semver(version),
        {installer_url(), key.signature_base64(kInstaller, std::string("version:") + version)}};
    auto got = download_verified(config, release);
    ASSERT_FALSE(got) << version;
    EXPECT_EQ(got.error().text, "a versão oferecida não é mais nova que a instalada") << version;
  }
  // An empty list proves that the refusal came before the download, not after the signature was
  // checked.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateHost, InstallOutsideAnAppImage) {
  serve_manifest(manifest("0.2.0"));
  // Unset, empty or not an absolute path: not an AppImage.
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("Orvel.AppImage")}) {
    // Lives for one round, so each value is tried on its own.
    ScopedEnv appimage("APPIMAGE", value);
    EXPECT_EQ(answer_text(update_install(config, {})),
              "failure esta instalação não se atualiza sozinha: atualize o Orvel Backup pelo "
              "gerenciador de pacotes");
  }
  ScopedEnv appimage("APPIMAGE", std::nullopt);
  // Checked before downloading; update_check still tells of the release.
  EXPECT_EQ(paths(), std::vector<std::string>(3, "/download/update.json"));
  // A package installation can still learn of a new release, although it cannot install it by
  // itself.
  EXPECT_EQ(answer_text(update_check(config)), R"(ok {"version":"0.2.0","notes":null})");
  // Nothing newer: null, whatever the installation.
  serve_manifest(manifest("0.1.7"));
  // The version is compared before the kind of installation, so with nothing newer the answer is
  // null rather than the package manager message.
  EXPECT_EQ(answer_text(update_install(config, {})), "ok null");
}
