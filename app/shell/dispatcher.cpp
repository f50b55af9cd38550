#include "app/shell/dispatcher.hpp"

#include <exception>

#include "app/shell/app_config.hpp"
#include "core/text/text.hpp"
#include "platform/environment.hpp"

namespace orvel::shell {

namespace {

// The answer of a command that needs the service while none is running.
Answer stopped() { return Answer::failure({"stopped", ""}); }

}  // namespace

json::Value tray_info(bool visible, std::string_view current_desktop) {
  const std::string desktop =
      text::is_valid_utf8(current_desktop) ? std::string(current_desktop) : std::string();
  json::Value v = json::Value::object();
  v["visible"] = visible;
  v["gnome"] = text::to_upper(desktop).find("GNOME") != std::string::npos;
  return v;
}

bool Dispatcher::invoke_handler(Call call) {
  const auto index = match_command(call.name);
  if (!index) return false;
  pool_.spawn([this, index = *index, call = std::move(call)]() mutable {
    Answer answer;
    try {
      answer = run(index, call.args);
    } catch (const std::exception& e) {
      answer = Answer::failure({"local", e.what()});
    } catch (...) {
      answer = Answer::failure({"local", "unknown failure"});
    }
    post_([reply = std::move(call.reply), answer = std::move(answer)] { reply(answer); });
  });
  return true;
}

Answer Dispatcher::run(std::size_t index, const json::Value& args) {
  if (index < kShellCommandCount) {
    const auto command = static_cast<ShellCommand>(index);
    // Their bodies come with the text-saving and updater modules.
    if (command != ShellCommand::save_text && command != ShellCommand::update_check &&
        command != ShellCommand::update_install)
      return run_shell(command, args);
  }
  if (!bodies_) return stopped();
  return bodies_->run(kCommandNames[index], args);
}

Answer Dispatcher::run_shell(ShellCommand command, const json::Value& args) {
  ArgReader read(kCommandNames[static_cast<std::size_t>(command)], args);
  ServicePort* service = app_.service.get();
  switch (command) {
    case ShellCommand::status:
      if (!service) return stopped();
      return Answer::ok(service->status());
    case ShellCommand::settings:
      if (!service) return stopped();
      return Answer::ok(service->settings());
    case ShellCommand::save_now:
      if (service) service->save_now();
      return Answer::ok(nullptr);
    case ShellCommand::set_paused: {
      auto paused = read.required_bool("paused");
      if (!paused) return read.refusal();
      if (!service) return stopped();
      service->set_paused(*paused);
      actions_.set_pause_text(*paused);
      return Answer::ok(nullptr);
    }
    case ShellCommand::set_device_name: {
      auto name = read.required_text("name");
      if (!name) return read.refusal();
      if (!service) return stopped();
      service->set_device_name(*name);
      return Answer::ok(nullptr);
    }
    case ShellCommand::set_lang: {
      auto lang = read.optional_text("lang");
      if (!lang) return read.refusal();
      if (!service) return stopped();
      service->set_lang(*lang);
      return Answer::ok(nullptr);
    }
    case ShellCommand::set_theme: {
      auto theme = read.required_text("theme");
      if (!theme) return read.refusal();
      if (!service) return stopped();
      service->set_theme(*theme);
      return Answer::ok(nullptr);
    }
    case ShellCommand::set_close_action: {
      auto action = read.required_text("action");
      if (!action) return read.refusal();
      if (!service) return stopped();
      service->set_close_action(*action);
      return Answer::ok(nullptr);
    }
    case ShellCommand::autostart: {
      auto on = read.optional_bool("on");
      if (!on) return read.refusal();
      if (*on) {
        if (auto r = actions_.set_autostart(**on); !r) return Answer::failure({"local", r.error()});
      }
      auto state = actions_.autostart_enabled();
      if (!state) return Answer::failure({"local", state.error()});
      return Answer::ok(*state);
    }
    case ShellCommand::app_version:
      return Answer::ok(std::string(kVersion));
    case ShellCommand::quit:
      if (service) service->stop();
      actions_.exit(0);
      return Answer::ok(nullptr);
    case ShellCommand::tray_info:
      return Answer::ok(
          tray_info(actions_.tray_visible(), platform::env("XDG_CURRENT_DESKTOP").value_or("")));
    case ShellCommand::close_window: {
      auto action = read.required_text("action");
      if (!action) return read.refusal();
      auto remember = read.required_bool("remember");
      if (!remember) return read.refusal();
      if (*remember && service) service->set_close_action(*action);
      if (*action == "quit") {
        if (service) service->stop();
        actions_.exit(0);
      } else {
        actions_.hide_window();
      }
      return Answer::ok(nullptr);
    }
    case ShellCommand::take_link: {
      auto link = links_.take();
      return Answer::ok(link ? json::Value(*link) : json::Value(nullptr));
    }
    case ShellCommand::save_text:
    case ShellCommand::update_check:
    case ShellCommand::update_install:
      break;
  }
  return stopped();
}

}  // namespace orvel::shell
