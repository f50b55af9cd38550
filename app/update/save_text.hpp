#pragma once
// Saving a text the page hands over (the recovery codes) as a new file in
// the user's Downloads folder, and showing it in the file manager.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::update {

// Keeps, in order, the ASCII letters and digits, '-', '.' and '_'; every
// other character goes without replacement (separators, blanks, non-ASCII).
std::string sanitize_file_name(std::string_view name);

struct FileName {
  std::string stem;
  std::string extension;
};

// At the last '.'; without any '.', the whole is the stem and the
// extension "txt".
FileName split_file_name(std::string_view cleaned);

// The Downloads folder, else the home folder; none when neither is known.
std::optional<std::filesystem::path> save_folder();

// Writes `content` byte for byte into `folder` under the cleaned name (with
// '_' in front when it is empty or begins with '.': never a hidden file), or
// "<stem>-2.<ext>", "-3", … when the name is taken: the first candidate at
// which nothing exists is created with O_EXCL and O_NOFOLLOW and mode 0600,
// so a file or link that appears meanwhile is never overwritten or followed
// (the count goes on instead). The failure is the system's error text.
std::expected<std::filesystem::path, std::string> save_text_in(const std::filesystem::path& folder,
                                                               std::string_view name,
                                                               std::string_view content);

using Reveal = std::function<void(const std::filesystem::path&)>;

// The command's body: the file's full path, or the failure's detail
// ("unknown path" when no folder is known). After a successful write the
// file is revealed; that step's outcome does not matter.
std::expected<std::string, std::string> save_text(std::string_view name, std::string_view content,
                                                  const Reveal& reveal);
std::expected<std::string, std::string> save_text(std::string_view name, std::string_view content);

}  // namespace orvel::update
