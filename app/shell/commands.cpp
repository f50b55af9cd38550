#include "app/shell/commands.hpp"

#include "app/shell/app_config.hpp"
#include "core/text/text.hpp"
#include "platform/environment.hpp"

namespace orvel::shell {

namespace {

using commands::Command;
using commands::command;
using commands::Course;
using commands::Result;
namespace arg = commands::arg;

// The answer of a command that needs the service while none is running.
Result stopped() { return std::unexpected(service::UiError{"stopped", ""}); }
Result null() { return json::Value(nullptr); }

// A setting the service stores as it is given; answers null.
template <class T>
Command setting(std::string_view name, commands::Arg<T> reader, const App& app,
                void (ServicePort::*set)(const T&)) {
  return command(
      name, Course::Shell,
      [&app, set](T value) -> Result {
        if (!app.service) return stopped();
        ((*app.service).*set)(value);
        return null();
      },
      std::move(reader));
}

// The service is told to stop before the process ends.
void stop_and_exit(const App& app, ShellActions& actions) {
  if (app.service) app.service->stop();
  actions.exit(0);
}

}  // namespace

json::Value tray_info(bool visible, std::string_view current_desktop) {
  const std::string desktop =
      text::is_valid_utf8(current_desktop) ? std::string(current_desktop) : std::string();
  json::Value v = json::Value::object();
  v["visible"] = visible;
  v["gnome"] = text::to_upper(desktop).find("GNOME") != std::string::npos;
  return v;
}

std::vector<Command> shell_commands(ShellState s) {
  App& app = s.app;
  ShellActions& actions = s.actions;
  return {
      command("status", Course::Shell,
              [&app]() -> Result {
                if (!app.service) return stopped();
                return app.service->status();
              }),
      command("settings", Course::Shell,
              [&app]() -> Result {
                if (!app.service) return stopped();
                return app.service->settings();
              }),
      command("save_now", Course::Shell,
              [&app]() -> Result {
                if (app.service) app.service->save_now();
                return null();
              }),
      command(
          "set_paused", Course::Shell,
          [&app, &actions](bool paused) -> Result {
            if (!app.service) return stopped();
            app.service->set_paused(paused);
            actions.set_pause_text(paused);
            return null();
          },
          arg::boolean("paused")),
      setting("set_device_name", arg::string("name"), app, &ServicePort::set_device_name),
      setting("set_lang", arg::opt_string("lang"), app, &ServicePort::set_lang),
      // The desktop follows the theme even when it cannot be stored: the
      // page keeps it for this run.
      command(
          "set_theme", Course::Shell,
          [&app, &actions](std::string theme) -> Result {
            actions.set_theme(theme);
            if (!app.service) return stopped();
            app.service->set_theme(theme);
            return null();
          },
          arg::string("theme")),
      setting("set_close_action", arg::string("action"), app, &ServicePort::set_close_action),
      // The answer is the state read after the change, not the value asked for.
      command(
          "autostart", Course::Shell,
          [&actions](std::optional<bool> on) -> Result {
            if (on) {
              if (auto r = actions.set_autostart(*on); !r)
                return std::unexpected(service::UiError{"local", r.error()});
            }
            auto state = actions.autostart_enabled();
            if (!state) return std::unexpected(service::UiError{"local", state.error()});
            return *state;
          },
          arg::opt_boolean("on")),
      command("app_version", Course::Shell, []() -> Result { return std::string(kVersion); }),
      command("quit", Course::Shell,
              [&app, &actions]() -> Result {
                stop_and_exit(app, actions);
                return null();
              }),
      command("tray_info", Course::Shell,
              [&actions]() -> Result {
                return tray_info(actions.tray_visible(),
                                 platform::env("XDG_CURRENT_DESKTOP").value_or(""));
              }),
      command(
          "save_text", Course::Shell,
          [updates = s.updates](std::string name, std::string content) -> Result {
            if (!updates) return stopped();
            auto path = updates->save_text(name, content);
            if (!path) return std::unexpected(std::move(path.error()));
            return std::move(*path);
          },
          arg::string("name"), arg::string("content")),
      command(
          "close_window", Course::Shell,
          [&app, &actions](std::string action, bool remember) -> Result {
            if (remember && app.service) app.service->set_close_action(action);
            if (action == "quit") {
              stop_and_exit(app, actions);
            } else {
              actions.hide_window();
            }
            return null();
          },
          arg::string("action"), arg::boolean("remember")),
      command("take_link", Course::Shell,
              [&links = s.links]() -> Result {
                auto link = links.take();
                return link ? json::Value(*link) : json::Value(nullptr);
              }),
      command("update_check", Course::Shell,
              [updates = s.updates]() -> Result {
                if (!updates) return stopped();
                return updates->update_check();
              }),
      // Stop is posted to the work line before the restart is asked for.
      command("update_install", Course::Shell,
              [&app, &actions, updates = s.updates]() -> Result {
                if (!updates) return stopped();
                std::shared_ptr<ServicePort> service = app.service;
                return updates->update_install(
                    [service] {
                      if (service) service->stop();
                    },
                    [&actions](const std::filesystem::path& program) { actions.restart(program); });
              }),
  };
}

}  // namespace orvel::shell
