#include "service/own_writes.hpp"

#include <algorithm>

#include "core/client/category.hpp"

namespace orvel::service {
namespace {

std::string_view file_name_of(std::string_view relative) {
  auto slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

std::optional<platform::FileStat> stat_of(const std::filesystem::path& path) {
  auto got = platform::stat_path(path);
  if (!got) return std::nullopt;
  return *got;
}

// Whether an event on `relative`, now as `now`, says nothing about the
// settings: our own temporary file, or a file that no backup holds. A
// folder, or nothing at all, may stand for settings files moved in or away.
bool no_settings(std::string_view relative, const std::optional<platform::FileStat>& now) {
  if (client::is_temp_file_name(file_name_of(relative))) return true;
  return now && now->is_file && !client::category_of(relative);
}

// Whether the channel's events are all of the program's writes.
bool all_written(const ProgramWrite& mark, const SeenFolder& seen) {
  if (seen.any) return false;
  for (const auto& relative : seen.paths) {
    const auto now = stat_of(mark.dir / relative);
    auto noted = mark.paths.find(relative);
    if (noted != mark.paths.end() ? noted->second != now : !no_settings(relative, now))
      return false;
  }
  return true;
}

}  // namespace

void note_written(ProgramWrite& write, std::string_view relative) {
  for (auto slash = relative.find('/'); slash != std::string_view::npos;
       slash = relative.find('/', slash + 1)) {
    const std::string folder(relative.substr(0, slash));
    write.paths.insert_or_assign(folder, stat_of(write.dir / folder));
  }
  write.paths.insert_or_assign(std::string(relative), stat_of(write.dir / std::string(relative)));
}

void OwnWrites::mark(ProgramWrite write) {
  auto mark = std::find_if(marks_.begin(), marks_.end(),
                           [&](const ProgramWrite& m) { return m.channel == write.channel; });
  if (mark == marks_.end()) {
    marks_.push_back(std::move(write));
    return;
  }
  if (mark->dir != write.dir) mark->paths.clear();  // another installation of the channel
  mark->dir = std::move(write.dir);
  mark->waits = write.waits;
  for (auto& [path, stat] : write.paths) mark->paths.insert_or_assign(path, stat);
}

void OwnWrites::all_saved() {
  for (auto& m : marks_) m.waits.reset();
}

std::optional<PendingFrom> OwnWrites::judge(std::span<const SeenFolder> seen) const {
  if (marks_.empty()) return PendingFrom::Change;
  std::optional<PendingFrom> waits;
  for (const auto& folder : seen) {
    auto mark = std::find_if(marks_.begin(), marks_.end(),
                             [&](const ProgramWrite& m) { return m.channel == folder.channel; });
    if (mark == marks_.end() || !all_written(*mark, folder)) return PendingFrom::Change;
    if (mark->waits) waits = mark->waits;
  }
  return waits;
}

}  // namespace orvel::service
