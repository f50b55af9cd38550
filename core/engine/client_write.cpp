/*
 * Turns relative paths into checked paths below a root and carries out the writes, removals and
 * folder clean-up there. Writes and removals report a failure to the caller, whereas the clean-up
 * of empty folders only logs it. A step that may have to undo its folders calls
 * note_missing_folders before writing and passes the same list to remove_made_folders afterwards.
 */
#include "core/engine/client_write.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/client/category.hpp"
#include "core/client/path_rule.hpp"
#include "core/text/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_layer.hpp"
#include "platform/file_stat.hpp"

namespace orvel::engine {

using client::CoreError;

// The whole path is checked before any part is joined, so a refused path never yields a partial
// result.
std::expected<std::filesystem::path, CoreError> client_path(const std::filesystem::path& root,
                                                            std::string_view relative) {
  if (!client::is_safe_relative_path(relative) || !client::category_of(relative))
    return std::unexpected(CoreError::outside_client(std::string(relative)));
  std::filesystem::path out = root;
  while (!relative.empty()) {
    auto slash = relative.find('/');
    out /= std::string(relative.substr(0, slash));
    // The last component has no slash, and substr has already taken all of it. Without this break,
    // npos + 1 would wrap to 0, nothing would be removed and the loop would not end.
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return out;
}

// The leading dot and the suffix surround the target's own name, so two targets with different
// valid names in one folder get different temporaries.
std::string client_temp_name(const std::filesystem::path& target) {
  std::string name = target.filename().native();
  if (name.empty() || !text::is_valid_utf8(name)) name = "f";
  return "." + name + std::string(platform::kTempSuffix);
}

// A folder at the path, or a stat that fails, answers false.
bool holds_regular_file(const std::filesystem::path& path) {
  auto st = platform::stat_path(path);
  return st && st->is_file;
}

namespace {

// A stat that fails for whatever reason counts as absent.
bool path_exists(const std::filesystem::path& path) {
  return platform::stat_path(path).has_value();
}

}  // namespace

std::expected<void, CoreError> make_dirs_durable(const std::filesystem::path& folder) {
  // The folders that are missing now, outermost last; each one made needs its
  // parent flushed, or a crash can lose the folder with the files in it.
  std::vector<std::filesystem::path> missing;
  // This list has to be taken before make_dirs, after which nothing would be missing. With /c
  // present, asking for /c/a/b gives /c/a/b, then /c/a.
  for (auto p = folder; !p.empty() && !path_exists(p); p = p.parent_path()) {
    missing.push_back(p);
    // A root is its own parent, so the walk would never end if the root itself could not be read.
    if (p == p.parent_path()) break;
  }
  if (missing.empty()) return {};
  if (auto made = platform::make_dirs(folder); !made)
    return std::unexpected(CoreError::io(folder, made.error()));
  // Flushes from the outside in: for the example above /c first, which holds the name a, then
  // /c/a, which holds b.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto parent = it->parent_path();
    // A relative folder of one component has no parent path to flush.
    if (parent.empty()) continue;
    if (auto synced = platform::sync_folder(parent); !synced)
      return std::unexpected(CoreError::io(parent, synced.error()));
  }
  return {};
}

std::expected<void, CoreError> write_file_durable(const std::filesystem::path& path,
                                                  const Content& content) {
  auto folder = path.parent_path();
  if (!folder.empty())
    if (auto made = make_dirs_durable(folder); !made) return made;
  return write_through_temp(path, client_temp_name(path), content);
}

std::expected<void, CoreError> write_through_temp(const std::filesystem::path& path,
                                                  const std::string& temp_name,
                                                  const Content& content, bool flush) {
  platform::WriteOptions options;
  // Both flushes follow the one flag, so a write is either durable in content and name or in
  // neither.
  options.sync_file = options.sync_folder = flush;
  options.temp_name = temp_name;
  if (auto written = platform::write_file_atomic(path, content, options); !written)
    return std::unexpected(CoreError::io(written.error().path, written.error()));
  return {};
}

std::expected<void, CoreError> remove_file_durable(const std::filesystem::path& path) {
  if (auto removed = platform::remove_file(path); !removed)
    return std::unexpected(CoreError::io(path, removed.error()));
  auto folder = path.parent_path();
  // A file that was already missing may have lost its folder too, and then there is nothing to
  // flush.
  if (folder.empty() || !path_exists(folder)) return {};
  if (auto synced = platform::sync_folder(folder); !synced)
    return std::unexpected(CoreError::io(folder, synced.error()));
  return {};
}

namespace {

// A tidy-up that did not happen is worth a line on the error output, never
// the failure of a step whose files are all in place.
void log_left_folder(const std::filesystem::path& folder, const std::error_code& error) {
  std::fprintf(stderr, "pasta deixada: %s: %s\n", folder.c_str(), error.message().c_str());
}

// Removes `folder` when it is empty and flushes the folder above; false
// when it stays (not empty, gone, or refused).
bool remove_if_empty(const std::filesystem::path& folder) {
  // Three results are told apart: an error is logged, false means the folder stayed or was not
  // there, and true means it was removed.
  auto removed = platform::remove_empty_folder(folder);
  if (!removed) {
    log_left_folder(folder, removed.error());
    return false;
  }
  if (!*removed) return false;
  // The folder is already gone here, so a failed flush is only logged and the caller may go on to
  // the parent.
  if (auto synced = platform::sync_folder(folder.parent_path()); !synced)
    log_left_folder(folder.parent_path(), synced.error());
  return true;
}

// A folder in which a settings file can lie: a category's own folder or a
// character's.
bool is_settings_folder(std::string_view relative) {
  // category_of judges files, so the folder is tested with sample file names below it. The last
  // one, a level deeper, accepts a folder whose subfolders hold the settings files.
  const std::string folder(relative);
  for (const char* below : {"/clientoptions.json", "/f", "/0/f"})
    if (client::category_of(folder + below)) return true;
  return false;
}

}  // namespace

void remove_emptied_folders(const std::filesystem::path& root, std::string_view relative) {
  auto file = client_path(root, relative);
  if (!file) return;
  // The folders of the path below the category's folder, innermost first.
  std::size_t depth = 0;
  // The slashes count the folders between root and file. The loop starts at 1 to spare the
  // outermost: a/b/c.json has two, so only a/b is tried and a stays. If a folder stays, its parent
  // cannot be empty, which is why the loop stops there.
  for (char c : relative) depth += c == '/';
  std::filesystem::path folder = file->parent_path();
  for (std::size_t i = 1; i < depth; ++i, folder = folder.parent_path())
    if (!remove_if_empty(folder)) return;
}

void note_missing_folders(const std::filesystem::path& root, std::string_view relative,
                          std::vector<std::string>& made) {
  if (!client_path(root, relative)) return;
  // Each slash ends one folder prefix: a/b/c.json gives a, then a/b.
  for (auto slash = relative.find('/'); slash != std::string_view::npos;
       slash = relative.find('/', slash + 1)) {
    const std::string folder(relative.substr(0, slash));
    if (path_exists(root / folder)) continue;
    // The list may be shared by several files, and two of them in one new folder must list it
    // once.
    if (std::find(made.begin(), made.end(), folder) == made.end()) made.push_back(folder);
  }
}

void remove_made_folders(const std::filesystem::path& root, const std::vector<std::string>& made) {
  std::vector<std::string> folders;
  for (const auto& folder : made)
    if (is_settings_folder(folder)) folders.push_back(folder);
  // Innermost first, whatever order the list came in.
  auto depth = [](const std::string& f) { return std::count(f.begin(), f.end(), '/'); };
  // A parent becomes empty only once its children are gone, so a/b has to be tried before a.
  // Folders of equal depth keep the order of the list.
  std::stable_sort(folders.begin(), folders.end(),
                   [&](const auto& a, const auto& b) { return depth(a) > depth(b); });
  // The folders can lie on different branches, so one that stays does not stop the others.
  for (const auto& folder : folders) (void)remove_if_empty(root / folder);
}

}  // namespace orvel::engine
