#include "service/sign_in.hpp"

#include <mutex>
#include <utility>

#include "core/api/profiles.hpp"
#include "core/client/installs.hpp"
#include "core/client/scan.hpp"
#include "service/token_store.hpp"

namespace orvel::service {
namespace {

std::mutex& resolve_mutex() {
  static std::mutex m;
  return m;
}

// No character or minimap file in any installation; no installation at all
// counts as fresh.
bool computer_is_fresh() {
  for (const auto& install : client::find_installs())
    for (auto category : {client::Category::Characters, client::Category::Minimap})
      if (!client::list_client_files(install.dir, category).empty()) return false;
  return true;
}

// While no list names it, the saved profile is shown as followed: with the
// name this run already knows for it, else "".
bool keep_saved_profile(Service& service) {
  auto saved = service.settings().profile;
  if (!saved) return false;
  service.publish_if([&](ServiceState& st) {
    if (!st.signed_in || (st.profile && st.profile->id == *saved && !st.needs_profile))
      return false;
    if (!st.profile || st.profile->id != *saved) st.profile = ProfileRef{*saved, ""};
    st.needs_profile = false;
    return true;
  });
  return true;
}

}  // namespace

void set_profile(Service& service, std::int64_t id, std::string name) {
  service.edit_settings([&](Settings& s) { s.profile = id; });
  service.publish([&](ServiceState& st) {
    st.profile = ProfileRef{id, std::move(name)};
    st.needs_profile = false;
  });
}

bool resolve_profile(Service& service) {
  std::lock_guard serial(resolve_mutex());
  auto client = service.api_client();
  if (!client) return false;
  auto profiles = api::get_profiles(**client);
  // While the server cannot list the profiles, the saved one stands.
  if (!profiles) return keep_saved_profile(service);
  const auto& list = profiles->profiles;

  if (auto saved = service.settings().profile)
    for (const auto& p : list)
      if (p.id == *saved) {
        bool same = service.read_status(
            [&](const ServiceState& st) { return st.profile && st.profile->name == p.name; });
        if (!same) set_profile(service, p.id, p.name);
        return true;
      }

  const std::string device = service.settings().device_name;
  if (list.empty()) {
    if (auto id = api::post_profile(**client, device, std::nullopt)) {
      (void)api::post_profile_use(**client, *id);
      set_profile(service, *id, device);
      return true;
    }
  } else if (list.size() == 1 && computer_is_fresh()) {
    (void)api::post_profile_use(**client, list.front().id);
    set_profile(service, list.front().id, list.front().name);
    return true;
  }

  service.edit_settings_unsaved([](Settings& s) { s.profile.reset(); });
  service.publish([](ServiceState& st) {
    st.profile.reset();
    st.needs_profile = true;
  });
  return false;
}

json::Value sign_in_reply_to_value(const SignInReply& reply) {
  json::Value v = json::Value::object();
  v["user"] = reply.user;
  v["needs_profile"] = reply.needs_profile;
  return v;
}

std::expected<SharedClient, UiError> api_client_of(const Service& service) {
  if (auto client = service.api_client()) return *client;
  return std::unexpected(UiError{"unauthorized", ""});
}

UiError check_401(Service& service, const SharedClient& used, const api::ApiError& error) {
  if (error.kind == api::ApiError::Kind::Http && error.status == 401 &&
      error.code == "unauthorized")
    sign_out_on_401(service, used);
  return api_error_to_ui(error);
}

UiError check_line_error(Service& service, const SharedClient& used,
                         const engine::EngineError& error) {
  UiError ui = error_text(error);
  if (ui.code == "unauthorized") sign_out_on_401(service, used);
  return ui;
}

SignInReply finish_sign_in(Service& service, const std::string& user, api::ApiClient client) {
  const auto& data = service.data_dir();
  const bool store = service.use_credential_store();
  // Another account's token must not stay behind on this computer.
  if (auto previous = service.settings().user) {
    auto before = credential_entry(*previous);
    auto now = credential_entry(user);
    if (!before || !now || before->account != now->account) delete_token(data, *previous, store);
  }
  save_token(data, user, client.token.value_or(""), store);
  service.edit_settings([&](Settings& s) { s.user = user; });
  auto shared = std::make_shared<const api::ApiClient>(std::move(client));
  if (auto parts = api::get_choice(*shared)) service.set_chosen_parts(*parts);
  rebuild_state(service, shared, user);
  // On the calling thread, beside the work line; its answer only shows in
  // the status.
  (void)resolve_profile(service);
  service.save_now();
  return {user, service.read_status([](const ServiceState& st) { return st.needs_profile; })};
}

void sign_out(Service& service, bool forced) {
  service.edit_settings_unsaved([](Settings& s) { s.profile.reset(); });
  service.publish([](ServiceState& st) {
    st.profile.reset();
    st.needs_profile = false;
  });
  std::optional<std::string> user;
  service.edit_settings_unsaved([&](Settings& s) { user = std::exchange(s.user, std::nullopt); });
  if (user) delete_token(service.data_dir(), *user, service.use_credential_store());
  service.edit_settings([](Settings&) {});
  rebuild_state(service, std::nullopt, std::nullopt, forced);
}

void sign_out_on_401(Service& service, const SharedClient& failed) {
  if (!service.holds_client(failed)) return;
  // The mark travels with the signed-out status itself: a status between
  // them (signed out, not forced) would draw the sign-in box without its
  // alert, and the box, once drawn, is kept as it is.
  sign_out(service, true);
}

}  // namespace orvel::service
