/*
 * Turns a suggested name and a text into a new file, then shows it to the user. The name is
 * cleaned, split into stem and extension, and numbered until a file can be created. Only a name
 * already taken leads to another attempt; other errors end the search.
 */
#include "app/update/save_text.hpp"

#include <cerrno>

#include "platform/downloads_folder.hpp"
#include "platform/file_manager.hpp"
#include "platform/known_folders.hpp"
#include "platform/new_file.hpp"

namespace orvel::update {

// Works byte by byte: the bytes of a multi-byte UTF-8 character all fail the ASCII tests, so "a/b
// é.txt" becomes "ab.txt".
std::string sanitize_file_name(std::string_view name) {
  std::string out;
  for (char c : name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_')
      out.push_back(c);
  return out;
}

FileName split_file_name(std::string_view cleaned) {
  auto dot = cleaned.rfind('.');
  if (dot == std::string_view::npos) return {std::string(cleaned), "txt"};
  // Only the last dot counts: "a.tar.gz" gives "a.tar" and "gz", so its second candidate is
  // "a.tar-2.gz".
  return {std::string(cleaned.substr(0, dot)), std::string(cleaned.substr(dot + 1))};
}

std::optional<std::filesystem::path> save_folder() {
  if (auto downloads = platform::downloads_folder()) return downloads;
  return platform::home_folder();
}

std::expected<std::filesystem::path, std::string> save_text_in(const std::filesystem::path& folder,
                                                               std::string_view name,
                                                               std::string_view content) {
  // Never a hidden name: in the home folder ".bashrc" or ".xsessionrc" would
  // run at the next sign-in, and a hidden file is lost to the user anyway.
  std::string cleaned = sanitize_file_name(name);
  // An empty name ends up as "_.txt", and ".bashrc" as "_.bashrc". This has to precede the split,
  // which would otherwise give ".bashrc" an empty stem.
  if (cleaned.empty() || cleaned.front() == '.') cleaned.insert(0, "_");
  auto parts = split_file_name(cleaned);
  for (unsigned long n = 1;; ++n) {
    std::string file = n == 1 ? parts.stem + "." + parts.extension
                              : parts.stem + "-" + std::to_string(n) + "." + parts.extension;
    auto path = folder / file;
    // This look merely skips names known to be taken; the creation below has the final say.
    if (platform::entry_exists(path)) continue;
    auto created = platform::create_new_file(path, content, 0600);
    if (created) return path;
    // Something took the name since it was looked at: count on.
    if (created.error() == std::errc::file_exists) continue;
    return std::unexpected(created.error().message());
  }
}

std::expected<std::string, std::string> save_text(std::string_view name, std::string_view content,
                                                  const Reveal& reveal) {
  auto folder = save_folder();
  if (!folder) return std::unexpected(std::string("unknown path"));
  auto path = save_text_in(*folder, name, content);
  if (!path) return std::unexpected(std::move(path.error()));
  // By now the text is on disk, so an empty Reveal is simply skipped and the path still returned.
  if (reveal) reveal(*path);
  return path->string();
}

std::expected<std::string, std::string> save_text(std::string_view name, std::string_view content) {
  return save_text(name, content,
                   [](const std::filesystem::path& file) { (void)platform::reveal_file(file); });
}

}  // namespace orvel::update
