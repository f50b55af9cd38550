#include "service/line_requests.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/api/market.hpp"
#include "core/api/profiles.hpp"
#include "core/client/installs.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/choice.hpp"
#include "core/engine/market_apply.hpp"
#include "core/engine/undo.hpp"
#include "core/engine/undo_entries.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/text/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_layer.hpp"
#include "platform/file_read.hpp"
#include "service/service.hpp"
#include "service/sign_in.hpp"
#include "service/sync_cycle.hpp"
#include "service/ui_error.hpp"

namespace orvel::service {
namespace {

// Far above any real list of applied items; a bigger file is not ours.
constexpr std::size_t kAppliedMax = 16 * 1024 * 1024;

std::unexpected<UiError> fail(std::string code) {
  return std::unexpected(UiError{std::move(code), ""});
}

// An engine error for the page, by the work line's sign-out rule.
std::unexpected<UiError> engine_failure(Service& service, const engine::LineContext& context,
                                        const engine::EngineError& error) {
  return std::unexpected(check_line_error(service, context.api, error));
}

template <class F>
void change_install(Service& service, client::Channel channel, F&& change) {
  service.publish([&](ServiceState& st) {
    for (auto& i : st.installs)
      if (i.channel == channel) {
        change(i);
        return;
      }
  });
}

// What recovery said of a channel before the user's step there: once the
// step is done it is old news, and home stops saying it. One told during
// the step stays.
std::optional<RecoveryNote> recovery_of(Service& service, client::Channel channel) {
  return service.read_status([&](const ServiceState& st) -> std::optional<RecoveryNote> {
    for (const auto& i : st.installs)
      if (i.channel == channel) return i.recovery;
    return std::nullopt;
  });
}

void forget_recovery(Service& service, client::Channel channel,
                     const std::optional<RecoveryNote>& told) {
  if (!told) return;
  service.publish_if([&](ServiceState& st) {
    for (auto& i : st.installs)
      if (i.channel == channel && i.recovery == told) {
        i.recovery.reset();
        return true;
      }
    return false;
  });
}

// Files the program wrote that the next cycle saves: the status says so at
// once, and what waits is named.
void note_waiting(Service& service, const engine::LineContext& context, PendingFrom from) {
  service.note_waiting(context.install.channel, context.install.dir, from);
  service.publish([&](ServiceState& st) { note_pending(st, from); });
}

// Every installation takes the chosen side, in the order found.
LineAnswer apply_everywhere(Service& service, bool take_cloud, const engine::ClientProbe& probe) {
  json::Value outcomes = json::Value::array();
  for (const auto& install : client::find_installs()) {
    auto context = full_context(service, install.channel, probe);
    if (!context) return fail("no_client");
    auto outcome = engine::apply_choice(*context, take_cloud);
    if (!outcome) return engine_failure(service, *context, outcome.error());
    change_install(service, install.channel, [&](Install& i) {
      i.last = *outcome;
      i.needs_choice.reset();
    });
    outcomes.push_back(engine::outcome_to_value(*outcome));
  }
  // Every installation was just compared with the profile's latest version:
  // that is this computer's latest check. Without one, nothing was checked.
  if (!outcomes.empty()) {
    const std::int64_t now = engine::unix_seconds(service.clock());
    service.publish([&](ServiceState& st) { st.last_run = now; });
  }
  return outcomes;
}

std::int64_t content_at_of(const json::Value& reply) {
  if (!reply.is_object()) return 0;
  auto it = reply.find("content_at");
  if (it == reply.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(u)
               : 0;
  }
  return it->get<std::int64_t>();
}

}  // namespace

LineAnswer use_profile_body(const LineCall& line, std::int64_t id) {
  Service& service = line.service;
  auto client = service.api_client();
  if (!client) return fail("unauthorized");
  auto profiles = api::get_profiles(**client);
  if (!profiles) return std::unexpected(api_error_to_ui(profiles.error()));
  const api::Profile* found = nullptr;
  for (const auto& p : profiles->profiles)
    if (p.id == id) {
      found = &p;
      break;
    }
  if (!found) return fail("bad_profile");
  // Local changes go to the profile followed until now first.
  if (service.settings().profile) run_cycle(service, line.probe);
  if (auto used = api::post_profile_use(**client, id); !used)
    return std::unexpected(api_error_to_ui(used.error()));
  set_profile(service, found->id, found->name);
  return apply_everywhere(service, true, line.probe);
}

LineAnswer new_profile_body(const LineCall& line, std::string name) {
  Service& service = line.service;
  auto client = service.api_client();
  if (!client) return fail("unauthorized");
  if (service.settings().profile) run_cycle(service, line.probe);
  auto id = api::post_profile(**client, name, std::nullopt);
  if (!id) return std::unexpected(api_error_to_ui(id.error()));
  if (auto used = api::post_profile_use(**client, *id); !used)
    return std::unexpected(api_error_to_ui(used.error()));
  set_profile(service, *id, text::trim(name));
  return apply_everywhere(service, false, line.probe);
}

LineAnswer choose_body(const LineCall& line, client::Channel channel, bool cloud) {
  auto context = full_context(line.service, channel, line.probe);
  if (!context) return fail("no_client");
  const auto told = recovery_of(line.service, channel);
  auto outcome = engine::apply_choice(*context, cloud);
  if (!outcome) return engine_failure(line.service, *context, outcome.error());
  // A cloud choice waiting for the client keeps the pending choice shown.
  if (outcome->kind != engine::Outcome::Kind::WaitingClient) {
    change_install(line.service, channel, [&](Install& i) {
      i.last = *outcome;
      i.needs_choice.reset();
    });
    forget_recovery(line.service, channel, told);
  }
  return engine::outcome_to_value(*outcome);
}

LineAnswer go_back_body(const LineCall& line, client::Channel channel, std::int64_t version) {
  auto context = full_context(line.service, channel, line.probe);
  if (!context) return fail("no_client");
  const auto told = recovery_of(line.service, channel);
  auto outcome = engine::go_back_to(*context, version);
  if (!outcome) return engine_failure(line.service, *context, outcome.error());
  // Refused while the client runs: nothing happened and nothing waits, so
  // the status stays as it was; the answer alone says it was refused.
  if (outcome->kind == engine::Outcome::Kind::WaitingClient)
    return engine::outcome_to_value(*outcome);
  change_install(line.service, channel, [&](Install& i) { i.last = *outcome; });
  forget_recovery(line.service, channel, told);
  return engine::outcome_to_value(*outcome);
}

LineAnswer UndoBody::operator()(const LineCall& line, client::Channel channel) const {
  // The client is asked first, so a running client is the answer even with
  // nothing to undo.
  if (line.probe()) return fail("client_running");
  auto context = full_context(line.service, channel, line.probe);
  if (!context) return fail("no_client");
  const auto told = recovery_of(line.service, channel);
  auto undone = engine::undo_last(*context);
  if (!undone) return engine_failure(line.service, *context, undone.error());
  if (*undone) note_waiting(line.service, *context, PendingFrom::Undo);
  forget_recovery(line.service, channel, told);
  json::Value v = json::Value::object();
  v["undone"] = *undone;
  return v;
}

LineAnswer market_apply_body(const LineCall& line, std::int64_t id, client::Channel channel,
                             client::ApplyOptions how) {
  Service& service = line.service;
  if (line.probe()) return fail("client_running");
  auto context = full_context(service, channel, line.probe);
  if (!context) return fail("no_client");
  auto download = api::post_market_download(*context->api, id);
  if (!download) return engine_failure(service, *context, download.error());
  // Fetched to staged files and checked before anything is written.
  const auto told = recovery_of(service, channel);
  auto journal = engine::apply_market_item(*context, download->files, how);
  if (!journal) return engine_failure(service, *context, journal.error());
  forget_recovery(service, channel, told);
  record_applied(service.data_dir(), id, content_at_of(download->reply));
  if (!journal->created.empty() || !journal->replaced.empty())
    note_waiting(service, *context, PendingFrom::Market);
  // The applied settings are saved as a new version right after.
  service.post({WorkMessage::Kind::RunNow});
  json::Value v = json::Value::object();
  v["files"] = static_cast<std::uint64_t>(journal->created.size() + journal->replaced.size());
  const auto& reply = download->reply;
  auto name = reply.is_object() ? reply.find("name") : reply.end();
  v["name"] = reply.is_object() && name != reply.end() ? *name : json::Value(nullptr);
  return v;
}

json::Value read_applied(const std::filesystem::path& data_dir) {
  auto bytes = platform::read_file(data_dir / kMarketAppliedFile, kAppliedMax);
  if (!bytes) return json::Value::object();
  auto value = json::parse(*bytes);
  if (!value || !value->is_object()) return json::Value::object();
  return std::move(*value);
}

void record_applied(const std::filesystem::path& data_dir, std::int64_t id,
                    std::int64_t content_at) {
  json::Value applied = read_applied(data_dir);
  applied[std::to_string(id)] = content_at;
  (void)platform::make_dirs(data_dir, 0700);
  (void)platform::write_file_atomic(data_dir / kMarketAppliedFile, json::write(applied));
}

}  // namespace orvel::service
