// A page call with a 1 MB argument, from the bridge message to the first
// line of the command's body, against one parse of the same message: the
// arguments are read once on their way through the one command table, never
// written and parsed again. Two rows are timed, both run on the commands'
// executor: save_text's content (the shell's own row) and a family row's
// meta (run by its course beside the service); the figure is the slower.
#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/commands/frame.hpp"
#include "app/shell/bridge_message.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/wiring.hpp"
#include "bench/folder/client_folder.hpp"
#include "bench/folder/timing.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "service/service.hpp"
#include "tests/fixtures/no_desktop.hpp"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kArgumentBytes = 1'000'000;
constexpr int kRuns = 50;

// A text as save_text is given one: lines of words and codes, with the
// quotes and tabs that the message escapes.
std::string big_text() {
  std::string out;
  int n = 0;
  while (out.size() < kArgumentBytes) {
    out += "code " + std::to_string(100000 + n % 899999) + "\t\"recovery\" línea ";
    out += std::to_string(n++) + "\n";
  }
  out.resize(kArgumentBytes);
  return out;
}

std::string invoke_text(std::string_view name, json::Value args) {
  json::Value message = json::Value::object();
  message["kind"] = "invoke";
  message["name"] = std::string(name);
  message["args"] = std::move(args);
  return json::write(message);
}

// Notes when a body starts and the size of the argument it was handed.
class FirstLine {
 public:
  void reached(std::size_t size) {
    const auto now = Clock::now();
    {
      std::lock_guard lock(mutex_);
      at_ = now;
      size_ = size;
      done_ = true;
    }
    changed_.notify_all();
  }
  void arm() {
    std::lock_guard lock(mutex_);
    done_ = false;
  }
  Clock::time_point wait(std::size_t size) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; }))
      bench::die("the body was never reached");
    if (size_ != size) bench::die("the body was handed another argument");
    return at_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  Clock::time_point at_;
  std::size_t size_ = 0;
};

// save_text's body, which writes nothing.
class Updates : public shell::UpdatePort {
 public:
  explicit Updates(FirstLine& first) : first_(first) {}
  std::expected<std::string, service::UiError> save_text(const std::string&,
                                                         const std::string& content) override {
    first_.reached(content.size());
    return std::string("/dev/null");
  }
  std::expected<json::Value, service::UiError> update_check() override { return nullptr; }
  std::expected<json::Value, service::UiError> update_install(const std::function<void()>&,
                                                              const Restart&) override {
    return nullptr;
  }

 private:
  FirstLine& first_;
};

class QuietSink : public service::StatusSink {
 public:
  void call(const service::Status&) override {}
};

}  // namespace

int main() {
  // Freed memory is kept for the next run. Otherwise glibc hands the bridge's
  // parse fresh pages on every call (its buffers are freed on the thread that
  // ran the body, not the one that parsed), and the figure would time the
  // allocator's trimming rather than the path.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);

  const auto scratch = bench::scratch_path("orvel-bench-dispatch");
  std::filesystem::create_directories(scratch / "client");
  std::filesystem::create_directories(scratch / "data");
  bench::remove_at_exit(scratch);
  ::setenv("ORVELBACKUP_ORVEL_DIR", (scratch / "client").c_str(), 1);
  ::setenv("ORVELBACKUP_SERVER", "http://127.0.0.1:1", 1);
  service::ServiceOptions options;
  options.data_dir = scratch / "data";
  options.use_credential_store = false;
  options.start_work_line = false;
  auto svc = service::start_service(options, std::make_shared<QuietSink>());

  FirstLine first;
  wiring::PageCommands commands;
  commands.attach(svc);
  // A family's row like market_update's: its meta, any JSON value, read once.
  commands.table().add(commands::command(
      "bench_meta", commands::course::local,
      [&first](const commands::LocalCall&, json::Value meta) -> commands::Result {
        first.reached(meta.at("text").get_ref<const std::string&>().size());
        return nullptr;
      },
      commands::arg::any("meta")));
  // The program's dispatcher; replies are dropped where the main loop would
  // carry them to the page.
  shell::App app;
  shell::Links links;
  fixtures::NoDesktop desktop;
  Updates updates(first);
  shell::Dispatcher dispatcher(
      app, links, desktop, commands, [](std::function<void()>) {}, &updates);

  const std::string text = big_text();
  json::Value save_args = json::Value::object();
  save_args["name"] = "codes.txt";
  save_args["content"] = text;
  json::Value meta_args = json::Value::object();
  meta_args["meta"] = json::Value::object();
  meta_args["meta"]["text"] = text;
  const std::string save_text = invoke_text("save_text", std::move(save_args));
  const std::string meta_text = invoke_text("bench_meta", std::move(meta_args));

  // One call's time from the message to the body, and one parse's, in turn,
  // so a busy machine weighs on both alike; the best of the runs.
  auto ratio = [&](const std::string& message_text, const char* what) {
    double parse_ms = 1e300, call_ms = 1e300;
    for (int i = 0; i < kRuns; ++i) {
      auto start = Clock::now();
      auto value = json::parse(message_text);
      const auto parsed = Clock::now();
      if (!value) bench::die("the message does not parse");
      parse_ms =
          std::min(parse_ms, std::chrono::duration<double, std::milli>(parsed - start).count());
      value = {};

      first.arm();
      start = Clock::now();
      auto message = shell::parse_bridge_message(message_text);
      if (!message) bench::die("bridge message refused: " + message.error());
      dispatcher.invoke(std::get<shell::InvokeMessage>(std::move(*message)),
                        [](const std::string&) {});
      const auto reached = first.wait(kArgumentBytes);
      call_ms =
          std::min(call_ms, std::chrono::duration<double, std::milli>(reached - start).count());
    }
    std::printf("%-9s message %zu bytes: one parse %.3f ms, bridge to body %.3f ms (%.2f)\n", what,
                message_text.size(), parse_ms, call_ms, call_ms / parse_ms);
    return call_ms / parse_ms;
  };
  const double shell_row = ratio(save_text, "save_text");
  const double family_row = ratio(meta_text, "meta");
  bench::print_figure("dispatch.big_argument_over_parse", std::max(shell_row, family_row),
                      "<=", 1.3);
  svc->stop();
  return 0;
}
