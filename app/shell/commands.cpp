/*
 * Builds the shell's command rows, pairing each name and its argument readers with a body that
 * works through the service, the desktop actions, the links or the updater. The helper setting
 * wraps with_service, which wraps command, so the rows that cannot run without a service share one
 * "stopped" check; the others use command directly. The bodies keep references to the App, Links
 * and ShellActions behind the ShellState, so these must outlive the returned rows.
 */
#include "app/shell/commands.hpp"

#include "app/shell/app_config.hpp"
#include "core/text/text.hpp"
#include "platform/environment.hpp"

namespace orvel::shell {

namespace {

using commands::Arg;
using commands::Command;
using commands::command;
using commands::Result;
namespace arg = commands::arg;
namespace course = commands::course;

// The answer of a command that needs the service, or the updater, while
// none is running.
Result stopped() { return std::unexpected(service::UiError{"stopped", ""}); }
Result null() { return json::Value(nullptr); }

// A row whose body needs the service: `body(service, values...)`, or
// "stopped" without one.
template <class F, class... A>
Command with_service(std::string_view name, const App& app, F body, Arg<A>... readers) {
  // The body captures app by reference and reads its service at each call, so a service set after
  // the rows were built is still found.
  return command(
      name, course::shell,
      [&app, body = std::move(body)](A... values) -> Result {
        // This copy shares ownership for the whole body, so the service stays alive even if
        // app.service is reset once the body has begun.
        const std::shared_ptr<ServicePort> service = app.service;
        if (!service) return stopped();
        return body(*service, std::move(values)...);
      },
      std::move(readers)...);
}

// A setting the service stores as it is given; answers null.
template <class T>
Command setting(std::string_view name, Arg<T> reader, const App& app,
                void (ServicePort::*set)(const T&)) {
  // The member pointer picks the setter, so a new stored setting needs just a row with its name,
  // reader and setter. The setter returns nothing, so the page gets null whatever became of the
  // value.
  return with_service(
      name, app,
      [set](ServicePort& service, T value) -> Result {
        (service.*set)(value);
        return null();
      },
      std::move(reader));
}

// The service is told to stop before the process ends.
void stop_and_exit(const App& app, ShellActions& actions) {
  // Without a service there is nothing to stop, and the process is still asked to end with status
  // 0.
  if (app.service) app.service->stop();
  actions.exit(0);
}

}  // namespace

json::Value tray_info(bool visible, std::string_view current_desktop) {
  // Environment text can hold any bytes; a value that is not valid UTF-8 counts as empty, which
  // makes "gnome" false.
  const std::string desktop =
      text::is_valid_utf8(current_desktop) ? std::string(current_desktop) : std::string();
  json::Value v = json::Value::object();
  v["visible"] = visible;
  // The variable can list several names, so this looks for a part in any letter case:
  // "ubuntu:GNOME" and "gnome" both match, "KDE" does not.
  v["gnome"] = text::to_upper(desktop).find("GNOME") != std::string::npos;
  return v;
}

std::vector<Command> shell_commands(ShellState s) {
  // s is a by-value parameter that ends with this function. The bodies therefore capture the
  // objects it refers to, or a copy of the updates pointer, and never s itself.
  App& app = s.app;
  ShellActions& actions = s.actions;
  return {
      with_service("status", app, [](ServicePort& service) -> Result { return service.status(); }),
      with_service("settings", app,
                   [](ServicePort& service) -> Result { return service.settings(); }),
      command("save_now", course::shell,
              [&app]() -> Result {
                // Unlike the with_service rows, this one answers null without a service, so the
                // page cannot tell that no save was asked for.
                if (app.service) app.service->save_now();
                return null();
              }),
      with_service(
          "set_paused", app,
          [&actions](ServicePort& service, bool paused) -> Result {
            service.set_paused(paused);
            // The tray follows a pause made from the page; the desktop's set_pause_text also greys
            // out "Save now" while paused.
            actions.set_pause_text(paused);
            return null();
          },
          arg::boolean("paused")),
      setting("set_device_name", arg::string("name"), app, &ServicePort::set_device_name),
      setting("set_lang", arg::opt_string("lang"), app, &ServicePort::set_lang),
      // The desktop follows the theme even when it cannot be stored: the
      // page keeps it for this run.
      command(
          "set_theme", course::shell,
          [&app, &actions](std::string theme) -> Result {
            // This must stay ahead of the service check: with no service the theme still changes,
            // although the call is then rejected with "stopped".
            actions.set_theme(theme);
            if (!app.service) return stopped();
            app.service->set_theme(theme);
            return null();
          },
          arg::string("theme")),
      setting("set_close_action", arg::string("action"), app, &ServicePort::set_close_action),
      // The answer is the state read after the change, not the value asked for.
      command(
          "autostart", course::shell,
          [&actions](std::optional<bool> on) -> Result {
            // Without "on" the command only reads the state. A failed change returns at once,
            // before the state is read.
            if (on) {
              if (auto r = actions.set_autostart(*on); !r)
                return std::unexpected(service::UiError{"local", r.error()});
            }
            auto state = actions.autostart_enabled();
            if (!state) return std::unexpected(service::UiError{"local", state.error()});
            return *state;
          },
          arg::opt_boolean("on")),
      command("app_version", course::shell, []() -> Result { return std::string(kVersion); }),
      command("quit", course::shell,
              [&app, &actions]() -> Result {
                stop_and_exit(app, actions);
                return null();
              }),
      command("tray_info", course::shell,
              [&actions]() -> Result {
                return tray_info(actions.tray_visible(),
                                 platform::env("XDG_CURRENT_DESKTOP").value_or(""));
              }),
      command(
          "save_text", course::shell,
          [updates = s.updates](std::string name, std::string content) -> Result {
            // The file is written through the updater's port, so this row depends on updates and
            // not on the service.
            if (!updates) return stopped();
            auto path = updates->save_text(name, content);
            if (!path) return std::unexpected(std::move(path.error()));
            return std::move(*path);
          },
          arg::string("name"), arg::string("content")),
      command(
          "close_window", course::shell,
          [&app, &actions](std::string action, bool remember) -> Result {
            // The choice is stored before the service may be stopped below. It is kept exactly as
            // received, and close_step later recognises only "quit" and "tray". Without a service
            // it is dropped silently and the window action still follows.
            if (remember && app.service) app.service->set_close_action(action);
            if (action == "quit") {
              stop_and_exit(app, actions);
            } else {
              // Any action other than "quit" hides the window, including a misspelt one.
              actions.hide_window();
            }
            return null();
          },
          arg::string("action"), arg::boolean("remember")),
      command("take_link", course::shell,
              [&links = s.links]() -> Result {
                // No link is a normal outcome, answered with null and not with an error.
                auto link = links.take();
                return link ? json::Value(*link) : json::Value(nullptr);
              }),
      // The update server's calls wait on it as the sync server's do.
      commands::waits_on_a_server(command("update_check", course::shell,
                                          [updates = s.updates]() -> Result {
                                            if (!updates) return stopped();
                                            return updates->update_check();
                                          })),
      // Stop is posted to the work line before the restart is asked for.
      commands::waits_on_a_server(command("update_install", course::shell,
                                          [&app, &actions, updates = s.updates]() -> Result {
                                            if (!updates) return stopped();
                                            // The stop callback below holds its own share of the
                                            // service, so it remains valid if update_install keeps
                                            // it after this body returns.
                                            std::shared_ptr<ServicePort> service = app.service;
                                            return updates->update_install(
                                                [service] {
                                                  if (service) service->stop();
                                                },
                                                [&actions](const std::filesystem::path& program) {
                                                  actions.restart(program);
                                                });
                                          })),
  };
}

}  // namespace orvel::shell
