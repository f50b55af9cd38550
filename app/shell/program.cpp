#include "app/shell/program.hpp"

#include <glib-unix.h>
#include <libnotify/notify.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <variant>

#include "app/shell/close_policy.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/first_run.hpp"
#include "app/shell/main_loop.hpp"
#include "core/text/text.hpp"
#include "platform/big_stack_thread.hpp"
#include "platform/desktop_entries.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/preferred_languages.hpp"
#include "platform/private_folder.hpp"
#include "platform/process_end.hpp"
#include "platform/process_restart.hpp"
#include "platform/single_instance.hpp"

namespace orvel::shell {

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;
constexpr std::string_view kEntryFile = "orvelbackup.desktop";

[[noreturn]] void fatal(std::string_view what) {
  std::cerr << "abrir o Orvel Backup: " << what << "\n";
  platform::end_process(101);
}

// Without a home folder the data goes to the per-user runtime folder, never
// to a shared name under /tmp. (The single-instance step has already made
// and checked that folder.)
std::filesystem::path data_dir(const std::filesystem::path& runtime) {
  if (auto d = platform::data_folder()) return *d;
  return runtime / "data";
}

void setup(Desktop& d, bool hidden, const std::optional<std::string>& launch_link,
           const std::filesystem::path& runtime, const ProgramParts& parts) {
  // Links exists (empty) from the start; the scheme is registered once the
  // first screen is up (register_link_scheme).
  if (launch_link) d.handle_deep_link(*launch_link);

  const auto dir = data_dir(runtime);
  if (parts.start_service)
    d.app.service =
        parts.start_service(dir, [&d](const json::Value& status) { d.emit("status", status); });
  first_run_autostart(dir, [&d] { (void)d.set_autostart(true); });
  if (d.app.service) {
    const json::Value settings = d.app.service->settings();
    auto theme = settings.is_object() ? settings.find("theme") : settings.end();
    d.set_page_theme(theme != settings.end() && theme->is_string() ? theme->get<std::string>()
                                                                   : "");
  }

  const bool paused = d.app.service && d.app.service->paused();
  if (!d.build_tray(paused)) {
    // The service is running by now: its work line is told to stop first.
    if (d.app.service) d.app.service->stop();
    fatal("the tray icon could not be created");
  }
  if (parts.start_update_watch) {
    if (auto started = parts.start_update_watch(d); !started) {
      if (d.app.service) d.app.service->stop();
      fatal(started.error());
    }
  }
  if (!hidden) d.show_main_window();
}

}  // namespace

Desktop::Desktop(AppContext ctx, std::vector<commands::Command> rows, commands::Runner& runner,
                 UpdatePort* updates, std::vector<std::string> args)
    : context(std::move(ctx)),
      dispatcher({app, links, *this, updates}, std::move(rows), runner, post_to_main_loop),
      executable(platform::launch_path().value_or(std::filesystem::path(kExecutableName))),
      launch_args(std::move(args)) {}

void Desktop::register_link_scheme() {
  // Its outcome does not matter to the program.
  (void)platform::register_scheme_handler(executable, kEntryFile, kProductName, kLinkScheme);
}

void Desktop::handle_deep_link(std::string_view text) {
  auto path = link_path(text);
  if (!path) return;
  links.put(*path);
  emit("link", *path);
  show_main_window();
}

void Desktop::on_second_instance(std::span<const std::string> args) {
  if (auto link = link_argument(args)) handle_deep_link(*link);
  show_main_window();
}

void Desktop::on_close_requested() {
  switch (close_step(app.service.get())) {
    case CloseStep::Quit:
      end_program();
    case CloseStep::HideToTray:
      return hide_main_window();
    case CloseStep::AskPage:
      return emit("close_requested", nullptr);
  }
}

void Desktop::end_program() {
  if (app.service) app.service->stop();
  platform::end_process(0);
}

void Desktop::exit(int status) {
  post_to_main_loop([status] { platform::end_process(status); });
}

void Desktop::restart(const std::filesystem::path& program) {
  post_to_main_loop([this, program] {
    std::vector<std::string> args = launch_args;
    if (args.empty()) args.push_back(program.string());
    const std::string failure = platform::replace_process(program, args);
    // The work line was told to stop: ending is all that is left.
    std::cerr << "restart " << program.string() << ": " << failure << "\n";
    platform::end_process(1);
  });
}

std::expected<void, std::string> Desktop::set_autostart(bool on) {
  auto r = on ? platform::enable_autostart(executable, kEntryFile, kProductName)
              : platform::disable_autostart(kEntryFile);
  if (!r) return std::unexpected(r.error().message());
  return {};
}

std::expected<bool, std::string> Desktop::autostart_enabled() {
  auto r = platform::autostart_enabled(kEntryFile);
  if (!r) return std::unexpected(r.error().message());
  return *r;
}

bool hidden_flag(std::span<const std::string> args) {
  for (const auto& a : args)
    if (a == "--hidden") return true;
  return false;
}

bool is_portuguese() {
  auto lang = platform::first_preferred_language();
  if (!lang) return false;
  const std::string low = text::to_lower(text::lossy_utf8(*lang));
  return low.size() >= 2 && low.starts_with("pt");
}

int run_program(int argc, char** argv, const ProgramParts& parts) {
  // The page runs in JavaScriptCore's interpreter alone. Its scripts are
  // small and mostly wait on the native side, and the JIT's compilers and
  // their code cost the web process about 5 MB. WebKit's processes inherit
  // the setting; a value the user set stands, and programs opened for the
  // user start without it. Set before any thread starts.
  platform::set_own_env("JSC_useJIT", "false");
  // WebKit's memory-pressure monitor reads /proc/meminfo a byte at a time
  // every 5 s in this process, and the web process measures itself every
  // 30 s: together most of what the program spends while nothing changes.
  // Its relief (dropping caches when the system runs short) matters little
  // to one small local page.
  platform::set_own_env("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1");
  const std::vector<std::string> args(argv, argv + argc);
  const bool hidden = hidden_flag(args);

  // One instance per user, decided before anything else starts: a second
  // launch hands its arguments to the first and ends here.
  auto runtime = platform::runtime_folder();
  if (!runtime) fatal(runtime.error().message());
  auto claim = platform::claim_instance(*runtime, {args, platform::working_folder().string()});
  if (!claim) fatal(claim.error().message());
  if (std::holds_alternative<platform::ForwardedToFirst>(*claim)) platform::end_process(0);
  // The server lives as long as the process; its thread borrows it.
  auto* server =
      new platform::InstanceServer(std::get<platform::InstanceServer>(std::move(*claim)));

  // The link this launch carries, as the deep-link handling reads it.
  const std::optional<std::string> launch_link = link_argument(args);

  std::optional<AppContext> context;
  auto started = platform::run_with_stack(
      kConfigStack, [&] { context = build_context(*parts.pages, *parts.icons); });
  if (!started) fatal(started.error().message());
  if (!context) {
    std::cerr << "the generated configuration failed during creation\n";
    platform::end_process(101);
  }

  g_set_prgname(std::string(kExecutableName).c_str());
  g_set_application_name(std::string(kProductName).c_str());
  if (!gtk_init_check(&argc, &argv)) fatal("cannot open display");
  notify_init(std::string(kProductName).c_str());

  auto* desktop = new Desktop(std::move(*context), parts.rows, *parts.runner, parts.updates, args);
  // Asked to end by the session or a terminal, the program ends as its quit
  // does: Stop to the work line, then the one exit path. Installed before
  // the service starts, so no such signal can cut the work line off unasked.
  for (int signal : {SIGTERM, SIGINT})
    g_unix_signal_add(
        signal, +[](gpointer self) -> gboolean { static_cast<Desktop*>(self)->end_program(); },
        desktop);
  desktop->create_window();
  setup(*desktop, hidden, launch_link, *runtime, parts);
  server->serve([desktop](platform::Forwarded f) {
    post_to_main_loop([desktop, args = std::move(f.args)] { desktop->on_second_instance(args); });
  });
  gtk_main();
  desktop->end_program();
}

}  // namespace orvel::shell
