#include "core/engine/market_apply.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "core/api/market.hpp"
#include "core/client/options.hpp"
#include "core/client/options_keys.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/client_write.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/undo.hpp"
#include "core/engine/undo_entries.hpp"
#include "platform/file_layer.hpp"
#include "platform/file_read.hpp"

namespace orvel::engine {

using client::CoreError;
using client::ItemFile;
using client::Journal;

namespace {

CoreError too_large() {
  return CoreError::message("o item tem mais de " + std::to_string(kMarketMaxBytes >> 20) + " MiB");
}

std::expected<void, CoreError> check_bounds(std::size_t count, std::uint64_t bytes) {
  if (count > kMarketMaxFiles)
    return std::unexpected(
        CoreError::message("o item tem mais de " + std::to_string(kMarketMaxFiles) + " arquivos"));
  if (bytes > kMarketMaxBytes) return std::unexpected(too_large());
  return {};
}

std::expected<void, CoreError> check_path(std::string_view relative) {
  if (auto resolved = client_path("/", relative); !resolved)
    return std::unexpected(std::move(resolved.error()));
  return {};
}

// Adds without wrapping, so a hostile list of huge sizes cannot sum to little.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Downloads one file of an item to `staged`, hashing it on the way; more
// than `budget` bytes (what the item may still hold) end it. Answers the
// bytes received.
EngineResult<std::uint64_t> stage_download(const api::ApiClient& client,
                                           const api::MarketFile& file,
                                           const std::filesystem::path& staged,
                                           std::uint64_t budget) {
  if (!client::is_sha256_hex(file.sha256)) return fail(CoreError::mismatch(file.path));
  // Staged contents need no flush: a step cut short before its journal is
  // removed whole, and one cut short after it is put back from the copies.
  if (auto made = platform::make_dirs(staged.parent_path()); !made)
    return fail(CoreError::io(staged.parent_path(), made.error()));
  auto fd = platform::open_for_write(staged, O_CREAT | O_TRUNC);
  if (!fd) return fail(CoreError::io(staged, fd.error()));
  client::Sha256 hash;
  std::error_code write_error;
  std::uint64_t received = 0;
  bool over = false;
  // One file may be the whole item: the item's bound, not a version
  // download's, is the transfer's.
  auto got = api::get_market_blob_streamed(
      client, file.sha256, kMarketMaxBytes, [&](std::string_view piece) {
        received += piece.size();
        if (received > budget) {
          over = true;
          return false;
        }
        hash.update(piece);
        if (auto w = platform::write_all(fd->get(), piece); !w) {
          write_error = w.error();
          return false;
        }
        return true;
      });
  if (write_error) return fail(CoreError::io(staged, write_error));
  if (over) return fail(too_large());
  if (!got) return fail(std::move(got.error()), file.path);
  if (!fd->close())
    return fail(CoreError::io(staged, std::error_code(errno, std::generic_category())));
  auto digest = hash.finish();
  if (!digest || client::to_hex(*digest) != file.sha256)
    return fail(CoreError::mismatch(file.path));
  return *got;
}

// apply_pick and the writes, into the undo entry `entry` (which may hold
// the item's staged downloads).
std::expected<Journal, CoreError> apply_in_entry(const LineContext& context,
                                                 std::span<const ItemFile> files,
                                                 const client::ApplyOptions& how,
                                                 const std::filesystem::path& entry) {
  const auto& client_dir = context.install.dir;
  auto picked = client::apply_pick(client_dir, files, how);
  if (!picked) {
    (void)platform::remove_tree(entry);
    return std::unexpected(std::move(picked.error()));
  }
  const platform::Clock& clock = context.clock ? *context.clock : platform::system_clock();
  auto journal =
      apply_with_journal(client_dir, *picked, entry, context.client_probe, context.written, clock);
  if (!journal) return journal;
  prune_undo(entry.parent_path());
  return journal;
}

}  // namespace

std::expected<void, CoreError> check_market_list(std::span<const api::MarketFile> files) {
  std::uint64_t total = 0;
  for (const auto& file : files) total = saturating_add(total, file.size);
  if (auto bounded = check_bounds(files.size(), total); !bounded) return bounded;
  for (const auto& file : files)
    if (auto checked = check_path(file.path); !checked) return checked;
  return {};
}

std::expected<void, CoreError> check_market_files(std::span<const ItemFile> files) {
  std::uint64_t total = 0;
  for (const auto& file : files) total = saturating_add(total, file.content.size());
  if (auto bounded = check_bounds(files.size(), total); !bounded) return bounded;
  for (const auto& file : files)
    if (auto checked = check_path(file.path); !checked) return checked;
  return {};
}

EngineResult<Journal> apply_market_item(const LineContext& context,
                                        std::span<const api::MarketFile> files,
                                        const client::ApplyOptions& how) {
  if (auto recovered = recover_channel(context); !recovered)
    return fail(std::move(recovered.error()));
  if (auto checked = check_market_list(files); !checked) return fail(std::move(checked.error()));
  const platform::Clock& clock = context.clock ? *context.clock : platform::system_clock();
  const auto entry = new_undo_dir(undo_folder_of(channel_dir(context)), clock);
  const auto incoming = entry / std::string(kIncomingFolder);
  // Until the journal exists the client folder is untouched: a failure
  // takes the entry with its downloads away.
  auto abandon = [&](EngineError error) -> EngineResult<Journal> {
    (void)platform::remove_tree(entry);
    return std::unexpected(std::move(error));
  };
  std::vector<ItemFile> items;
  items.reserve(files.size());
  std::uint64_t received = 0;
  for (const auto& file : files) {
    auto staged = client_path(incoming, file.path);
    if (!staged) return abandon(std::move(staged.error()));
    auto got = stage_download(*context.api, file, *staged, kMarketMaxBytes - received);
    if (!got) return abandon(std::move(got.error()));
    received += *got;
    ItemFile item{file.path, {}, *staged};
    if (file.path == client::kOptionsPath) {
      // Merged into the local options file, so read: it is bounded as any
      // options file is.
      auto bytes = platform::read_file(*staged, client::kMaxOptionsBytes);
      if (!bytes) return abandon(CoreError::io(*staged, bytes.error()));
      item.content = std::move(*bytes);
      item.staged.clear();
    }
    items.push_back(std::move(item));
  }
  auto journal = apply_in_entry(context, items, how, entry);
  if (!journal) return fail(std::move(journal.error()));
  return std::move(*journal);
}

std::expected<Journal, CoreError> apply_with_journal(const std::filesystem::path& client_dir,
                                                     std::span<const ItemFile> picked,
                                                     const std::filesystem::path& entry,
                                                     const std::function<bool()>& client_running,
                                                     const WrittenSink& written,
                                                     const platform::Clock& clock) {
  if (client_running()) return std::unexpected(CoreError::client_running());
  Journal journal;
  journal.root = client_dir;
  journal.at = unix_seconds(clock);

  // Until the journal exists the client folder is untouched, and an entry
  // without one is of no use to undo: a failure removes it.
  auto abandon = [&](CoreError error) -> std::expected<Journal, CoreError> {
    (void)platform::remove_tree(entry);
    return std::unexpected(std::move(error));
  };
  std::vector<std::filesystem::path> targets;
  targets.reserve(picked.size());
  for (const auto& file : picked) {
    auto target = client_path(client_dir, file.path);
    if (!target) return abandon(std::move(target.error()));
    targets.push_back(std::move(*target));
  }
  for (const auto& file : picked) {
    auto existed = take_copy(client_dir, entry, file.path);
    if (!existed) return abandon(std::move(existed.error()));
    (*existed ? journal.replaced : journal.created).push_back(file.path);
    if (*existed)
      journal.before.insert_or_assign(file.path, std::move(**existed));
    else
      note_missing_folders(client_dir, file.path, journal.made_folders);
    // What the step writes there, by which recovery knows it from a later
    // write of someone else's.
    std::string after;
    if (file.staged.empty()) {
      after = client::sha256_hex(file.content);
    } else {
      auto digest = file_digest(file.staged);
      if (!digest) return abandon(std::move(digest.error()));
      if (!*digest)
        return abandon(
            CoreError::io(file.staged, std::make_error_code(std::errc::no_such_file_or_directory)));
      after = std::move(**digest);
    }
    journal.after.insert_or_assign(file.path, std::move(after));
  }
  if (auto committed = commit_journal(entry, journal, client_running); !committed)
    return std::unexpected(std::move(committed.error()));

  // A folder half old and half new is worse than either: a failure from
  // here on puts it back now. Should that fail too, the journal stays (with
  // the staged downloads, marking the step unfinished) and the next engine
  // operation finishes it.
  auto undo_now = [&](CoreError error) -> std::expected<Journal, CoreError> {
    (void)roll_back(entry, journal, written);
    return std::unexpected(std::move(error));
  };
  for (std::size_t i = 0; i < picked.size(); ++i) {
    const ItemFile& file = picked[i];
    const Content content = file.staged.empty() ? Content(std::string_view(file.content))
                                                : Content(FileContent{file.staged});
    if (auto put = write_file_durable(targets[i], content); !put)
      return undo_now(std::move(put.error()));
    tell_written(written, file.path);
  }
  if (auto finished = finish_step(entry); !finished) return undo_now(std::move(finished.error()));
  return journal;
}

}  // namespace orvel::engine
