#include "core/client/scan.hpp"

#include <algorithm>
#include <array>
#include <functional>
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

// A file's digest with the number of bytes it covers.
struct Hashed {
  std::string sha256;
  std::uint64_t size = 0;
};

std::expected<Hashed, std::error_code> hash_file(const std::filesystem::path& full,
                                                 std::vector<char>& buffer) {
  Sha256 hash;
  std::uint64_t size = 0;
  auto done = platform::read_file_chunks(full, buffer, [&](std::string_view chunk) {
    hash.update(chunk);
    size += chunk.size();
  });
  if (!done) return std::unexpected(done.error());
  auto digest = hash.finish();
  if (!digest) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  return Hashed{to_hex(*digest), size};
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

// A file the walk found, before its record is looked at.
struct Walked {
  Category category;
  std::string relative;
  std::string full;
  platform::FileStat stat;
};

// The cache's records of the scanned categories, against the walked files
// in path order: each record is met once, reused or replaced where it
// stands, and those of files no longer there are dropped on the way.
class CacheMerge {
 public:
  template <class Chosen>
  CacheMerge(HashCache& cache, const Chosen& chosen)
      : cache_(cache), next_(cache.begin()), scanned_(chosen) {}

  // The record of `relative` (walked in ascending order), or end().
  HashCache::iterator find(const std::string& relative) {
    while (next_ != cache_.end() && next_->first < relative) drop_or_keep();
    return next_ != cache_.end() && next_->first == relative ? next_ : cache_.end();
  }
  // A new record, placed before the next one.
  void add(std::string relative, CachedDigest value) {
    cache_.emplace_hint(next_, std::move(relative), std::move(value));
  }
  // The record found last was taken: the merge goes past it.
  void taken() { ++next_; }
  // The records after the last walked file.
  void finish() {
    while (next_ != cache_.end()) drop_or_keep();
  }

 private:
  void drop_or_keep() {
    auto c = category_of(next_->first);
    if (c && scanned_(*c))
      next_ = cache_.erase(next_);
    else
      ++next_;
  }
  HashCache& cache_;
  HashCache::iterator next_;
  std::function<bool(Category)> scanned_;
};

std::expected<std::vector<ScannedFile>, CoreError> scan_with(
    const std::filesystem::path& client_dir, std::span<const Category> categories, HashCache& cache,
    const platform::Clock& clock, OptionsDigestCache* options_cache) {
  auto chosen = [&](Category c) {
    return std::find(categories.begin(), categories.end(), c) != categories.end();
  };

  // Taken before any file is seen: a file written during the scan is too
  // fresh for the cache to trust.
  const std::int64_t now = clock.unix_nanos();
  std::vector<ScannedFile> out;
  std::vector<Walked> walked;
  walked.reserve(cache.size());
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
      if (category == Category::Options) {
        auto scanned =
            scan_options(*relative, std::filesystem::path(f.full), *f.stat, clock, options_cache);
        if (!scanned) {
          failure = std::move(scanned.error());
          return;
        }
        out.push_back(std::move(*scanned));
        return;
      }
      walked.push_back(Walked{category, std::move(*relative), std::string(f.full), *f.stat});
    });
    if (failure) return std::unexpected(std::move(*failure));
  }

  // In path order, the files meet their records one after the other, as
  // the cache holds them.
  std::sort(walked.begin(), walked.end(),
            [](const Walked& a, const Walked& b) { return a.relative < b.relative; });
  CacheMerge records(cache, chosen);
  std::vector<char> buffer(kHashChunk);
  const std::size_t options_files = out.size();
  out.reserve(options_files + walked.size());
  for (Walked& w : walked) {
    const std::uint64_t nanos = unix_nanos(w.stat);
    // Time 0 makes the next scan hash a file that was this fresh again.
    const bool racy = now < 0 || nanos + kRacyWindowNanos > static_cast<std::uint64_t>(now);
    auto record = records.find(w.relative);
    std::string digest;
    std::uint64_t size = w.stat.size;
    if (record != cache.end() && nanos != 0 && record->second.size == w.stat.size &&
        record->second.modified == nanos) {
      digest = record->second.sha256;
      if (racy) record->second.modified = 0;
      records.taken();
    } else {
      const std::filesystem::path full(w.full);
      auto computed = hash_file(full, buffer);
      // No longer a regular file since the walk saw it (a FIFO put in its
      // place): left out, like what the walk cannot use, and so is its record.
      if (!computed && computed.error() == std::errc::invalid_argument) continue;
      if (!computed) return std::unexpected(CoreError::io(full, computed.error()));
      digest = std::move(computed->sha256);
      // The entry tells the size of the bytes its digest is of. A file that
      // changed since the walk saw it is not trusted next time.
      const bool changed = computed->size != w.stat.size;
      size = computed->size;
      CachedDigest value{w.stat.size, racy || changed ? 0 : nanos, digest};
      if (record != cache.end()) {
        record->second = std::move(value);
        records.taken();
      } else {
        records.add(w.relative, std::move(value));
      }
    }
    ScannedFile file;
    file.entry = Entry{w.category,        std::move(w.relative), size,
                       std::move(digest), unix_seconds(w.stat),  std::nullopt};
    file.source = PathSource{std::move(w.full)};
    out.push_back(std::move(file));
  }
  records.finish();

  // The options file (at most one, scanned first) goes to its place.
  auto by_path = [](const ScannedFile& a, const ScannedFile& b) {
    return a.entry.path < b.entry.path;
  };
  std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(options_files),
                     out.end(), by_path);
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
    const std::filesystem::path full(p->full);
    auto bytes = platform::read_file(full);
    if (!bytes) return std::unexpected(CoreError::io(full, bytes.error()));
    return std::move(*bytes);
  }
  if (const auto* b = std::get_if<BytesSource>(&source)) return b->bytes;
  return std::unexpected(CoreError::message("o arquivo não está neste computador"));
}

}  // namespace orvel::client
