#include "core/engine/client_write.hpp"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "core/client/category.hpp"
#include "core/client/path_rule.hpp"
#include "core/text/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_layer.hpp"
#include "platform/file_read.hpp"
#include "platform/file_stat.hpp"

namespace orvel::engine {

using client::CoreError;

std::expected<std::filesystem::path, CoreError> client_path(const std::filesystem::path& root,
                                                            std::string_view relative) {
  if (!client::is_safe_relative_path(relative) || !client::category_of(relative))
    return std::unexpected(CoreError::outside_client(std::string(relative)));
  std::filesystem::path out = root;
  while (!relative.empty()) {
    auto slash = relative.find('/');
    out /= std::string(relative.substr(0, slash));
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return out;
}

std::string client_temp_name(const std::filesystem::path& target) {
  std::string name = target.filename().native();
  if (name.empty() || !text::is_valid_utf8(name)) name = "f";
  return "." + name + std::string(platform::kTempSuffix);
}

bool holds_regular_file(const std::filesystem::path& path) {
  auto st = platform::stat_path(path);
  return st && st->is_file;
}

namespace {

bool path_exists(const std::filesystem::path& path) {
  return platform::stat_path(path).has_value();
}

}  // namespace

std::expected<void, CoreError> make_dirs_durable(const std::filesystem::path& folder) {
  // The folders that are missing now, outermost last; each one made needs its
  // parent flushed, or a crash can lose the folder with the files in it.
  std::vector<std::filesystem::path> missing;
  for (auto p = folder; !p.empty() && !path_exists(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  if (missing.empty()) return {};
  if (auto made = platform::make_dirs(folder); !made)
    return std::unexpected(CoreError::io(folder, made.error()));
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto parent = it->parent_path();
    if (parent.empty()) continue;
    if (auto synced = platform::sync_folder(parent); !synced)
      return std::unexpected(CoreError::io(parent, synced.error()));
  }
  return {};
}

std::expected<void, CoreError> write_file_atomic(const std::filesystem::path& path,
                                                 const Content& content) {
  auto folder = path.parent_path();
  if (!folder.empty())
    if (auto made = make_dirs_durable(folder); !made) return made;
  return write_through_temp(path, client_temp_name(path), content);
}

std::expected<void, CoreError> write_through_temp(const std::filesystem::path& path,
                                                  const std::string& temp_name,
                                                  const Content& content) {
  auto folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const auto temp = folder / temp_name;
  auto fail_at = [](const std::filesystem::path& named, std::error_code ec,
                    const std::filesystem::path& leftover) -> std::expected<void, CoreError> {
    (void)platform::remove_file(leftover);
    return std::unexpected(CoreError::io(named, ec));
  };
  if (auto removed = platform::remove_file(temp); !removed)
    return std::unexpected(CoreError::io(temp, removed.error()));
  auto fd = platform::open_for_write(temp, O_CREAT | O_EXCL);
  if (!fd) return std::unexpected(CoreError::io(temp, fd.error()));

  if (const auto* bytes = std::get_if<std::string_view>(&content)) {
    if (auto w = platform::write_all(fd->get(), *bytes); !w) return fail_at(temp, w.error(), temp);
  } else {
    const auto& source = std::get<FileContent>(content).path;
    std::error_code write_error;
    std::vector<char> buffer(std::size_t{1} << 16);
    auto read = platform::read_file_chunks(source, buffer, [&](std::string_view piece) {
      if (write_error) return;
      if (auto w = platform::write_all(fd->get(), piece); !w) write_error = w.error();
    });
    if (write_error) return fail_at(temp, write_error, temp);
    if (!read) return fail_at(source, read.error(), temp);
  }
  if (auto synced = platform::sync_file(fd->get()); !synced)
    return fail_at(temp, synced.error(), temp);
  if (!fd->close()) return fail_at(temp, std::error_code(errno, std::generic_category()), temp);
  if (auto moved = platform::rename_path(temp, path); !moved)
    return fail_at(path, moved.error(), temp);
  if (auto synced = platform::sync_folder(folder); !synced)
    return std::unexpected(CoreError::io(path, synced.error()));
  return {};
}

std::expected<void, CoreError> remove_file_durable(const std::filesystem::path& path) {
  if (auto removed = platform::remove_file(path); !removed)
    return std::unexpected(CoreError::io(path, removed.error()));
  auto folder = path.parent_path();
  if (folder.empty() || !path_exists(folder)) return {};
  if (auto synced = platform::sync_folder(folder); !synced)
    return std::unexpected(CoreError::io(folder, synced.error()));
  return {};
}

}  // namespace orvel::engine
