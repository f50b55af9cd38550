#include "app/shell/dispatcher.hpp"

#include <atomic>
#include <exception>
#include <future>
#include <memory>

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
    // Whatever a body does, the page hears one answer, on the main loop.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto done = [post = post_, answered, reply = std::move(call.reply)](Answer answer) {
      if (answered->exchange(true)) return;
      post([reply, answer = std::move(answer)] { reply(answer); });
    };
    try {
      run(index, call.args, done);
    } catch (const std::exception& e) {
      done(Answer::failure({"local", e.what()}));
    } catch (...) {
      done(Answer::failure({"local", "unknown failure"}));
    }
  });
  return true;
}

void Dispatcher::run(std::size_t index, const json::Value& args, std::function<void(Answer)> done) {
  if (index < kShellCommandCount) return done(run_shell(static_cast<ShellCommand>(index), args));
  if (!bodies_) return done(stopped());
  bodies_->call(kCommandNames[index], args, std::move(done));
}

Answer Dispatcher::run(std::size_t index, const json::Value& args) {
  std::promise<Answer> promise;
  auto answer = promise.get_future();
  auto once = std::make_shared<std::atomic<bool>>(false);
  run(index, args, [&promise, once](Answer a) {
    if (!once->exchange(true)) promise.set_value(std::move(a));
  });
  return answer.get();
}

Answer Dispatcher::run_update(ShellCommand command, ArgReader& read) {
  if (!updates_) return stopped();
  if (command == ShellCommand::save_text) {
    auto name = read.required_text("name");
    if (!name) return read.refusal();
    auto content = read.required_text("content");
    if (!content) return read.refusal();
    auto path = updates_->save_text(*name, *content);
    if (!path) return Answer::failure(path.error());
    return Answer::ok(*path);
  }
  if (command == ShellCommand::update_check) {
    auto found = updates_->update_check();
    if (!found) return Answer::failure(found.error());
    return Answer::ok(std::move(*found));
  }
  std::shared_ptr<ServicePort> service = app_.service;
  auto done = updates_->update_install(
      [service] {
        if (service) service->stop();
      },
      [this](const std::filesystem::path& program) { actions_.restart(program); });
  if (!done) return Answer::failure(done.error());
  return Answer::ok(std::move(*done));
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
      return run_update(command, read);
  }
  return stopped();
}

}  // namespace orvel::shell
