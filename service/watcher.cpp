/*
 * Picks the client folders to watch and boils their events down to a wake-up for the work line.
 * watch_list_of builds the list, make_watcher copies its roots and channels into a handler, and
 * on_fs_event matches each event's paths against those roots. The paths gather in FolderEvents
 * under its mutex until take drains them; they are noted before the message goes out, so its
 * receiver finds them there.
 */
#include "service/watcher.hpp"

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/client/category.hpp"
#include "core/client/installs.hpp"

namespace orvel::service {
namespace {

namespace fs = std::filesystem;

// Empty parts are dropped, so "/a//b/" and "a\b" both give a, b; an absolute and a relative path
// can therefore compare equal.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  std::string current;
  for (char c : p.native()) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// The error_code overload keeps a missing or unreadable folder from throwing; it counts as no
// folder.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The four folder names match only as a whole, so "conf/x" passes only if category_of knows it,
// while "characterdata/x/y" passes at any depth.
bool relevant(std::string_view rel) {
  if (client::category_of(rel)) return true;
  if (rel == "conf" || rel == "characterdata" || rel == "minimap" || rel == "screenshots")
    return true;
  return rel.starts_with("characterdata/");
}

}  // namespace

bool operator==(const WatchEntry& a, const WatchEntry& b) {
  return a.recursive == b.recursive && components(a.path) == components(b.path);
}

WatchList watch_list_of(const std::vector<client::ClientInstall>& installs) {
  WatchList list;
  for (const auto& install : installs) {
    list.roots.push_back(install.dir);
    list.channels.push_back(install.channel);
    // Watched without its subtree, the root still reports one of the four folders being created,
    // which has no entry of its own until the list is built again.
    list.entries.push_back({install.dir, false});
    for (std::string_view sub : {"conf", "characterdata", "minimap", "screenshots"}) {
      fs::path p = install.dir / sub;
      if (is_folder(p)) list.entries.push_back({p, sub == "characterdata"});
    }
  }
  return list;
}

WatchList watch_list() { return watch_list_of(client::find_installs()); }

bool same_watch_list(const std::vector<WatchEntry>& a, const std::vector<WatchEntry>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return a.size() == b.size();
}

// Callers hold mutex_. The reference is good only until the next call, as emplace_back may move
// the elements.
FolderEvents::Seen& FolderEvents::folder(client::Channel channel) {
  for (auto& f : seen_)
    if (f.channel == channel) return f;
  return seen_.emplace_back(Seen{channel, false, {}});
}

void FolderEvents::seen(client::Channel channel, std::optional<std::string> relative) {
  std::lock_guard lock(mutex_);
  Seen& f = folder(channel);
  // The channel's entry exists by now, so even an event without a path leaves its mark.
  if (!relative || f.any) return;
  f.paths.insert(std::move(*relative));
  // The 4097th distinct path turns the set into "any", which bounds its memory; repeats of a path
  // don't count.
  if (f.paths.size() > kMaxSeenPaths) {
    f.any = true;
    f.paths.clear();
  }
}

void FolderEvents::seen_all() {
  std::lock_guard lock(mutex_);
  for (auto c : {client::Channel::Live, client::Channel::Test}) {
    Seen& f = folder(c);
    f.any = true;
    f.paths.clear();
  }
}

std::vector<SeenFolder> FolderEvents::take() {
  std::vector<Seen> taken;
  {
    std::lock_guard lock(mutex_);
    // Only the swap happens under the lock, so the watcher's thread never waits for the copying
    // below.
    taken = std::exchange(seen_, {});
  }
  std::vector<SeenFolder> out;
  for (auto c : {client::Channel::Live, client::Channel::Test})
    for (auto& f : taken)
      if (f.channel == c)
        out.push_back({c, f.any, std::vector<std::string>(f.paths.begin(), f.paths.end())});
  return out;
}

void on_fs_event(const WatchHandler& handler, const platform::DirEvent& event) {
  using Kind = platform::DirEvent::Kind;
  if (event.kind == Kind::Access) return;
  bool hit = event.kind == Kind::Overflow;
  if (hit && handler.events) handler.events->seen_all();
  // Without marks to make, the first relevant path decides; with them, a
  // rename from one client folder into another marks both.
  for (std::size_t i = 0; (!hit || handler.events) && i < event.paths.size(); ++i)
    for (std::size_t r = 0; r < handler.roots.size(); ++r) {
      auto rel = client::relative_path(handler.roots[r], event.paths[i]);
      if (!rel || !relevant(*rel)) continue;
      hit = true;
      // A root without a channel can't be attributed, so both channels are marked instead.
      if (handler.events && r < handler.channels.size())
        handler.events->seen(handler.channels[r], std::move(*rel));
      else if (handler.events)
        handler.events->seen_all();
      break;
    }
  // A failed send means the line has ended; nobody is left to tell.
  if (hit && handler.sender) (void)handler.sender->send(WorkMessage{WorkMessage::Kind::Changed});
}

std::unique_ptr<Watcher> make_watcher(std::shared_ptr<WorkSender> sender, const WatchList& list,
                                      std::shared_ptr<FolderEvents> events) {
  WatchHandler handler{std::move(sender), list.roots, list.channels, std::move(events)};
  auto watcher = platform::DirWatcher::create(
      [handler = std::move(handler)](const platform::DirEvent& e) { on_fs_event(handler, e); });
  if (!watcher) return nullptr;
  for (const auto& entry : list.entries) (void)watcher->watch(entry.path, entry.recursive);
  return watcher;
}

}  // namespace orvel::service
