#include "core/client/scan.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include "core/client/options.hpp"
#include "core/client/sha256.hpp"
#include "core/text/text.hpp"
#include "platform/file_read.hpp"
#include "platform/file_stat.hpp"

namespace orvel::client {
namespace {

// The deepest files that belong to a category lie two levels below a root;
// one more level keeps the walk bounded without missing any.
constexpr int kWalkDepth = 3;
constexpr std::size_t kHashChunk = 64 * 1024;
// A file written again within the same timestamp tick keeps its size and
// time; trusting the cache for a file this fresh could hide that for good.
constexpr std::uint64_t kRacyWindowNanos = 2'000'000'000;

std::int64_t unix_seconds(const platform::FileStat& st) {
  return st.mtime_sec > 0 ? st.mtime_sec : 0;
}

std::uint64_t unix_nanos(const platform::FileStat& st) {
  if (st.mtime_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.mtime_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(st.mtime_nsec);
}

std::string_view file_name_of(std::string_view relative) {
  auto slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

// The relative path of a walked file, when it is valid text, belongs to
// `category` and is not one of our own temporary files.
std::optional<std::string> member_path(Category category, std::string_view below_root) {
  if (!text::is_valid_utf8(below_root)) return std::nullopt;
  std::string relative(category_root(category));
  relative += '/';
  relative += below_root;
  if (category_of(relative) != category || is_temp_file_name(file_name_of(relative)))
    return std::nullopt;
  return relative;
}

bool is_folder(const std::filesystem::path& path) {
  auto st = platform::stat_path(path);
  return st && st->is_dir;
}

std::expected<std::string, std::error_code> hash_file(const std::filesystem::path& full,
                                                      std::vector<char>& buffer) {
  Sha256 hash;
  auto done =
      platform::read_file_chunks(full, buffer, [&](std::string_view chunk) { hash.update(chunk); });
  if (!done) return std::unexpected(done.error());
  auto digest = hash.finish();
  if (!digest) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  return to_hex(*digest);
}

std::expected<ScannedFile, CoreError> scan_options(const std::string& relative,
                                                   const std::filesystem::path& full,
                                                   const platform::FileStat& st,
                                                   const platform::Clock& clock,
                                                   OptionsDigestCache* cache) {
  const std::uint64_t nanos = unix_nanos(st);
  if (cache && nanos != 0) {
    if (auto kept = cache->find(full, st.size, nanos)) {
      ScannedFile out;
      out.entry = Entry{Category::Options, relative,         kept->size,
                        kept->sha256,      unix_seconds(st), kept->compare};
      out.source = OptionsSource{full, relative, std::move(kept->sha256)};
      return out;
    }
  }
  auto raw = read_options_file(full);
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto options = normalise_options(*raw);
  if (!options) return std::unexpected(std::move(options.error()));
  ScannedFile out;
  out.entry = Entry{Category::Options,       relative,
                    options->content.size(), sha256_hex(options->content),
                    unix_seconds(st),        std::move(options->compare)};
  const std::int64_t now = clock.unix_nanos();
  const bool racy = now < 0 || nanos + kRacyWindowNanos > static_cast<std::uint64_t>(now);
  if (cache && nanos != 0 && !racy)
    cache->keep(full, {st.size, nanos, out.entry.size, out.entry.sha256, *out.entry.compare});
  out.source = BytesSource{std::move(options->content)};
  return out;
}

std::expected<std::vector<ScannedFile>, CoreError> scan_with(
    const std::filesystem::path& client_dir, std::span<const Category> categories, HashCache& cache,
    const platform::Clock& clock, OptionsDigestCache* options_cache);

}  // namespace

std::vector<LocalFile> list_client_files(const std::filesystem::path& client_dir,
                                         Category category) {
  std::vector<LocalFile> out;
  platform::walk_files(
      client_dir / category_root(category), kWalkDepth, [&](const platform::WalkFile& f) {
        if (!f.stat) return;
        auto relative = member_path(category, f.relative);
        if (!relative) return;
        out.push_back(LocalFile{std::move(*relative), f.stat->size, unix_seconds(*f.stat)});
      });
  std::sort(out.begin(), out.end(), [](const LocalFile& a, const LocalFile& b) {
    return std::tie(a.path, a.size, a.modified) < std::tie(b.path, b.size, b.modified);
  });
  return out;
}

std::expected<std::vector<ScannedFile>, CoreError> scan_client(
    const std::filesystem::path& client_dir, std::span<const Category> categories,
    HashCache& cache) {
  return scan_client(client_dir, categories, cache, platform::system_clock());
}

std::expected<std::vector<ScannedFile>, CoreError> scan_client(
    const std::filesystem::path& client_dir, std::span<const Category> categories, HashCache& cache,
    const platform::Clock& clock) {
  return scan_with(client_dir, categories, cache, clock, nullptr);
}

std::expected<std::vector<ScannedFile>, CoreError> scan_client(
    const std::filesystem::path& client_dir, std::span<const Category> categories, HashCache& cache,
    const platform::Clock& clock, OptionsDigestCache& options) {
  return scan_with(client_dir, categories, cache, clock, &options);
}

std::optional<OptionsDigestCache::Digests> OptionsDigestCache::find(
    const std::filesystem::path& full, std::uint64_t raw_size, std::uint64_t raw_modified) const {
  std::lock_guard lock(mutex_);
  auto it = digests_.find(full);
  if (it == digests_.end() || it->second.raw_size != raw_size ||
      it->second.raw_modified != raw_modified)
    return std::nullopt;
  return it->second;
}

void OptionsDigestCache::keep(const std::filesystem::path& full, Digests digests) {
  std::lock_guard lock(mutex_);
  digests_[full] = std::move(digests);
}

namespace {

std::expected<std::vector<ScannedFile>, CoreError> scan_with(
    const std::filesystem::path& client_dir, std::span<const Category> categories, HashCache& cache,
    const platform::Clock& clock, OptionsDigestCache* options_cache) {
  auto chosen = [&](Category c) {
    return std::find(categories.begin(), categories.end(), c) != categories.end();
  };

  // The records of the scanned categories leave the cache; each file found
  // takes its record back (reused or recomputed), so what is left behind is
  // dropped with the files that no longer exist.
  HashCache previous;
  for (auto it = cache.begin(); it != cache.end();) {
    auto c = category_of(it->first);
    if (c && chosen(*c))
      previous.insert(cache.extract(it++));
    else
      ++it;
  }

  std::vector<ScannedFile> out;
  std::vector<char> buffer(kHashChunk);
  std::optional<CoreError> failure;

  for (Category category : kAllCategories) {
    if (!chosen(category)) continue;
    auto root = client_dir / category_root(category);
    if (!is_folder(root)) continue;
    platform::walk_files(root, kWalkDepth, [&](const platform::WalkFile& f) {
      if (failure) return;
      auto relative = member_path(category, f.relative);
      if (!relative) return;
      if (!f.stat) {
        failure = CoreError::message(*relative + ": " + f.stat.error().message());
        return;
      }
      const auto& st = *f.stat;
      if (category == Category::Options) {
        auto scanned = scan_options(*relative, f.full, st, clock, options_cache);
        if (!scanned) {
          failure = std::move(scanned.error());
          return;
        }
        out.push_back(std::move(*scanned));
        return;
      }

      const std::uint64_t nanos = unix_nanos(st);
      const std::int64_t now = clock.unix_nanos();
      auto record = previous.extract(*relative);
      std::string digest;
      if (record && nanos != 0 && record.mapped().size == st.size &&
          record.mapped().modified == nanos) {
        digest = record.mapped().sha256;
      } else {
        auto computed = hash_file(f.full, buffer);
        // No longer a regular file since the walk saw it (a FIFO put in its
        // place): left out, like what the walk cannot use.
        if (!computed && computed.error() == std::errc::invalid_argument) return;
        if (!computed) {
          failure = CoreError::io(f.full, computed.error());
          return;
        }
        digest = std::move(*computed);
      }
      // Time 0 makes the next scan hash a file that was this fresh again.
      const bool racy = now < 0 || nanos + kRacyWindowNanos > static_cast<std::uint64_t>(now);
      CachedDigest value{st.size, racy ? 0 : nanos, digest};
      if (record) {
        record.mapped() = std::move(value);
        cache.insert(std::move(record));
      } else {
        cache.emplace(*relative, std::move(value));
      }

      ScannedFile file;
      file.entry = Entry{category,          std::move(*relative), st.size,
                         std::move(digest), unix_seconds(st),     std::nullopt};
      file.source = PathSource{f.full};
      out.push_back(std::move(file));
    });
    if (failure) return std::unexpected(std::move(*failure));
  }

  std::sort(out.begin(), out.end(),
            [](const ScannedFile& a, const ScannedFile& b) { return a.entry.path < b.entry.path; });
  return out;
}

}  // namespace

std::expected<std::string, CoreError> read_source(const FileSource& source) {
  if (const auto* o = std::get_if<OptionsSource>(&source)) {
    auto raw = read_options_file(o->full);
    if (!raw) return std::unexpected(std::move(raw.error()));
    auto options = normalise_options(*raw);
    if (!options) return std::unexpected(std::move(options.error()));
    if (sha256_hex(options->content) != o->sha256)
      return std::unexpected(CoreError::mismatch(o->relative));
    return std::move(options->content);
  }
  if (const auto* p = std::get_if<PathSource>(&source)) {
    auto bytes = platform::read_file(p->full);
    if (!bytes) return std::unexpected(CoreError::io(p->full, bytes.error()));
    return std::move(*bytes);
  }
  if (const auto* b = std::get_if<BytesSource>(&source)) return b->bytes;
  return std::unexpected(CoreError::message("o arquivo não está neste computador"));
}

}  // namespace orvel::client
