#include "core/engine/market_apply.hpp"

#include <string>

#include "core/engine/client_write.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/undo.hpp"
#include "core/engine/undo_entries.hpp"
#include "platform/file_layer.hpp"

namespace orvel::engine {

using client::CoreError;
using client::ItemFile;
using client::Journal;

namespace {

std::expected<void, CoreError> check_bounds(std::size_t count, std::uint64_t bytes) {
  if (count > kMarketMaxFiles)
    return std::unexpected(
        CoreError::message("o item tem mais de " + std::to_string(kMarketMaxFiles) + " arquivos"));
  if (bytes > kMarketMaxBytes)
    return std::unexpected(
        CoreError::message("o item tem mais de " + std::to_string(kMarketMaxBytes >> 20) + " MiB"));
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

std::expected<Journal, CoreError> apply_market_files(const LineContext& context,
                                                     std::span<const ItemFile> files,
                                                     const client::ApplyOptions& how) {
  if (auto recovered = recover_channel(context); !recovered)
    return std::unexpected(std::move(recovered.error()));
  if (auto checked = check_market_files(files); !checked)
    return std::unexpected(std::move(checked.error()));
  const auto& client_dir = context.install.dir;
  auto picked = client::apply_pick(client_dir, files, how);
  if (!picked) return std::unexpected(std::move(picked.error()));
  const platform::Clock& clock = context.clock ? *context.clock : platform::system_clock();
  const auto undo = undo_folder_of(channel_dir(context));
  auto entry = new_undo_dir(undo, clock);
  auto journal = apply_with_journal(client_dir, *picked, entry, context.client_probe, clock);
  if (!journal) return journal;
  prune_undo(undo);
  return journal;
}

std::expected<Journal, CoreError> apply_with_journal(const std::filesystem::path& client_dir,
                                                     std::span<const ItemFile> picked,
                                                     const std::filesystem::path& entry,
                                                     const std::function<bool()>& client_running,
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
  }
  if (auto written = write_journal(entry, journal); !written)
    return abandon(std::move(written.error()));
  if (client_running()) {
    discard_entry(entry);
    return std::unexpected(CoreError::client_running());
  }

  for (std::size_t i = 0; i < picked.size(); ++i) {
    if (auto written = write_file_atomic(targets[i], picked[i].content); !written) {
      // A folder half old and half new is worse than either: put it back
      // now. Should that fail too, the journal stays and undo can finish.
      (void)roll_back(entry, journal);
      return std::unexpected(std::move(written.error()));
    }
  }
  return journal;
}

}  // namespace orvel::engine
