#include "core/json/parse.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace orvel::json {
namespace {

// Builds the value through nlohmann's SAX interface so that the nesting bound
// is checked before a level is entered and repeated keys follow our rule.
class Builder {
 public:
  explicit Builder(const ParseOptions& options) : options_(options) {}

  bool null() { return place(Value(nullptr)); }
  bool boolean(bool b) { return place(Value(b)); }
  bool number_integer(Value::number_integer_t n) {
    // Written without fraction or exponent and not negative: unsigned.
    if (n >= 0) return place(Value(static_cast<Value::number_unsigned_t>(n)));
    return place(Value(n));
  }
  bool number_unsigned(Value::number_unsigned_t n) { return place(Value(n)); }
  bool number_float(Value::number_float_t x, const std::string&) { return place(Value(x)); }
  bool string(std::string& s) { return place(Value(std::move(s))); }
  bool binary(Value::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at …" → "parse error at …"
    if (auto close = what.find("] ");
        what.starts_with("[json.exception.") && close != std::string::npos)
      what.erase(0, close + 2);
    return fail(what);
  }

  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // An open array is filled in place; an open object collects its members in
  // a movable list first, because the ordered map's const keys are copied
  // whenever its storage grows.
  struct Frame {
    Value* container;
    std::vector<std::pair<std::string, Value>> members;
  };

  // Below this many members a repeated key is looked for as each arrives;
  // a larger object is put right once, when it closes (see settle_repeats),
  // so the rule stays linear on objects with many keys.
  static constexpr std::size_t kSearchUpTo = 16;

  // The member already holding this key, if any, while the object is small.
  static Value* find_member(Frame& top, const std::string& key) {
    if (top.members.size() >= kSearchUpTo) return nullptr;
    for (auto& member : top.members)
      if (member.first == key) return &member.second;
    return nullptr;
  }

  // A repeated key keeps its first position and takes the latest value: the
  // members are ordered by key (and position among equal keys), and each run
  // of one key leaves its first member holding its last value.
  static void settle_repeats(std::vector<std::pair<std::string, Value>>& members) {
    if (members.size() <= kSearchUpTo) return;
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const int c = members[a].first.compare(members[b].first);
      return c < 0 || (c == 0 && a < b);
    });
    std::vector<bool> dropped;
    std::size_t run = 0;  // where the current key's run starts in `order`
    for (std::size_t i = 1; i < order.size(); ++i) {
      if (members[order[i]].first != members[order[run]].first) {
        run = i;
        continue;
      }
      if (dropped.empty()) dropped.assign(members.size(), false);
      members[order[run]].second = std::move(members[order[i]].second);
      dropped[order[i]] = true;
    }
    if (dropped.empty()) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (dropped[i]) continue;
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.resize(kept);
  }

  // Puts a value where the parser stands and answers its address.
  Value* put(Value v) {
    if (depth_ == 0) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& top = frames_[depth_ - 1];
    if (top.container->is_array()) {
      top.container->push_back(std::move(v));
      return &top.container->back();
    }
    if (!options_.keep_duplicates) {
      // A repeated key keeps its first position and takes the later value.
      if (Value* existing = find_member(top, key_)) {
        *existing = std::move(v);
        return existing;
      }
    }
    top.members.emplace_back(std::move(key_), std::move(v));
    return &top.members.back().second;
  }

  bool place(Value v) {
    put(std::move(v));
    return true;
  }

  bool open(Value container) {
    if (depth_ + 1 > options_.max_depth) return fail("recursion limit exceeded");
    Value* placed = put(std::move(container));
    if (depth_ == frames_.size()) frames_.emplace_back();
    frames_[depth_++].container = placed;
    return true;
  }

  bool close() {
    Frame& top = frames_[depth_ - 1];
    if (top.container->is_object()) {
      if (!options_.keep_duplicates) settle_repeats(top.members);
      Value::object_t::Container& members = *top.container->get_ptr<Value::object_t*>();
      members.reserve(top.members.size());
      for (auto& [key, value] : top.members) members.emplace_back(std::move(key), std::move(value));
      top.members.clear();
    }
    --depth_;
    return true;
  }

  const ParseOptions& options_;
  Value root_;
  // A deque never moves its frames as it grows: each frame's container
  // pointer leads into its parent frame's storage, which must stay put.
  // Frames past `depth_` are kept for the next object at their depth, whose
  // members then reuse the storage: a list of thousands of small objects
  // would otherwise grow a fresh member list for each.
  std::deque<Frame> frames_;
  std::size_t depth_ = 0;
  std::string key_;
  std::string error_;
};

}  // namespace

std::expected<Value, Error> parse(std::string_view bytes, const ParseOptions& options) {
  // nlohmann skips a UTF-8 byte-order mark silently; the program's files and
  // replies never carry one, so it is refused like any other stray text.
  if (bytes.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(Error{"byte-order mark before the JSON value"});
  // nlohmann reads a NUL as the end of input, so "{}\0junk" would pass; no
  // JSON text can hold one (inside a string it must be escaped).
  if (auto nul = bytes.find('\0'); nul != std::string_view::npos)
    return std::unexpected(Error{"NUL byte at offset " + std::to_string(nul)});
  Builder builder(options);
  bool ok = false;
  try {
    ok = Value::sax_parse(bytes.begin(), bytes.end(), &builder,
                          nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return std::unexpected(Error{e.what()});
  }
  if (!ok) {
    std::string message = builder.error();
    if (message.empty()) message = "invalid JSON";
    return std::unexpected(Error{std::move(message)});
  }
  return builder.take();
}

}  // namespace orvel::json
