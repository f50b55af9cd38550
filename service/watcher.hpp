#pragma once
// Which client folders the work line watches, and how a folder event
// becomes one Changed message. Contents are never read here: the cycle
// after the quiet time does the comparing.
#include <atomic>
#include <filesystem>
#include <memory>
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

// Which channels' folders had a relevant event since the work line last
// looked. The watcher's thread marks a channel before it sends the event's
// Changed, and the line takes the marks when it handles one, so a Changed
// that finds none was covered by an earlier one. Shared by every watcher
// the line makes; no lock.
class FolderEvents {
 public:
  void seen(client::Channel channel) { bits_.fetch_or(bit(channel)); }
  void seen_all() { bits_.fetch_or(bit(client::Channel::Live) | bit(client::Channel::Test)); }
  // The channels seen since the last take, live first; clears them.
  std::vector<client::Channel> take();

 private:
  static unsigned bit(client::Channel c) { return 1u << static_cast<unsigned>(c); }
  std::atomic<unsigned> bits_{0};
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
