#include "service/own_writes.hpp"

#include <algorithm>

#include "core/client/category.hpp"
#include "core/text/text.hpp"

namespace orvel::service {
namespace {

// As deep as a scan looks into a category's folder.
constexpr int kWalkDepth = 3;

std::string_view file_name_of(std::string_view relative) {
  auto slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

}  // namespace

FolderState folder_state(const std::filesystem::path& client_dir) {
  FolderState out;
  for (auto category : client::kAllCategories) {
    const std::string root(client::category_root(category));
    platform::walk_files(client_dir / root, kWalkDepth, [&](const platform::WalkFile& f) {
      if (!f.stat || !text::is_valid_utf8(f.relative)) return;
      std::string relative = root + "/" + std::string(f.relative);
      if (client::category_of(relative) != category ||
          client::is_temp_file_name(file_name_of(relative)))
        return;
      out.emplace_back(std::move(relative), *f.stat);
    });
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

ProgramWrite program_write(client::Channel channel, const std::filesystem::path& client_dir,
                           std::optional<PendingFrom> waits) {
  return {channel, client_dir, waits, folder_state(client_dir)};
}

void OwnWrites::mark(ProgramWrite write) {
  std::erase_if(marks_, [&](const ProgramWrite& m) { return m.channel == write.channel; });
  marks_.push_back(std::move(write));
}

void OwnWrites::all_saved() {
  for (auto& m : marks_) m.waits.reset();
}

std::optional<PendingFrom> OwnWrites::judge(std::span<const client::Channel> seen) {
  if (marks_.empty()) return PendingFrom::Change;
  std::optional<PendingFrom> waits;
  for (auto channel : seen) {
    auto mark = std::find_if(marks_.begin(), marks_.end(),
                             [&](const ProgramWrite& m) { return m.channel == channel; });
    if (mark == marks_.end() || folder_state(mark->dir) != mark->state) {
      // From here on every event may be someone else's: no more looking.
      marks_.clear();
      return PendingFrom::Change;
    }
    if (mark->waits) waits = mark->waits;
  }
  return waits;
}

}  // namespace orvel::service
