#pragma once
// Which client folders the work line watches, and how a folder event
// becomes one Changed message. Contents are never read here: the cycle
// after the quiet time does the comparing.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dir_watcher.hpp"
#include "service/service.hpp"

namespace orvel::service {

struct WatchEntry {
  std::filesystem::path path;
  bool recursive = false;
};

// Paths compare component by component: "/" and "\" alike, repeated or
// trailing separators ignored, letter case kept.
bool operator==(const WatchEntry& a, const WatchEntry& b);

// The watched folders and the client folders they belong to, both from one
// look at the installations, so the events' roots always match the list.
struct WatchList {
  std::vector<std::filesystem::path> roots;
  std::vector<client::Channel> channels;  // of each root
  std::vector<WatchEntry> entries;
};

// Where the channels' folders had a relevant event since the work line
// last looked. The watcher's thread notes a path before it sends the
// event's Changed, and the line takes the notes when it handles one, so a
// Changed that finds none was covered by an earlier one. Shared by every
// watcher the line makes.
inline constexpr std::size_t kMaxSeenPaths = 4096;  // per channel; beyond it, any path
class FolderEvents {
 public:
  // An event on `relative` in the channel's folder; none: the channel is
  // to be looked at, with no path of its own.
  void seen(client::Channel channel, std::optional<std::string> relative = std::nullopt);
  // Events were lost: anything may have changed anywhere.
  void seen_all();
  // The channels seen since the last take, live first, each one's paths in
  // order; clears them.
  std::vector<SeenFolder> take();

 private:
  struct Seen {
    client::Channel channel;
    bool any = false;
    std::set<std::string> paths;
  };
  Seen& folder(client::Channel channel);

  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// Per installation: the client folder, then conf, characterdata (recursive),
// minimap and screenshots, each when it is a folder now.
WatchList watch_list();
WatchList watch_list_of(const std::vector<client::ClientInstall>& installs);

// Equal entry by entry; the lists have the same length.
bool same_watch_list(const std::vector<WatchEntry>& a, const std::vector<WatchEntry>& b);

struct WatchHandler {
  std::shared_ptr<WorkSender> sender;
  std::vector<std::filesystem::path> roots;
  std::vector<client::Channel> channels;  // of each root; may be empty
  std::shared_ptr<FolderEvents> events;   // may be none
};

// On the watcher's thread: one Changed at most per event, for the options
// file, a character, minimap or screenshot file, anything below
// characterdata, or one of the four folders themselves; an overflow (events
// were lost) always counts. Access events and other files count for nothing.
// Each channel whose folder the event touched is marked in `events` first.
void on_fs_event(const WatchHandler& handler, const platform::DirEvent& event);

using Watcher = platform::DirWatcher;

// A running watcher over the list's entries (an entry that cannot be
// watched is skipped), or none when no watcher can be had.
std::unique_ptr<Watcher> make_watcher(std::shared_ptr<WorkSender> sender, const WatchList& list,
                                      std::shared_ptr<FolderEvents> events = nullptr);

}  // namespace orvel::service
