/*
 * Polls for newer releases and passes what it finds to the sink. The last announced version lives
 * in the loop's own UpdateWatch, so no lock guards it, and the sleeper both sets the pace and ends
 * the loop.
 */
#include "app/update/update_watch.hpp"

#include <system_error>
#include <thread>

#include "platform/thread_name.hpp"

namespace orvel::update {

Notification update_notification(std::string_view version, bool portuguese) {
  std::string v(version);
  if (portuguese)
    return {"Orvel Backup: versão nova", "A versão " + v + " está pronta. Clique em Atualizar."};
  return {"Orvel Backup: new version", "Version " + v + " is ready. Click Update."};
}

bool UpdateWatch::offer(const std::optional<UpdateInfo>& found, AnnounceSink& sink) {
  if (!found || found->version == last_) return false;
  // Recorded before the sink is called; finding 1.1, 1.1 and then 1.2 announces twice.
  last_ = found->version;
  sink.emit_update(to_json(*found));
  sink.show_main_window();
  auto note = update_notification(found->version, sink.is_portuguese());
  sink.notify(note.title, note.body);
  return true;
}

bool sleep_for(std::chrono::seconds period) {
  std::this_thread::sleep_for(period);
  return true;
}

void watch_updates(const UpdaterConfig& config, AnnounceSink& sink, const Sleeper& sleep) {
  UpdateWatch watch;
  if (!sleep(kFirstCheck)) return;
  do {
    watch.offer(check_for_update(config), sink);
  } while (sleep(kCheckEvery));
}

std::expected<void, UpdateFailure> spawn_updates_thread(UpdaterConfig config,
                                                        std::shared_ptr<AnnounceSink> sink) {
  try {
    // The closure owns its config and a share of the sink because a detached thread can outlive
    // the caller's arguments.
    std::thread([config = std::move(config), sink = std::move(sink)] {
      platform::set_thread_name("updates");
      watch_updates(config, *sink, sleep_for);
    }).detach();
  } catch (const std::system_error&) {
    return std::unexpected(UpdateFailure{"abrir a linha das atualizações"});
  }
  return {};
}

}  // namespace orvel::update
