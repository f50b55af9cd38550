#pragma once
// What one sync run or channel request did, and what it decided to do.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/changes/change.hpp"
#include "core/json/value.hpp"

namespace orvel::engine {

// Written as {"outcome": word, then the kind's own keys in this order}:
//   nothing        —
//   saved          version, changes, first
//   pulled         version, from
//   restored       version, from
//   adopted        version
//   needs_choice   version, created_at, from
//   waiting_client —
struct Outcome {
  enum class Kind { Nothing, Saved, Pulled, Restored, Adopted, NeedsChoice, WaitingClient };

  Kind kind = Kind::Nothing;
  std::int64_t version = 0;              // the version concerned
  std::vector<changes::Change> changes;  // saved
  bool first = false;                    // saved: its reason was "first"
  std::int64_t created_at = 0;           // needs_choice: the cloud version's time
  std::optional<std::string> from;       // pulled, restored, needs_choice: its device name

  static Outcome nothing() { return {}; }
  static Outcome saved(std::int64_t version, std::vector<changes::Change> changes, bool first);
  static Outcome pulled(std::int64_t version, std::optional<std::string> from);
  static Outcome restored(std::int64_t version, std::optional<std::string> from);
  static Outcome adopted(std::int64_t version);
  static Outcome needs_choice(std::int64_t version, std::int64_t created_at,
                              std::optional<std::string> from);
  static Outcome waiting_client();
};

inline constexpr std::string_view kOutcomeWords[] = {
    "nothing", "saved", "pulled", "restored", "adopted", "needs_choice", "waiting_client"};

constexpr std::string_view outcome_word(Outcome::Kind k) {
  return kOutcomeWords[static_cast<int>(k)];
}

// The two forms agree key for key: the text is the value written compactly.
json::Value outcome_to_value(const Outcome& outcome);
std::string outcome_to_json(const Outcome& outcome);

// What the sync run does about one channel. The cloud version travels beside
// the decision; `version` is its id in decimal (empty for Nothing and Save).
struct Decision {
  enum class Kind { Nothing, Adopt, Save, Pull, Restore, Ask };
  Kind kind = Kind::Nothing;
  std::string version;

  friend bool operator==(const Decision&, const Decision&) = default;
};

}  // namespace orvel::engine
