#pragma once
// The local sync server: an HTTP server on 127.0.0.1 that tests run in-process
// and `orvelbackup-devserver` runs as a program. Tests can script replies per
// route and read back every request exactly as it arrived.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::devserver {

// A canned reply for one method and path. Headers are sent verbatim; `gzip`
// compresses the body and adds "Content-Encoding: gzip" unless the headers
// already name an encoding; `once` drops the script after its first use.
struct Scripted {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  bool gzip = false;
  bool once = false;
};

// One request as received: the whole URL path ("/api/v1/me") and the query
// raw (still percent-encoded), the query without its '?'. Headers come in
// name order (the HTTP library sorts them); the body is as sent, except that
// the library inflates a body the client marked with a Content-Encoding.
// The log keeps the last kMaxRecorded requests, each body cut at
// kMaxRecordedBody bytes, and nothing of a body the server refused (a 4xx
// or 5xx reply of its own), so a long run or large refused uploads cannot
// grow it without bound.
inline constexpr std::size_t kMaxRecorded = 4096;
inline constexpr std::size_t kMaxRecordedBody = 64 * 1024;
struct Recorded {
  std::string method, path, query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::size_t body_size = 0;  // of the whole body as received
};

struct Options {
  // When set, the state is loaded from here at start, saved a moment after
  // a change (the changes of that moment in one write) and when the server
  // stops.
  std::optional<std::filesystem::path> data_dir;
  // How many versions one page of a line's history holds: 50, as the page
  // expects (it takes a shorter page for the end of the history); tests set
  // fewer to page through a few versions.
  std::size_t versions_page = 50;
  // The largest content one upload may hold: an account's blob 70 MiB, what
  // a client may download of a version's file, a screenshot 64 MiB, and a
  // market content or a whole market item 200 MiB ("at most 200 MB").
  // Tests set less to go past them without moving that much.
  std::uint64_t max_blob = 70ull * 1024 * 1024;
  std::uint64_t max_shot = 64ull * 1024 * 1024;
  std::uint64_t max_item = 200ull * 1024 * 1024;
};

class Server {
 public:
  explicit Server(Options options = {});
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1; an ephemeral port when 0. False when it cannot bind.
  bool start(int port = 0);
  int port() const;
  std::string url() const;  // "http://127.0.0.1:<port>"
  void stop();

  // Matches the whole URL path ("/api/v1/me"; the leading '/' may be left
  // out) without its query; a scripted reply wins over the real
  // route. For one method and path, `once` scripts answer first, in the order
  // given; then the latest lasting script answers (a new one replaces it).
  void script(std::string method, std::string path, Scripted reply);
  void clear_scripts();

  std::vector<Recorded> requests() const;  // in arrival order
  void clear_requests();

  // Test hooks. Accounts are named by user name or e-mail, in any case; a
  // hook naming no account returns false or nothing. They work before start
  // and while requests run.

  // The latest password-reset code mailed to the account.
  std::optional<std::string> mail_code(std::string_view login) const;
  // Every message "e-mailed" from the n-th on (the first is 0), oldest first.
  struct SentMail {
    std::string to, login, code;
  };
  std::vector<SentMail> mails_from(std::size_t n) const;
  // The account's two-step secret (base32): the active one, else the one
  // waiting to be enabled.
  std::optional<std::string> totp_secret(std::string_view login) const;
  // The code an authenticator shows for that secret at the server's clock.
  std::string totp_now(std::string_view secret) const;
  // Fixes the server's clock (Unix seconds); none goes back to real time.
  void set_clock(std::optional<std::int64_t> unix_seconds);
  std::int64_t now() const;
  // The character's comment now holds its verification code, so the next
  // check proves it.
  bool mark_character_code(std::string_view login, std::string_view character);
  // The account's screenshot space in bytes, in place of what it earned;
  // none goes back to the earned space.
  bool set_shots_limit(std::string_view login, std::optional<std::uint64_t> bytes);
  bool set_quota(std::string_view login, std::uint64_t bytes);
  // While false, blob uploads and downloads answer "storage_unavailable".
  void set_storage_available(bool available);
  bool set_market_hidden(std::int64_t item, bool hidden);

  // Requests of `method` whose URL path starts with `prefix` (a route or a
  // script alike) wait, before they are answered, until release(); a later
  // hold() replaces the rule. So a test can land another call while a client
  // is mid-way, waiting on a condition instead of a clock. stop() releases.
  void hold(std::string method, std::string prefix);
  // Lets every waiting request go on and holds nothing more.
  void release();
  // Waits until at least `n` requests are held or `timeout` passed; answers
  // whether they are.
  bool wait_held(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvel::devserver
