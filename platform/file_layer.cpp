/*
 * Wraps file-system calls so that errors come back as std::expected and a fault plan can make a
 * chosen call fail or end the process there. The wrappers ask fault_at just before the system
 * call, so an injected failure leaves that step undone. Changes and reads are counted separately,
 * and one mutex guards the plan and both counters. Lookups such as stat, lstat and opendir are not
 * counted. Setting a plan restarts both counts, so its position is relative to that moment.
 */
#include "platform/file_layer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/last_error.hpp"

namespace orvel::platform {
namespace {

std::mutex g_plan_mutex;
FaultPlan g_plan;
// Counting goes on without a plan, so a run with none shows how many points a later plan can hit.
std::uint64_t g_calls = 0;
std::uint64_t g_reads = 0;

// Counts one call of its kind and says whether the plan makes it fail.
std::optional<std::error_code> fault_at(FaultOn kind) {
  std::lock_guard lock(g_plan_mutex);
  const std::uint64_t n = kind == FaultOn::Changes ? ++g_calls : ++g_reads;
  if (g_plan.at == 0 || g_plan.on != kind) return std::nullopt;
  // With at = 3, a persistent plan fails calls 3, 4, 5 and on; otherwise call 3 alone fails.
  if (g_plan.persistent ? n < g_plan.at : n != g_plan.at) return std::nullopt;
  // _exit runs no destructors or exit handlers, so files stay exactly as the earlier calls left
  // them.
  if (g_plan.crash) ::_exit(kCrashExitCode);
  return std::error_code(g_plan.error, std::generic_category());
}

std::optional<std::error_code> fault_at_next_call() { return fault_at(FaultOn::Changes); }

std::expected<void, std::error_code> checked(int rc) {
  if (rc != 0) return std::unexpected(last_error());
  return {};
}

// Removes depth first and stops at the first failure, leaving the rest in place. lstat makes a
// link to a folder count as the link itself, so its target is not entered. A path already gone is
// a success.
std::expected<void, std::error_code> remove_tree_at(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(last_error());
  }
  if (!S_ISDIR(st.st_mode)) return remove_file(path);
  {
    // Each level keeps its stream open while it recurses, so open descriptors grow with the depth.
    // The scope closes this one before the rmdir.
    UniqueDir dir(::opendir(path.c_str()));
    if (!dir) return std::unexpected(last_error());
    while (dirent* d = ::readdir(dir.get())) {
      const char* name = d->d_name;
      // Skips only "." and ".."; other names that start with a dot are removed like the rest.
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (auto r = remove_tree_at(path + "/" + name); !r) return r;
    }
  }
  if (auto fault = fault_at_next_call()) return std::unexpected(*fault);
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  return {};
}

}  // namespace

std::expected<void, std::error_code> make_dirs(const std::filesystem::path& path, unsigned mode) {
  std::filesystem::path prefix;
  // For a/b/c this tries a, a/b and a/b/c in turn. stat follows links, so a link to a folder
  // passes as a folder, and parts that exist add nothing to the count of changes.
  for (const auto& part : path) {
    prefix /= part;
    if (part.empty() || part == "/") continue;
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode))
        return std::unexpected(std::make_error_code(std::errc::not_a_directory));
      continue;
    }
    if (errno != ENOENT) return std::unexpected(last_error());
    if (auto fault = fault_at_next_call()) return std::unexpected(*fault);
    if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0) {
      // Made by someone else meanwhile: fine when it is a folder.
      if (errno != EEXIST) return std::unexpected(last_error());
      if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    }
  }
  return {};
}

std::expected<void, std::error_code> remove_file(const std::filesystem::path& path) {
  if (auto fault = fault_at_next_call()) return std::unexpected(*fault);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  return {};
}

std::expected<bool, std::error_code> remove_empty_folder(const std::filesystem::path& path) {
  if (auto fault = fault_at_next_call()) return std::unexpected(*fault);
  if (::rmdir(path.c_str()) == 0) return true;
  // False covers both a folder with content and one that is missing; EEXIST is the other error
  // POSIX allows for a folder that is not empty.
  if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT) return false;
  return std::unexpected(last_error());
}

std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path) {
  // With a trailing slash, lstat would follow a link to its folder, so slashes are cut to have the
  // link itself removed.
  std::string root = path.native();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return remove_tree_at(root);
}

std::expected<void, std::error_code> rename_path(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) {
  if (auto fault = fault_at_next_call()) return std::unexpected(*fault);
  return checked(::rename(from.c_str(), to.c_str()));
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& path) {
  // An empty path stands for the current folder, which is what parent_path gives for a bare file
  // name.
  UniqueFd dir(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(last_error());
  if (auto fault = fault_at_next_call()) return std::unexpected(*fault);
  if (auto r = checked(::fsync(dir.get())); !r) return r;
  if (!dir.close()) return std::unexpected(last_error());
  return {};
}

std::expected<UniqueFd, std::error_code> open_for_write(const std::filesystem::path& path,
                                                        int flags, unsigned mode) {
  if (auto fault = fault_at_next_call()) return std::unexpected(*fault);
  UniqueFd fd(::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd) return std::unexpected(last_error());
  return fd;
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Asked on each pass, so 10 bytes taken as 6 and then 4 count as two changes, and a plan can
    // stop between them, leaving a partial file. A retry after EINTR counts again too.
    if (auto fault = fault_at_next_call()) return std::unexpected(*fault);
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::error_code> sync_file(int fd) {
  if (auto fault = fault_at_next_call()) return std::unexpected(*fault);
  return checked(::fsync(fd));
}

std::expected<UniqueFd, std::error_code> open_for_read(const std::filesystem::path& path) {
  if (auto fault = fault_at(FaultOn::Reads)) return std::unexpected(*fault);
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO with no writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(last_error());
  return fd;
}

// Counts once however often EINTR makes it retry. It may return less than the buffer holds; 0 for
// a non-empty buffer means end of file.
std::expected<std::size_t, std::error_code> read_some(int fd, std::span<char> buffer) {
  if (auto fault = fault_at(FaultOn::Reads)) return std::unexpected(*fault);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

void set_fault_plan(const FaultPlan& plan) {
  std::lock_guard lock(g_plan_mutex);
  g_plan = plan;
  g_calls = 0;
  g_reads = 0;
}

void clear_fault_plan() { set_fault_plan({}); }

std::uint64_t file_layer_calls() {
  std::lock_guard lock(g_plan_mutex);
  return g_calls;
}

std::uint64_t file_layer_reads() {
  std::lock_guard lock(g_plan_mutex);
  return g_reads;
}

}  // namespace orvel::platform
