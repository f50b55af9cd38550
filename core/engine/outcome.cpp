/*
 * Builds the result of a sync run and turns it into JSON. Each factory starts from a default
 * Outcome and sets the kind with the fields that kind uses; outcome_to_value switches on the kind
 * to write those same fields, so a field given to a kind in one place has to be added in the
 * other.
 */
#include "core/engine/outcome.hpp"

#include <utility>

#include "core/json/write.hpp"

namespace orvel::engine {

Outcome Outcome::saved(std::int64_t version, std::vector<changes::Change> changes, bool first) {
  Outcome o;
  o.kind = Kind::Saved;
  o.version = version;
  o.changes = std::move(changes);
  o.first = first;
  return o;
}

Outcome Outcome::pulled(std::int64_t version, std::optional<std::string> from) {
  Outcome o;
  o.kind = Kind::Pulled;
  o.version = version;
  o.from = std::move(from);
  return o;
}

Outcome Outcome::restored(std::int64_t version, std::optional<std::string> from) {
  // Reuses the field setup of a pull. The kind is overwritten afterwards because pulled has
  // already set its own.
  Outcome o = pulled(version, std::move(from));
  o.kind = Kind::Restored;
  return o;
}

Outcome Outcome::adopted(std::int64_t version) {
  Outcome o;
  o.kind = Kind::Adopted;
  o.version = version;
  return o;
}

Outcome Outcome::needs_choice(std::int64_t version, std::int64_t created_at,
                              std::optional<std::string> from) {
  Outcome o;
  o.kind = Kind::NeedsChoice;
  o.version = version;
  o.created_at = created_at;
  o.from = std::move(from);
  return o;
}

Outcome Outcome::waiting_client() {
  Outcome o;
  o.kind = Kind::WaitingClient;
  return o;
}

json::Value outcome_to_value(const Outcome& o) {
  json::Value out = json::Value::object();
  out["outcome"] = std::string(outcome_word(o.kind));
  // An absent device name is written as null, so the key is still there for the kinds that carry
  // it.
  auto from = [&] { return o.from ? json::Value(*o.from) : json::Value(nullptr); };
  // There is no default branch: a kind without a case here would be written with its outcome word
  // alone.
  switch (o.kind) {
    case Outcome::Kind::Nothing:
    case Outcome::Kind::WaitingClient:
      break;
    case Outcome::Kind::Saved:
      out["version"] = o.version;
      out["changes"] = changes::change_list_to_json(o.changes);
      out["first"] = o.first;
      break;
    case Outcome::Kind::Pulled:
    case Outcome::Kind::Restored:
      out["version"] = o.version;
      out["from"] = from();
      break;
    case Outcome::Kind::Adopted:
      out["version"] = o.version;
      break;
    case Outcome::Kind::NeedsChoice:
      out["version"] = o.version;
      out["created_at"] = o.created_at;
      out["from"] = from();
      break;
  }
  return out;
}

std::string outcome_to_json(const Outcome& o) { return json::write(outcome_to_value(o)); }

}  // namespace orvel::engine
