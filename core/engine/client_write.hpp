#pragma once
// The only way the engine changes a game client's folder: a relative path
// from a version or a market item becomes an absolute path only when it names
// a settings file, and a file is replaced only through a temporary file in its
// own folder and a rename, made durable before the call returns.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/core_error.hpp"
#include "platform/atomic_file.hpp"

namespace orvel::engine {

// root joined with each component of `relative`, when the path has a client
// category and every component is a plain name; otherwise the failure
// "<relative>: caminho fora da pasta do cliente". Root is the client folder or
// an undo entry's "files" or "incoming" folder.
std::expected<std::filesystem::path, client::CoreError> client_path(
    const std::filesystem::path& root, std::string_view relative);

// ".<name>.orvelbackup-tmp"; "f" stands for a name that is missing or not UTF-8.
std::string client_temp_name(const std::filesystem::path& target);

// What a write puts in the file: bytes, or another file's content read
// piece by piece.
using platform::FileContent;
using Content = platform::WriteContent;

// Creates the missing folders above `path` (each one's parent flushed so the
// new name survives a crash), then writes the content through the temporary
// file, fsync, rename and fsync of the folder (write_through_temp).
std::expected<void, client::CoreError> write_file_durable(const std::filesystem::path& path,
                                                          const Content& content);

// The engine's durable write into a folder that exists, through the
// platform's one writer under the fixed temporary name `temp_name` (a
// leftover of that name is removed first). A replaced file keeps its
// permission bits. A failure names the file the failing step worked on: the
// temporary up to its flush (a source file that cannot be read names that
// file), `path` from the rename on; no temporary is left behind.
// Without `flush`, neither the temporary nor the folder is flushed (see
// WriteOptions::sync_file): for a file that is only a cache.
std::expected<void, client::CoreError> write_through_temp(const std::filesystem::path& path,
                                                          const std::string& temp_name,
                                                          const Content& content,
                                                          bool flush = true);

// Creates `folder` and its missing ancestors, flushing the parent of each one
// made. A failure names the folder.
std::expected<void, client::CoreError> make_dirs_durable(const std::filesystem::path& folder);

// Removes the file (a missing one is fine) and flushes its folder.
std::expected<void, client::CoreError> remove_file_durable(const std::filesystem::path& path);

// After the file at `relative` below `root` went: removes the folders
// between the category's own folder (which stays) and the file that are
// left empty, innermost first, flushing the folder above each. A folder
// that still holds something ends it. A tidy-up, never a failure: a folder
// that cannot be removed is left and logged.
void remove_emptied_folders(const std::filesystem::path& root, std::string_view relative);

// The folders below `root` on the way to the file at `relative` that do not
// exist now (relative, '/'-separated, outermost first): those that writing
// the file would make. Each one is added to `made` unless it is there.
void note_missing_folders(const std::filesystem::path& root, std::string_view relative,
                          std::vector<std::string>& made);

// Removes the folders of `made` (as note_missing_folders lists them) that
// are empty, innermost first: the folders a step made, and no other. Only a
// folder in which a settings file can lie is touched. A tidy-up, never a
// failure: a folder that cannot be removed is left and logged.
void remove_made_folders(const std::filesystem::path& root, const std::vector<std::string>& made);

// Whether a regular file (links followed) is at the path.
bool holds_regular_file(const std::filesystem::path& path);

}  // namespace orvel::engine
