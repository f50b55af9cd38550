#pragma once
// The update watch: 15 s after start and then every 6 hours it checks for a
// newer release and announces each version once per run.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/update/updater.hpp"

namespace orvel::update {

inline constexpr std::chrono::seconds kFirstCheck{15};
inline constexpr std::chrono::seconds kCheckEvery{21'600};

// What the shell does to announce a release; each call ignores its own
// failures. Called on the watch's thread.
class AnnounceSink {
 public:
  virtual ~AnnounceSink() = default;
  // The page event "update" with {"version", "notes"}.
  virtual void emit_update(const json::Value& info) = 0;
  virtual void show_main_window() = 0;
  // The system's first preferred language begins with "pt".
  virtual bool is_portuguese() = 0;
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

struct Notification {
  std::string title;
  std::string body;
};

Notification update_notification(std::string_view version, bool portuguese);

// The last announced version, owned by one watch; nothing is kept across runs.
class UpdateWatch {
 public:
  // Announces `found` (event, window, notification) when its version differs
  // from the last one announced. True when it did.
  bool offer(const std::optional<UpdateInfo>& found, AnnounceSink& sink);

 private:
  std::string last_;
};

// Sleeps for the period; false ends the watch (tests run it in virtual time;
// the program's sleeper always answers true).
using Sleeper = std::function<bool(std::chrono::seconds)>;

// The real sleeper.
bool sleep_for(std::chrono::seconds period);

// Sleep 15 s, then check and offer, sleep 21,600 s, and again. A failed
// check counts as nothing new and is not tried sooner.
void watch_updates(const UpdaterConfig& config, AnnounceSink& sink, const Sleeper& sleep);

// Starts the detached thread "updates" running watch_updates with the real
// sleeper. Fails with "abrir a linha das atualizações" when no thread can be
// made; the shell then stops the program.
std::expected<void, UpdateFailure> spawn_updates_thread(UpdaterConfig config,
                                                        std::shared_ptr<AnnounceSink> sink);

}  // namespace orvel::update
