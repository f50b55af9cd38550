/*
 * Turns inotify records into DirEvent calls on one background thread. DirWatcher::create opens the
 * inotify descriptor and an eventfd, then starts the thread; watch adds kernel watches from the
 * caller's thread while run polls both descriptors and handle translates each record. The two
 * sides share the map from watch descriptor to folder, guarded by mutex_, and the handler runs
 * with that lock released. Destruction writes to the eventfd, which ends the loop, and then joins
 * the thread.
 */
#include "platform/dir_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/unique_fd.hpp"

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;

// What can change a client file: writes, attribute changes (a new modified
// time), creation, removal and renames, the client's own way to replace a
// file. Opening, reading and closing without writing are left out.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// IN_MODIFY and IN_ATTRIB match no test and fall through to Modified. A rename between two watched
// folders comes as two records, one per name, and so gives two Renamed events.
DirEvent::Kind kind_of(std::uint32_t mask) {
  if (mask & IN_CREATE) return DirEvent::Kind::Created;
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return DirEvent::Kind::Removed;
  if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return DirEvent::Kind::Renamed;
  if (mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) return DirEvent::Kind::Access;
  return DirEvent::Kind::Modified;
}

class InotifyWatcher final : public DirWatcher {
 public:
  InotifyWatcher(UniqueFd inotify, UniqueFd wake, DirEventHandler handler)
      : inotify_(std::move(inotify)), wake_(std::move(wake)), handler_(std::move(handler)) {}

  ~InotifyWatcher() override {
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot block or fall short.
    (void)!::write(wake_.get(), &one, sizeof one);
    // Not joinable when start threw in create. The handler must not destroy the watcher, since the
    // thread would then be joining itself.
    if (thread_.joinable()) thread_.join();
  }

  void start() {
    thread_ = std::thread([this] { run(); });
  }

  bool watch(const fs::path& folder, bool recursive) override {
    if (!add_one(folder, recursive, /*follow=*/true)) return false;
    if (recursive) add_below(folder);
    return true;
  }

 private:
  struct Watch {
    fs::path path;
    bool recursive = false;
  };

  bool add_one(const fs::path& folder, bool recursive, bool follow) {
    // Folders found by a walk use IN_DONT_FOLLOW, so one swapped for a link after the check is
    // refused and the watch stays inside the tree.
    const std::uint32_t mask = kMask | (follow ? 0u : static_cast<std::uint32_t>(IN_DONT_FOLLOW));
    const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), mask);
    if (wd < 0) return false;
    std::lock_guard lock(mutex_);
    // The kernel returns the same descriptor for a folder already watched, so a second watch lands
    // on the same entry. Its path is refreshed, and recursive stays true once set, even if the
    // later call asks for a plain watch.
    auto& w = watches_[wd];
    w.path = folder;
    w.recursive = w.recursive || recursive;
    return true;
  }

  // Every folder below, without following links; folders that vanish or
  // refuse access on the way are skipped.
  void add_below(const fs::path& folder) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code kind_ec;
      if (it->is_symlink(kind_ec) || !it->is_directory(kind_ec)) continue;
      (void)add_one(it->path(), true, /*follow=*/false);
    }
  }

  void rescan_recursive() {
    // Paths are copied out first: add_below takes mutex_ again through add_one, and its insertions
    // would disturb a loop over the map.
    std::vector<fs::path> roots;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [wd, w] : watches_)
        if (w.recursive) roots.push_back(w.path);
    }
    for (const auto& r : roots) add_below(r);
  }

  void run() {
    alignas(inotify_event) char buffer[16 * 1024];
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked before reading, so a stop request wins over events still queued.
      if (fds[1].revents) return;
      const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return;
      }
      // Records vary in length: a 16-byte header plus len bytes of padded name. With len 16 the
      // next record starts 32 bytes on.
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        handle(*e);
      }
    }
  }

  void handle(const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
      handler_(DirEvent{DirEvent::Kind::Overflow, {}});
      // Folders made while events were lost are not watched yet.
      rescan_recursive();
      return;
    }
    Watch w;
    {
      std::lock_guard lock(mutex_);
      auto it = watches_.find(e.wd);
      if (it == watches_.end()) return;
      // The kernel sends this once a watch is gone, for example after its folder was deleted. The
      // entry is dropped without telling the handler.
      if (e.mask & IN_IGNORED) {
        watches_.erase(it);
        return;
      }
      w = it->second;
    }
    const fs::path path = e.len && e.name[0] ? w.path / e.name : w.path;
    if (w.recursive && (e.mask & IN_ISDIR) && (e.mask & (IN_CREATE | IN_MOVED_TO)) &&
        path != w.path) {
      // The new folder may have gained subfolders before its own watch existed, so it is walked
      // once the watch is in place.
      if (add_one(path, true, /*follow=*/false)) add_below(path);
    }
    handler_(DirEvent{kind_of(e.mask), {path}});
  }

  UniqueFd inotify_;
  UniqueFd wake_;
  DirEventHandler handler_;
  std::mutex mutex_;
  std::unordered_map<int, Watch> watches_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<DirWatcher> DirWatcher::create(DirEventHandler handler) {
  UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify) return nullptr;
  UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake) return nullptr;
  auto watcher =
      std::make_unique<InotifyWatcher>(std::move(inotify), std::move(wake), std::move(handler));
  try {
    watcher->start();
  } catch (const std::system_error&) {
    return nullptr;
  }
  return watcher;
}

}  // namespace orvel::platform
