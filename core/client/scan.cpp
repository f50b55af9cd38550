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

// Whether a walked file belongs to `category` and is not one of our own
// temporary files; `relative` is left holding its relative path. Written
// into the caller's text, so that a walk of many files makes no text per
// file it only looks at.
bool member_path(Category category, std::string_view below_root, std::string& relative) {
  if (!text::is_valid_utf8(below_root)) return false;
  relative.assign(category_root(category));
  relative += '/';
  relative += below_root;
  return category_of(relative) == category && !is_temp_file_name(file_name_of(relative));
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
    const platform::Clock& clock, OptionsDigestCache* options_cache, bool* cache_changed);

}  // namespace

std::vector<LocalFile> list_client_files(const std::filesystem::path& client_dir,
                                         Category category) {
  std::vector<LocalFile> out;
  std::string relative;
  platform::walk_files(client_dir / category_root(category), kWalkDepth,
                       [&](const platform::WalkFile& f) {
                         if (!f.stat || !member_path(category, f.relative, relative)) return;
                         out.push_back(LocalFile{relative, f.stat->size, unix_seconds(*f.stat)});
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
  return scan_with(client_dir, categories, cache, clock, nullptr, nullptr);
}

std::expected<std::vector<ScannedFile>, CoreError> scan_client(
    const std::filesystem::path& client_dir, std::span<const Category> categories, HashCache& cache,
    const platform::Clock& clock, OptionsDigestCache& options) {
  return scan_with(client_dir, categories, cache, clock, &options, nullptr);
}

std::expected<std::vector<ScannedFile>, CoreError> scan_client(
    const std::filesystem::path& client_dir, std::span<const Category> categories, HashCache& cache,
    const platform::Clock& clock, OptionsDigestCache& options, bool& cache_changed) {
  cache_changed = false;
  return scan_with(client_dir, categories, cache, clock, &options, &cache_changed);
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

// The files one category's walk found, before their records are looked
// at. Their paths below the root stand back to back in one text, so that a
// walk of many files makes no text per file, and the sort moves small
// records that mostly decide by one number.
class CategoryWalk {
 public:
  struct File {
    // The eight bytes of the path after the part every path of the walk
    // shares, big-endian and zero-padded: as names hold no NUL, their
    // order is the paths' wherever they differ.
    std::uint64_t head = 0;
    std::size_t offset = 0;  // of the path below the root in `names_`
    std::uint32_t length = 0;
    std::uint32_t index = 0;  // of its metadata in `stats_`
  };

  explicit CategoryWalk(Category of) : category(of) {}

  void add(std::string_view below, const platform::FileStat& stat) {
    files_.push_back({0, names_.size(), static_cast<std::uint32_t>(below.size()),
                      static_cast<std::uint32_t>(stats_.size())});
    names_ += below;
    stats_.push_back(stat);
  }
  std::string_view below(const File& f) const { return {names_.data() + f.offset, f.length}; }
  const platform::FileStat& stat(const File& f) const { return stats_[f.index]; }

  // Puts the files in the byte order of their paths.
  void sort() {
    if (files_.empty()) return;
    const std::string_view first = below(files_[0]);
    std::size_t shared = first.size();
    for (const File& f : files_) {
      const std::string_view name = below(f).substr(0, shared);
      shared = static_cast<std::size_t>(
          std::mismatch(name.begin(), name.end(), first.begin()).first - name.begin());
    }
    for (File& f : files_) {
      const std::string_view name = below(f);
      for (std::size_t i = 0; i < 8; ++i)
        f.head = f.head << 8 |
                 (shared + i < name.size() ? static_cast<unsigned char>(name[shared + i]) : 0u);
    }
    const std::size_t past_head = shared + 8;
    std::sort(files_.begin(), files_.end(), [&](const File& a, const File& b) {
      if (a.head != b.head) return a.head < b.head;
      const std::string_view x = below(a), y = below(b);
      return x.substr(std::min(past_head, x.size())) < y.substr(std::min(past_head, y.size()));
    });
  }

  const std::vector<File>& files() const { return files_; }

  Category category;
  std::string root;  // the walked folder as the walk spells it

 private:
  std::string names_;
  std::vector<File> files_;
  std::vector<platform::FileStat> stats_;
};

// The cache's records of the scanned categories, against the walked files
// in path order: each record is met once, reused or replaced where it
// stands, and those of files no longer there are dropped on the way.
class CacheMerge {
 public:
  // `changed` is set as soon as any record is added, replaced, dropped or
  // no longer trusted: a scan that fails later has changed it all the same.
  template <class Chosen>
  CacheMerge(HashCache& cache, const Chosen& chosen, bool& changed)
      : cache_(cache), next_(cache.begin()), scanned_(chosen), changed_(changed) {}

  // The record of `relative` (walked in ascending order), or end().
  HashCache::iterator find(std::string_view relative) {
    while (next_ != cache_.end() && next_->first < relative) drop_or_keep();
    return next_ != cache_.end() && next_->first == relative ? next_ : cache_.end();
  }
  // A new record, placed before the next one.
  void add(std::string relative, CachedDigest value) {
    cache_.emplace_hint(next_, std::move(relative), std::move(value));
    changed_ = true;
  }
  // The record found last stays, trusted again next time or not.
  void keep(bool trusted) {
    if (!trusted && next_->second.modified != 0) {
      next_->second.modified = 0;
      changed_ = true;
    }
    ++next_;
  }
  // The record found last is replaced.
  void replace(CachedDigest value) {
    CachedDigest& old = next_->second;
    if (old.size != value.size || old.modified != value.modified || old.sha256 != value.sha256) {
      old = std::move(value);
      changed_ = true;
    }
    ++next_;
  }
  // The records after the last walked file.
  void finish() {
    while (next_ != cache_.end()) drop_or_keep();
  }

 private:
  void drop_or_keep() {
    auto c = category_of(next_->first);
    if (c && scanned_(*c)) {
      next_ = cache_.erase(next_);
      changed_ = true;
    } else {
      ++next_;
    }
  }
  HashCache& cache_;
  HashCache::iterator next_;
  std::function<bool(Category)> scanned_;
  bool& changed_;
};

std::expected<std::vector<ScannedFile>, CoreError> scan_with(
    const std::filesystem::path& client_dir, std::span<const Category> categories, HashCache& cache,
    const platform::Clock& clock, OptionsDigestCache* options_cache, bool* cache_changed) {
  auto chosen = [&](Category c) {
    return std::find(categories.begin(), categories.end(), c) != categories.end();
  };

  // Taken before any file is seen: a file written during the scan is too
  // fresh for the cache to trust.
  const std::int64_t now = clock.unix_nanos();
  std::vector<ScannedFile> out;
  std::vector<CategoryWalk> walks;
  std::optional<CoreError> failure;
  std::string relative;

  for (Category category : kAllCategories) {
    if (!chosen(category)) continue;
    auto root = client_dir / category_root(category);
    if (!is_folder(root)) continue;
    CategoryWalk& walk = walks.emplace_back(category);
    platform::walk_files(root, kWalkDepth, [&](const platform::WalkFile& f) {
      if (failure || !member_path(category, f.relative, relative)) return;
      if (!f.stat) {
        failure = CoreError::message(relative + ": " + f.stat.error().message());
        return;
      }
      if (category == Category::Options) {
        auto scanned =
            scan_options(relative, std::filesystem::path(f.full), *f.stat, clock, options_cache);
        if (!scanned) {
          failure = std::move(scanned.error());
          return;
        }
        out.push_back(std::move(*scanned));
        return;
      }
      if (walk.files().empty())
        walk.root.assign(f.full.substr(0, f.full.size() - f.relative.size() - 1));
      walk.add(f.relative, *f.stat);
    });
    if (failure) return std::unexpected(std::move(*failure));
  }

  // In path order, the files meet their records one after the other, as
  // the cache holds them. No root is a prefix of another, so the roots'
  // order and each category's own give the order of the whole paths.
  std::sort(walks.begin(), walks.end(), [](const CategoryWalk& a, const CategoryWalk& b) {
    return category_root(a.category) < category_root(b.category);
  });
  std::size_t total = 0;
  for (CategoryWalk& walk : walks) {
    walk.sort();
    total += walk.files().size();
  }
  bool changed_here = false;
  CacheMerge records(cache, chosen, cache_changed ? *cache_changed : changed_here);
  std::vector<char> buffer(kHashChunk);
  const std::size_t options_files = out.size();
  out.reserve(options_files + total);
  for (const CategoryWalk& walk : walks) {
    if (walk.files().empty()) continue;
    // The walk's root ends in the category's own folder.
    const auto folder = std::make_shared<const std::string>(
        walk.root.substr(0, walk.root.size() - category_root(walk.category).size()));
    for (const CategoryWalk::File& w : walk.files()) {
      const std::string_view below = walk.below(w);
      const platform::FileStat& stat = walk.stat(w);
      relative.assign(category_root(walk.category));
      relative += '/';
      relative += below;
      const std::uint64_t nanos = unix_nanos(stat);
      // Time 0 makes the next scan hash a file that was this fresh again.
      const bool racy = now < 0 || nanos + kRacyWindowNanos > static_cast<std::uint64_t>(now);
      auto record = records.find(relative);
      std::string digest;
      std::uint64_t size = stat.size;
      if (record != cache.end() && nanos != 0 && record->second.size == stat.size &&
          record->second.modified == nanos) {
        digest = record->second.sha256;
        records.keep(!racy);
      } else {
        std::string full = walk.root;
        full += '/';
        full += below;
        const std::filesystem::path path(std::move(full));
        auto computed = hash_file(path, buffer);
        // No longer a regular file since the walk saw it (a FIFO put in its
        // place): left out, like what the walk cannot use, and so is its record.
        if (!computed && computed.error() == std::errc::invalid_argument) continue;
        if (!computed) return std::unexpected(CoreError::io(path, computed.error()));
        digest = std::move(computed->sha256);
        // The entry tells the size of the bytes its digest is of. A file that
        // changed since the walk saw it is not trusted next time.
        const bool changed = computed->size != stat.size;
        size = computed->size;
        CachedDigest value{stat.size, racy || changed ? 0 : nanos, digest};
        if (record != cache.end())
          records.replace(std::move(value));
        else
          records.add(relative, std::move(value));
      }
      ScannedFile& file = out.emplace_back();
      file.entry.category = walk.category;
      file.entry.path = relative;
      file.entry.size = size;
      file.entry.sha256 = std::move(digest);
      file.entry.modified = unix_seconds(stat);
      file.source.emplace<PathSource>(folder);
    }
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

std::string source_path(const ScannedFile& file) {
  const auto* p = std::get_if<PathSource>(&file.source);
  if (!p || !p->folder) return file.entry.path;
  return *p->folder + file.entry.path;
}

std::expected<std::string, CoreError> read_source(const ScannedFile& file) {
  const FileSource& source = file.source;
  if (const auto* o = std::get_if<OptionsSource>(&source)) {
    auto raw = read_options_file(o->full);
    if (!raw) return std::unexpected(std::move(raw.error()));
    auto options = normalise_options(*raw);
    if (!options) return std::unexpected(std::move(options.error()));
    if (sha256_hex(options->content) != o->sha256)
      return std::unexpected(CoreError::mismatch(o->relative));
    return std::move(options->content);
  }
  if (std::holds_alternative<PathSource>(source)) {
    const std::filesystem::path full(source_path(file));
    auto bytes = platform::read_file(full);
    if (!bytes) return std::unexpected(CoreError::io(full, bytes.error()));
    return std::move(*bytes);
  }
  if (const auto* b = std::get_if<BytesSource>(&source)) return b->bytes;
  return std::unexpected(CoreError::message("o arquivo não está neste computador"));
}

}  // namespace orvel::client
