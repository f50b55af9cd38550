#include "service/sign_in.hpp"

#include "core/api/profiles.hpp"
#include "service/sync_cycle.hpp"
#include "service/token_store.hpp"

namespace orvel::service {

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
