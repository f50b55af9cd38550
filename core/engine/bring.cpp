#include "core/engine/bring.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "core/api/lines.hpp"
#include "core/changes/parts.hpp"
#include "core/client/category.hpp"
#include "core/client/options.hpp"
#include "core/client/options_merge.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/client_write.hpp"
#include "core/engine/scan_line.hpp"
#include "core/engine/shots_state.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/undo.hpp"
#include "core/engine/undo_entries.hpp"
#include "platform/file_layer.hpp"
#include "platform/file_read.hpp"

namespace orvel::engine {

using client::Category;
using client::CoreError;
using client::Entry;
using client::Journal;

namespace {

// The options file the client holds now, as the base of the incoming merge;
// one that is not there (or is absurdly large) counts as absent. One that
// the disk fails to read stops the step: taken for absent, the merge would
// drop this computer's own window and cookie settings.
constexpr std::size_t kOptionsReadCap = 64 * 1024 * 1024;

// A file list from the server names client files only, each by a digest in
// its one valid form; the first that does not is refused by its path before
// anything is fetched or written.
std::expected<void, CoreError> check_listed(const std::string& path, const std::string& sha256,
                                            std::optional<Category> only = std::nullopt) {
  auto resolved = client_path("/", path);
  if (!resolved || (only && client::category_of(path) != only))
    return std::unexpected(CoreError::outside_client(path));
  if (!client::is_sha256_hex(sha256)) return std::unexpected(CoreError::mismatch(path));
  return {};
}

// The compare digest that the next scan finds for the options file that
// the bring left in the client folder (`brought`, as written or as it
// already stood). The incoming merge writes the sections in byte order and
// keeps this computer's own ones, so the file seldom has the version's
// bytes; keeping the version's digest would make the next run save a
// version the player never changed.
std::optional<std::string> brought_options_compare(
    const LineContext& context, std::string_view brought,
    const std::optional<std::string>& version_bytes) {
  auto local = client::normalise_options(brought);
  if (!local) return std::nullopt;
  if (!merges_options(context.parts)) return std::move(local->compare);
  auto merged = merge_line_options(
      context.parts, local->content,
      version_bytes ? std::optional<std::string_view>(*version_bytes) : std::nullopt);
  if (!merged) return std::nullopt;
  auto compare = client::options_hash(*merged);
  return compare ? std::optional(std::move(*compare)) : std::nullopt;
}

}  // namespace

FilePlan plan_files(std::span<const Entry> targets, std::span<const Category> categories,
                    std::span<const client::ScannedFile> local) {
  auto chosen = [&](Category c) {
    return std::find(categories.begin(), categories.end(), c) != categories.end();
  };
  std::unordered_map<std::string_view, const Entry*> by_path;
  for (const auto& file : local) by_path[file.entry.path] = &file.entry;

  FilePlan plan;
  std::set<std::string_view> target_paths;
  for (const auto& target : targets) {
    target_paths.insert(target.path);
    if (!chosen(target.category)) continue;
    auto found = by_path.find(target.path);
    if (found != by_path.end()) {
      const Entry& here = *found->second;
      const bool unchanged = here.sha256 == target.sha256 ||
                             (here.compare && target.compare && *here.compare == *target.compare);
      if (unchanged) continue;
    }
    plan.writes.push_back(target);
  }
  for (const auto& file : local) {
    const Entry& here = file.entry;
    if (!chosen(here.category) || here.category == Category::Screenshots) continue;
    if (!target_paths.contains(here.path)) plan.deletes.push_back(here.path);
  }
  return plan;
}

std::expected<Journal, CoreError> apply_incoming(
    const std::filesystem::path& client_dir, const FilePlan& plan,
    const std::filesystem::path& entry, const ClientProbe& client_running, const Download& download,
    const WrittenSink& written, const platform::Clock& clock,
    std::optional<std::string>* options_written) {
  if (client_running()) return std::unexpected(CoreError::client_running());
  const auto incoming = entry / std::string(kIncomingFolder);

  // Every path and digest is checked before the first download, so a bad
  // one leaves nothing behind at all.
  std::vector<std::filesystem::path> targets, staged, removals;
  for (const auto& write : plan.writes) {
    auto target = client_path(client_dir, write.path);
    if (!target) return std::unexpected(std::move(target.error()));
    auto stage = client_path(incoming, write.path);
    if (!stage) return std::unexpected(std::move(stage.error()));
    if (!client::is_sha256_hex(write.sha256))
      return std::unexpected(CoreError::mismatch(write.path));
    targets.push_back(std::move(*target));
    staged.push_back(std::move(*stage));
  }
  for (const auto& path : plan.deletes) {
    auto target = client_path(client_dir, path);
    if (!target) return std::unexpected(std::move(target.error()));
    removals.push_back(std::move(*target));
  }

  // Until the journal exists the client folder is untouched and the entry
  // is of no use: a failure removes it with its staged downloads.
  auto abandon = [&](CoreError error) -> std::expected<Journal, CoreError> {
    (void)platform::remove_tree(entry);
    return std::unexpected(std::move(error));
  };

  // The digests of what the step writes and of what it replaces: recovery
  // tells the step's own files by them from what someone writes later.
  Journal journal;
  journal.root = client_dir;
  journal.at = unix_seconds(clock);

  const changes::PartSet parts = plan.parts;
  const client::KeyFilter filter = [parts](std::string_view key) {
    return changes::part_key_filter(parts, key);
  };
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    const Entry& write = plan.writes[i];
    auto content = download(write);
    if (!content) return abandon(std::move(content.error()));
    if (client::sha256_hex(*content) != write.sha256)
      return abandon(CoreError::mismatch(write.path));
    if (write.category == Category::Options) {
      std::optional<std::string> here;
      if (auto read = platform::read_file(targets[i], kOptionsReadCap))
        here = std::move(*read);
      else if (!platform::is_no_file(read.error()) && read.error() != std::errc::file_too_large)
        return abandon(CoreError::io(targets[i], read.error()));
      auto merged = client::merge_incoming_options(*content, here, filter);
      if (!merged) return abandon(std::move(merged.error()));
      *content = std::move(*merged);
      if (options_written) *options_written = *content;
    }
    if (auto staged_now = write_file_durable(staged[i], *content); !staged_now)
      return abandon(std::move(staged_now.error()));
    journal.after.insert_or_assign(write.path, client::sha256_hex(*content));
  }

  for (const auto& write : plan.writes) {
    auto existed = take_copy(client_dir, entry, write.path);
    if (!existed) return abandon(std::move(existed.error()));
    (*existed ? journal.replaced : journal.created).push_back(write.path);
    if (*existed)
      journal.before.insert_or_assign(write.path, std::move(**existed));
    else
      note_missing_folders(client_dir, write.path, journal.made_folders);
  }
  std::vector<std::filesystem::path> doomed;
  for (std::size_t i = 0; i < plan.deletes.size(); ++i) {
    if (!holds_regular_file(removals[i])) continue;
    auto copied = take_copy(client_dir, entry, plan.deletes[i]);
    if (!copied) return abandon(std::move(copied.error()));
    if (!*copied) continue;  // gone meanwhile: nothing to remove
    journal.deleted.push_back(plan.deletes[i]);
    journal.before.insert_or_assign(plan.deletes[i], std::move(**copied));
    doomed.push_back(removals[i]);
  }
  // A step that changes nothing keeps no entry: it would push a real one
  // out of the kept five and make the next undo do nothing.
  if (journal.created.empty() && journal.replaced.empty() && journal.deleted.empty()) {
    (void)platform::remove_tree(entry);
    return journal;
  }
  if (auto committed = commit_journal(entry, journal, client_running); !committed)
    return std::unexpected(std::move(committed.error()));

  // From here on a failure would leave the folder half old and half new:
  // put it back from the copies at once and answer the failure.
  auto undo_now = [&](CoreError error) -> std::expected<Journal, CoreError> {
    (void)roll_back(entry, journal, written);
    return std::unexpected(std::move(error));
  };
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    if (auto put = write_file_durable(targets[i], FileContent{staged[i]}); !put)
      return undo_now(std::move(put.error()));
    tell_written(written, plan.writes[i].path);
  }
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    if (auto removed = remove_file_durable(doomed[i]); !removed)
      return undo_now(std::move(removed.error()));
    tell_written(written, journal.deleted[i]);
  }
  // A character whose last file went leaves no empty folder behind.
  for (const auto& path : journal.deleted) {
    remove_emptied_folders(client_dir, path);
    tell_written(written, path);
  }
  if (auto finished = finish_step(entry); !finished) return undo_now(std::move(finished.error()));
  return journal;
}

EngineResult<Journal> bring_version(const LineContext& context, const api::Version& version,
                                    bool with_shots) {
  if (auto recovered = recover_channel(context); !recovered)
    return fail(std::move(recovered.error()));
  // Files of no category are left out of the targets; every other one must
  // be verifiable before anything is fetched.
  for (const auto& file : version.file_list)
    if (client::category_of(file.path))
      if (auto checked = check_listed(file.path, file.sha256); !checked)
        return fail(std::move(checked.error()));
  if (auto checked = check_version_files(version); !checked)
    return fail(std::move(checked.error()));

  const bool shots = with_shots && context.parts.contains(changes::Part::Screenshots);
  std::vector<Entry> targets = version_entries(version);
  std::vector<Category> categories = chosen_categories(context.parts);
  std::vector<Entry> shot_targets;
  if (shots) {
    auto listed = api::get_line_shots(*context.api, context.install.channel);
    if (!listed) return fail(std::move(listed.error()));
    for (const auto& file : *listed) {
      // Only screenshots: the list must not carry files into other folders.
      if (auto checked = check_listed(file.path, file.sha256, Category::Screenshots); !checked)
        return fail(std::move(checked.error()));
      shot_targets.push_back(Entry{Category::Screenshots, file});
    }
    targets.insert(targets.end(), shot_targets.begin(), shot_targets.end());
    categories.push_back(Category::Screenshots);
  }

  client::HashCache cache;
  auto scanned = client::scan_client(context.install.dir, categories, cache);
  if (!scanned) return fail(std::move(scanned.error()));
  FilePlan plan = plan_files(targets, categories, *scanned);
  plan.parts = context.parts;

  const platform::Clock& clock = context.clock ? *context.clock : platform::system_clock();
  const auto undo = undo_folder_of(channel_dir(context));
  const auto entry = new_undo_dir(undo, clock);

  // The version's own options file, verified, becomes options.json: keep
  // the bytes of its download rather than fetching them again.
  const std::vector<Entry> entries = version_entries(version);
  const Entry* options_entry = client::first_options(entries);
  std::optional<std::string> options_bytes;
  Download download = [&](const Entry& e) -> std::expected<std::string, CoreError> {
    auto bytes = api::get_blob(*context.api, e.sha256);
    // A content that is not the version's fails the step as the check of
    // its path does; a lost exchange says what happened to it.
    if (!bytes)
      return std::unexpected(std::holds_alternative<api::NotTheContent>(bytes.error())
                                 ? CoreError::mismatch(e.path)
                                 : CoreError::message(api::addressed_error_text(bytes.error())));
    if (options_entry && e.path == options_entry->path && e.sha256 == options_entry->sha256)
      options_bytes = *bytes;
    return std::move(*bytes);
  };
  std::optional<std::string> options_written;
  auto journal = apply_incoming(context.install.dir, plan, entry, context.client_probe, download,
                                context.written, clock, &options_written);
  if (!journal) return fail(std::move(journal.error()));
  prune_undo(undo);

  if (options_entry && !options_bytes) {
    auto fetched = fetch_options_file(*context.api, version.file_list);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    options_bytes = std::move(*fetched);
  }
  // The options file left as it stood when the plan found it unchanged.
  if (!options_written && options_entry &&
      changes::category_chosen(context.parts, Category::Options)) {
    auto here = std::find_if(scanned->begin(), scanned->end(), [&](const client::ScannedFile& f) {
      return f.entry.path == options_entry->path;
    });
    if (here != scanned->end())
      if (auto bytes = client::read_source(*here)) options_written = std::move(*bytes);
  }
  std::vector<Entry> synced_files = entries;
  if (options_entry && options_written)
    if (auto compare = brought_options_compare(context, *options_written, options_bytes))
      synced_files[static_cast<std::size_t>(options_entry - entries.data())].compare =
          std::move(*compare);
  if (auto written = write_synced(context, version.id, synced_files, options_bytes); !written)
    return fail(std::move(written.error()));

  if (shots) {
    // The upload pass then takes the brought screenshots as already stored.
    auto read = read_shots_state(context);
    if (!read) return std::unexpected(std::move(read.error()));
    std::set<std::string> marked;
    for (const auto& shot : shot_targets) {
      read->states[shot.path] = client::ShotState{0, 0, shot.sha256, true, std::nullopt};
      marked.insert(shot.path);
    }
    if (auto written =
            store_shot_states(shots_file(context), read->states, marked, read->generation);
        !written)
      return fail(std::move(written.error()));
  }
  return std::move(*journal);
}

}  // namespace orvel::engine
