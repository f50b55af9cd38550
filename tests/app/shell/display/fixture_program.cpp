// The real shell with the fixture page, a stand-in service and recorded
// command bodies: every call the page makes and every service request is
// written as one line to $ORVEL_FIXTURE_LOG, so the display test can follow
// what happened inside the program.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/shell/program.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "tests/app/shell/fixture_tables.hpp"

namespace {

using orvel::json::Value;

std::mutex log_mutex;

void record(const std::string& line) {
  std::lock_guard lock(log_mutex);
  const char* path = std::getenv("ORVEL_FIXTURE_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

class RecordingService : public orvel::shell::ServicePort {
 public:
  Value status() override {
    record("service status");
    return *orvel::json::parse(R"({"signed_in":false,"user":null,"paused":false})");
  }
  // The theme the test asks for, none unless it names one; "stuck" keeps
  // the page from drawing.
  Value settings() override {
    record("service settings");
    Value v = *orvel::json::parse(R"({"server":"http://127.0.0.1:1","close_action":"ask"})");
    if (const char* theme = std::getenv("ORVEL_FIXTURE_THEME")) v["theme"] = theme;
    if (std::getenv("ORVEL_FIXTURE_STUCK")) v["stuck"] = true;
    return v;
  }
  bool paused() override { return paused_; }
  // The close policy the test asks for; "ask" unless it names one.
  std::string close_action() override {
    const char* action = std::getenv("ORVEL_FIXTURE_CLOSE_ACTION");
    return action ? action : "ask";
  }
  void save_now() override { record("service save_now"); }
  void stop() override { record("service stop"); }
  void set_paused(bool p) override {
    paused_ = p;
    record(std::string("service set_paused ") + (p ? "1" : "0"));
  }
  void set_device_name(const std::string&) override {}
  void set_lang(const std::optional<std::string>&) override {}
  void set_theme(const std::string&) override {}
  void set_close_action(const std::string&) override {}

 private:
  std::atomic<bool> paused_{false};  // the tray and the page's calls change it
};

// The page commands the fixture page calls; each only records its call.
// Every call, the shell's own too, runs on a thread of its own, as the
// program's executor runs it.
std::vector<orvel::commands::Command> recorded_rows() {
  std::vector<orvel::commands::Command> rows;
  for (const char* name : {"set_nickname", "market_get"})
    rows.push_back(orvel::commands::command(name, orvel::commands::course::shell,
                                            []() -> orvel::commands::Result { return nullptr; }));
  return rows;
}

class RecordingRunner : public orvel::commands::Runner {
 public:
  orvel::commands::Drop start(const orvel::commands::Command& row, orvel::commands::Payload payload,
                              orvel::commands::Reply done) override {
    std::thread([&row, payload = std::move(payload), done = std::move(done)]() mutable {
      const std::string name(row.name);
      if (name != "set_nickname" && name != "market_get")
        return orvel::commands::run_here(row, std::move(payload), std::move(done));
      const Value& args = payload.value;
      if (name == "set_nickname" && args.is_object() && args.value("id", "") == "report") {
        record("page " + args.value("name", ""));
      } else {
        record("body " + name + " " + orvel::json::write(args));
      }
      done(orvel::commands::Answer::ok(nullptr));
    }).detach();
    return nullptr;
  }
};

// GTK's dark variant, which the page's select pop-ups are drawn in: each
// value it takes, as "gtk dark 0|1".
void note_dark_variant(GtkSettings* settings) {
  static int last = -1;
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  if (int(dark) == last) return;
  last = dark;
  record(std::string("gtk dark ") + (dark ? "1" : "0"));
}

void record_dark_variant() {
  GtkSettings* settings = gtk_settings_get_default();
  note_dark_variant(settings);
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(+[](GtkSettings* s, GParamSpec*, gpointer) { note_dark_variant(s); }),
                   nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  static RecordingRunner runner;
  orvel::shell::ProgramParts parts;
  parts.pages = &orvel::shell::fixture_pages();
  parts.icons = &orvel::shell::fixture_icons();
  parts.rows = recorded_rows();
  parts.runner = &runner;
  parts.start_service = [](const std::filesystem::path& dir, orvel::shell::StatusSink) {
    record("service start " + dir.string());
    record_dark_variant();  // started on the main loop, after GTK's start
    return std::make_shared<RecordingService>();
  };
  return orvel::shell::run_program(argc, argv, parts);
}
