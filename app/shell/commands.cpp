#include "app/shell/commands.hpp"

#include "core/json/access.hpp"

namespace orvel::shell {

namespace {

// The names bucketed by length once, so a match compares only names of the
// caller's length.
struct ByLength {
  static constexpr std::size_t kMax = 18;
  std::array<std::array<std::uint8_t, 66>, kMax + 1> index{};
  std::array<std::uint8_t, kMax + 1> count{};
  constexpr ByLength() {
    for (std::size_t i = 0; i < kCommandNames.size(); ++i) {
      const std::size_t n = kCommandNames[i].size();
      index[n][count[n]++] = static_cast<std::uint8_t>(i);
    }
  }
};
constexpr ByLength kByLength;

}  // namespace

std::optional<std::size_t> match_command(std::string_view name) {
  if (name.size() < 2 || name.size() > ByLength::kMax) return std::nullopt;
  const std::size_t n = name.size();
  for (std::size_t k = 0; k < kByLength.count[n]; ++k) {
    const std::size_t i = kByLength.index[n][k];
    if (kCommandNames[i] == name) return i;
  }
  return std::nullopt;
}

Answer Answer::failure(const UiFailure& f) {
  json::Value v = json::Value::object();
  v["code"] = f.code;
  v["detail"] = f.detail;
  return {Kind::Failure, std::move(v)};
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

const json::Value* ArgReader::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

void ArgReader::missing(std::string_view key) {
  refusal_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
             "`: command " + std::string(command_) + " missing required key " + std::string(key);
}

void ArgReader::mismatch(std::string_view key, const json::Value& found,
                         std::string_view expected) {
  refusal_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
             "`: " + json::type_error(found, expected).message;
}

std::optional<bool> ArgReader::required_bool(std::string_view key) {
  const json::Value* v = find(key);
  if (!v) return missing(key), std::nullopt;
  if (!v->is_boolean()) return mismatch(key, *v, "a boolean"), std::nullopt;
  return v->get<bool>();
}

std::optional<std::string> ArgReader::required_text(std::string_view key) {
  const json::Value* v = find(key);
  if (!v) return missing(key), std::nullopt;
  if (!v->is_string()) return mismatch(key, *v, "a string"), std::nullopt;
  return v->get<std::string>();
}

std::optional<std::optional<bool>> ArgReader::optional_bool(std::string_view key) {
  const json::Value* v = find(key);
  if (!v || v->is_null()) return std::optional<bool>();
  if (!v->is_boolean()) return mismatch(key, *v, "a boolean"), std::nullopt;
  return std::optional<bool>(v->get<bool>());
}

std::optional<std::optional<std::string>> ArgReader::optional_text(std::string_view key) {
  const json::Value* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return mismatch(key, *v, "a string"), std::nullopt;
  return std::optional<std::string>(v->get<std::string>());
}

}  // namespace orvel::shell
