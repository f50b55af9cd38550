#pragma once
// Which files of a client folder take part in a backup: a relative path
// ('/'-separated) belongs to at most one category, each with its own root
// folder directly under the client folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/client/entry.hpp"

namespace orvel::client {

inline constexpr Category kAllCategories[] = {Category::Options, Category::Characters,
                                              Category::Minimap, Category::Screenshots};

// "conf", "characterdata", "minimap", "screenshots".
std::string_view category_root(Category c);

// "conf/clientoptions.json", "characterdata/<digits>/<file>", "minimap/<file>",
// "screenshots/<file>"; none for anything else, and for any path the rule of
// path_rule.hpp refuses.
std::optional<Category> category_of(std::string_view relative);

// The file's path below `folder`, components joined with '/'; none when the
// file is not under the folder, a component is not valid UTF-8, or the path
// breaks the rule of path_rule.hpp ("." and ".." included). The folder itself
// gives the empty text.
std::optional<std::string> relative_path(const std::filesystem::path& folder,
                                         const std::filesystem::path& file);

// A name our own safe writer uses for its temporary file (".<name>.<tag>.orvelbackup-tmp"):
// an interrupted write leaves one behind, and it must never reach a backup.
bool is_temp_file_name(std::string_view file_name);

}  // namespace orvel::client
