#pragma once
// A folder watcher on inotify. Events arrive on a thread of the watcher's
// own; a recursive watch follows every subfolder, also those made later.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace orvel::platform {

struct DirEvent {
  // Access events (open, read, close without writing) are never asked of
  // the kernel, so they do not wake anything; the kind is kept for callers
  // that are handed events from elsewhere.
  enum class Kind { Access, Created, Modified, Removed, Renamed, Overflow };
  Kind kind = Kind::Modified;
  // The file or folder concerned; empty for an overflow, where the kernel
  // dropped events and any of the watched paths may have changed.
  std::vector<std::filesystem::path> paths;
};

using DirEventHandler = std::function<void(const DirEvent&)>;

class DirWatcher {
 public:
  // None when inotify or the watcher's thread cannot be had.
  static std::unique_ptr<DirWatcher> create(DirEventHandler handler);
  virtual ~DirWatcher() = default;  // stops the thread; no call comes after it
  // Starts watching a folder (with every folder below it when recursive).
  // False when the folder cannot be watched.
  virtual bool watch(const std::filesystem::path& folder, bool recursive) = 0;
};

}  // namespace orvel::platform
