#pragma once
// The door through which the program's data reaches the disk: the calls
// declared below (make_dirs, remove_file, remove_tree, rename_path,
// sync_folder, open_for_write, each write(2) of write_all, sync_file), and
// the reads of file_read (open_for_read, each read(2) of read_some). The
// safe file write (atomic_file), the private files (private_file: the token
// file and its folder) and the engine's own steps in the client and state
// folders are made of them. The POSIX calls run by default; a process-wide
// fault plan lets a test make the Nth of these calls fail with an errno (or
// every call from the Nth on, as a disk that stays full or unreadable), or
// end the process at it, to show what a full disk, a failing read or a
// crash at that step leaves behind.
//
// Not through it, so never counted or broken by a plan: closing a file; the
// safe write's fchmod of its fresh temporary; private_folder's folder
// creation (the runtime folder, the first run's data folder); the desktop
// entries' folder creation and the autostart entry's removal (the entries
// themselves are safe writes); new_file's create_new_file (a saved text
// file, never replacing one); the single-instance lock file and socket;
// stat and folder listings; the token file's own read (private_file).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace orvel::platform {

// mkdir -p: creates the missing folders with `mode` (less the umask);
// folders that exist are fine.
std::expected<void, std::error_code> make_dirs(const std::filesystem::path& path,
                                               unsigned mode = 0755);
// unlink(2); a missing file is fine.
std::expected<void, std::error_code> remove_file(const std::filesystem::path& path);
// rmdir(2): false, with nothing changed, when the folder is not empty or
// not there.
std::expected<bool, std::error_code> remove_empty_folder(const std::filesystem::path& path);
// Removes a file or a folder with everything below it, never following a
// link; a missing tree is fine.
std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path);
// rename(2).
std::expected<void, std::error_code> rename_path(const std::filesystem::path& from,
                                                 const std::filesystem::path& to);
// fsync of a folder, so that the names just made or changed in it survive a
// crash.
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& path);

// open(2) with O_WRONLY | O_CLOEXEC added to `flags` (O_CREAT, O_EXCL,
// O_TRUNC, O_APPEND as the caller needs).
std::expected<UniqueFd, std::error_code> open_for_write(const std::filesystem::path& path,
                                                        int flags, unsigned mode = 0644);
// Writes all of `bytes` to `fd`, retrying short writes; each write(2) is one
// call of the layer.
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);
// fsync of an open file.
std::expected<void, std::error_code> sync_file(int fd);

// open(2) of a file for reading, with O_RDONLY | O_NONBLOCK | O_CLOEXEC:
// the nonblocking open keeps a FIFO in a file's place from hanging it.
std::expected<UniqueFd, std::error_code> open_for_read(const std::filesystem::path& path);
// One read(2) into `buffer`, retried on EINTR: the bytes read, 0 at the end.
std::expected<std::size_t, std::error_code> read_some(int fd, std::span<char> buffer);

// Which calls a plan counts and fails: the mutating ones, or the reads.
enum class FaultOn { Changes, Reads };

struct FaultPlan {
  std::uint64_t at = 0;  // 1-based index of the counted call to hit; 0 = none
  int error = 0;         // errno that call answers
  bool crash = false;    // _exit(kCrashExitCode) at that call instead
  // Every counted call from `at` on fails, until the plan is changed or
  // cleared: a disk that stays full.
  bool persistent = false;
  FaultOn on = FaultOn::Changes;
};
inline constexpr int kCrashExitCode = 86;

// Sets the plan and starts counting calls (both kinds) from zero.
void set_fault_plan(const FaultPlan& plan);
// No more faults; starts counting calls from zero.
void clear_fault_plan();
// Mutating calls since the last set_fault_plan or clear_fault_plan: tells a
// test how many steps an operation has.
std::uint64_t file_layer_calls();
// Reads (opens for reading and read(2) calls) since then.
std::uint64_t file_layer_reads();

}  // namespace orvel::platform
