// State kept in a data folder across restarts, and the program itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/client/sha256.hpp"
#include "http_helpers.hpp"
#include "platform/file_read.hpp"
#include "tests/fixtures/client_folder.hpp"

namespace orvel::devserver {
namespace {

using testing::Api;

TEST(Persistence, RestartKeepsAccountsTokensAndBlobsWithoutSecretsInTheClear) {
  orvel::fixtures::ScratchDir dir_scratch("devserver-state");
  const std::filesystem::path& dir = dir_scratch.dir();
  std::string token, sha;
  std::int64_t version = 0;
  {
    Server server({.data_dir = dir});
    ASSERT_TRUE(server.start());
    Api http(server.port());
    token = http.register_user("keeper");
    sha = client::sha256_hex("content");
    ASSERT_EQ(http.put_raw("blobs/" + sha, "content", token).status, 200);
    auto p = http.call("POST", "profiles", {{"name", "main"}, {"copy_from", nullptr}}, token);
    json::Value body = {{"profile", p.body["id"]},
                        {"files", json::Value::array({{{"path", "conf/clientoptions.json"},
                                                       {"sha256", sha},
                                                       {"size", 7},
                                                       {"modified", 1},
                                                       {"compare", nullptr}}})},
                        {"changes", json::Value::array()},
                        {"reason", "first"},
                        {"client_version", nullptr},
                        {"os", "linux"},
                        {"restored_from", nullptr}};
    version =
        http.call("POST", "lines/live/versions", body, token).body["version"].get<std::int64_t>();
  }
  auto text = platform::read_file(dir / "state.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("password-1"), std::string::npos);
  EXPECT_EQ(text->find(token), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((dir / "state.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Server again({.data_dir = dir});
  ASSERT_TRUE(again.start());
  Api http(again.port());
  EXPECT_EQ(http.call("GET", "me", nullptr, token).body["user"], "keeper");
  EXPECT_EQ(http.call("GET", "versions/" + std::to_string(version), nullptr, token).body["files"],
            1);
  auto blob = http.call("GET", "blobs/" + sha, nullptr, token);
  EXPECT_EQ(blob.raw, "content");
  json::Value login = {{"login", "keeper"}, {"password", "password-1"},
                       {"otp", nullptr},    {"device_name", "pc"},
                       {"os", "linux"},     {"machine", "m-2"}};
  EXPECT_EQ(http.call("POST", "login", login).status, 200);
  // New ids go on from the saved counters.
  auto p = http.call("POST", "profiles", {{"name", "second"}, {"copy_from", nullptr}}, token);
  EXPECT_GT(p.body["id"].get<std::int64_t>(), 1);
  std::filesystem::remove_all(dir);
}

// The names renamed into `dir` as inotify saw them: each is one finished
// write of a file there.
std::size_t writes_of(int inotify, std::string_view name) {
  std::size_t n = 0;
  alignas(inotify_event) char buffer[16 * 1024];
  for (ssize_t got; (got = read(inotify, buffer, sizeof buffer)) > 0;)
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->len && name == e->name) ++n;
    }
  return n;
}

TEST(Persistence, ABurstOfChangesIsOneWriteAndStoppingSavesTheLast) {
  orvel::fixtures::ScratchDir scratch("devserver-burst");
  const std::filesystem::path& dir = scratch.dir();
  std::filesystem::create_directories(dir);
  const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify, 0);
  ASSERT_GE(inotify_add_watch(inotify, dir.c_str(), IN_MOVED_TO), 0);

  Server server({.data_dir = dir});
  ASSERT_TRUE(server.start());
  Api http(server.port());
  const std::string token = http.register_user("burst");
  constexpr int kChanges = 40;
  std::size_t writes = 0;
  for (int i = 0; i < kChanges; ++i) {
    json::Value nick = {{"character", "1001"}, {"name", "name " + std::to_string(i)}};
    ASSERT_EQ(http.call("PUT", "nicknames", nick, token).status, 200);
    // Read at once: inotify merges an event with a like one still unread.
    writes += writes_of(inotify, "state.json");
  }
  server.stop();
  writes += writes_of(inotify, "state.json");
  // Each request wrote the whole state once; now a moment's changes share
  // one write, however many requests they took.
  EXPECT_LT(writes, 10u);
  close(inotify);

  // What the last request changed is there, for a server started while
  // this one still exists.
  Server again({.data_dir = dir});
  ASSERT_TRUE(again.start());
  Api next(again.port());
  EXPECT_EQ(next.call("GET", "nicknames", nullptr, token).body["nicknames"]["1001"],
            "name " + std::to_string(kChanges - 1));
}

TEST(Program, PrintsItsPortServesAndStopsOnSigtermWithItsStateSaved) {
  orvel::fixtures::ScratchDir scratch("devserver-program");
  const std::string data = scratch.dir().string();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(ORVEL_DEVSERVER_PROGRAM, ORVEL_DEVSERVER_PROGRAM, "--port", "0", "--data", data.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char line[128] = {};
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  std::string text = line;
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  int port = std::atoi(text.c_str() + prefix.size());
  Api http(port);
  std::string token = http.register_user("prog");
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(http.call("GET", "me", nullptr, token).body["user"], "prog");
  // It sends no e-mail: the code it would send is on its output, and it works.
  EXPECT_EQ(http.call("POST", "password/forgot", {{"login", "prog"}, {"lang", "en"}}).status, 200);
  pollfd said_more{out[0], POLLIN, 0};  // nothing else is written before it
  ASSERT_EQ(poll(&said_more, 1, 10'000), 1) << "no code shown";
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  text = line;
  const std::string said =
      "local test server, no e-mail sent: the code for prog@example.com (prog) is ";
  ASSERT_EQ(text.rfind(said, 0), 0u) << text;
  std::string code = text.substr(said.size(), 6);
  json::Value reset = {{"login", "prog"}, {"code", code}, {"password", "password-2"}};
  EXPECT_EQ(http.call("POST", "password/reset", reset).status, 200) << text;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fclose(f);

  // As a restart of the demo finds it: the reset made just before the
  // signal, likely still waiting for its write, is kept.
  Server again({.data_dir = scratch.dir()});
  ASSERT_TRUE(again.start());
  Api next(again.port());
  json::Value login = {{"login", "prog"}, {"password", "password-2"},
                       {"otp", nullptr},  {"device_name", "pc"},
                       {"os", "linux"},   {"machine", "m-1"}};
  EXPECT_EQ(next.call("POST", "login", login).status, 200);
}

}  // namespace
}  // namespace orvel::devserver
