/*
 * Walks /proc and reports the numeric entries as processes, each with its executable's path or,
 * failing that, its comm name. for_each_process fills one ProcessInfo at a time and stops when the
 * visitor returns false; process_snapshot is the same walk with a visitor that copies each entry
 * and goes on. When /proc cannot be opened, there are simply no entries.
 */
#include "platform/processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

namespace orvel::platform {

namespace {

bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

std::optional<std::string> read_link(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target without an error, so a result that fills the buffer may be
    // incomplete: 256 bytes in a 256-byte buffer lead to another try with 512.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  // An executable replaced on disk while it runs (a client update) still is
  // the same program; the kernel marks its old path this way.
  constexpr std::string_view kDeleted = " (deleted)";
  // "/opt/app (deleted)" becomes "/opt/app"; text that is nothing but the mark is left alone.
  if (buf.size() > kDeleted.size() && buf.ends_with(kDeleted))
    buf.resize(buf.size() - kDeleted.size());
  return buf;
}

std::optional<std::string> read_comm(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[64];
  ssize_t n;
  do n = ::read(fd, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return std::nullopt;
  std::string s(buf, static_cast<std::size_t>(n));
  // The kernel ends comm with a newline that is not part of the name.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace

void for_each_process(const std::function<bool(const ProcessInfo&)>& visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return;
  while (dirent* e = ::readdir(proc.get())) {
    if (!all_digits(e->d_name)) continue;
    ProcessInfo p;
    // Checked, never thrown: a name too long for an int is no process.
    const char* end = e->d_name + std::strlen(e->d_name);
    if (std::from_chars(e->d_name, end, p.pid).ptr != end) continue;
    std::string base = std::string("/proc/") + e->d_name;
    p.exe = read_link(base + "/exe");
    // An empty target counts as unreadable, so the name is taken from comm instead.
    if (p.exe && p.exe->empty()) p.exe.reset();
    if (p.exe) {
      auto slash = p.exe->rfind('/');
      p.name = slash == std::string::npos ? *p.exe : p.exe->substr(slash + 1);
    } else {
      auto comm = read_comm(base + "/comm");
      if (!comm) continue;  // gone already
      p.name = std::move(*comm);
    }
    if (!visit(p)) return;
  }
}

std::vector<ProcessInfo> process_snapshot() {
  std::vector<ProcessInfo> out;
  for_each_process([&](const ProcessInfo& p) {
    out.push_back(p);
    return true;
  });
  return out;
}

}  // namespace orvel::platform
