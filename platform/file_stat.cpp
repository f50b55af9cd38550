/*
 * Converts stat results to FileStat and walks a folder tree depth first, reporting regular files
 * to a callback. walk_files opens the root, records its identity and starts Walker::folder, which
 * calls itself for each subfolder. All levels share two path strings and one stack of ancestor
 * folders, so each level must restore them before it returns.
 */
#include "platform/file_stat.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/last_error.hpp"
#include "platform/unique_fd.hpp"

namespace orvel::platform {
namespace {

FileStat from_stat(const struct stat& st) {
  FileStat s;
  s.is_file = S_ISREG(st.st_mode);
  s.is_dir = S_ISDIR(st.st_mode);
  s.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  s.mtime_sec = st.st_mtim.tv_sec;
  s.mtime_nsec = st.st_mtim.tv_nsec;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.ctime_sec = st.st_ctim.tv_sec;
  s.ctime_nsec = st.st_ctim.tv_nsec;
  return s;
}

// Both parts are needed to identify a folder, since inode numbers are unique only within one
// device.
struct DirId {
  dev_t dev;
  ino_t ino;
};

class Walker {
 public:
  Walker(int max_depth, const std::function<void(const WalkFile&)>& visit)
      : max_depth_(max_depth), visit_(visit) {}

  // Takes over `fd`. `full` and `relative` arrive naming this folder, are extended for each entry,
  // and are cut back to their old lengths at the end.
  void folder(UniqueFd fd, std::string& full, std::string& relative, int depth) {
    UniqueDir dir(::fdopendir(fd.get()));
    if (!dir) return;
    // fdopendir takes the descriptor only on success. Releasing it earlier would leak it on
    // failure; not releasing it would close it twice.
    fd.release();  // the stream owns it now
    const std::size_t full_len = full.size();
    const std::size_t rel_len = relative.size();
    while (dirent* d = ::readdir(dir.get())) {
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      // Drops the previous entry's name, which the `continue` paths leave in place.
      full.resize(full_len);
      full += '/';
      full += name;
      relative.resize(rel_len);
      if (rel_len) relative += '/';
      relative += name;

      struct stat st {};
      // Flags of 0 follow links, so a link to a folder is entered like a folder.
      if (::fstatat(::dirfd(dir.get()), name, &st, 0) != 0) {
        // A link that leads nowhere is a walk error; a listed file whose
        // metadata vanished is the caller's to judge.
        if (d->d_type == DT_REG) {
          std::expected<FileStat, std::error_code> failed = std::unexpected(last_error());
          visit_(WalkFile{full, relative, failed});
        }
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        // With max_depth 1, the root at depth 0 gives 0 + 1 >= 1, so only files directly in it are
        // reported.
        if (depth + 1 >= max_depth_) continue;  // the last level is listed, not entered
        // Only the folders on the current path are compared, so a folder reachable by two separate
        // routes is walked twice.
        if (is_ancestor(st)) continue;          // a link loop
        UniqueFd child(::openat(::dirfd(dir.get()), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!child) continue;
        ancestors_.push_back({st.st_dev, st.st_ino});
        folder(std::move(child), full, relative, depth + 1);
        ancestors_.pop_back();
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      // WalkFile keeps a reference to this and views of the path strings, so what the callback
      // receives is valid only during the call.
      std::expected<FileStat, std::error_code> ok = from_stat(st);
      visit_(WalkFile{full, relative, ok});
    }
    full.resize(full_len);
    relative.resize(rel_len);
  }

  bool is_ancestor(const struct stat& st) const {
    for (const auto& a : ancestors_)
      if (a.dev == st.st_dev && a.ino == st.st_ino) return true;
    return false;
  }

  std::vector<DirId> ancestors_;

 private:
  int max_depth_;
  const std::function<void(const WalkFile&)>& visit_;
};

}  // namespace

std::expected<FileStat, std::error_code> stat_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  return from_stat(st);
}

void walk_files(const std::filesystem::path& root, int max_depth,
                const std::function<void(const WalkFile&)>& visit) {
  if (max_depth < 1) return;
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return;
  Walker walker(max_depth, visit);
  // The root goes on the stack before the walk starts, so a link back to it is recognised as a
  // loop.
  walker.ancestors_.push_back({st.st_dev, st.st_ino});
  std::string full = root.native();
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  std::string relative;
  walker.folder(std::move(fd), full, relative, 0);
}

}  // namespace orvel::platform
