/*
 * Each call packs its arguments into a JSON object, posts it to a fixed path and hands back either
 * the decoded reply or the ApiError, which it passes on unchanged. State lives in the ApiClient:
 * the two sign-in calls share one helper that stores the token there, and logout clears it. The
 * other calls take the client as const, so they cannot change its token. Nothing is checked here
 * before sending, so a wrong code or password comes back as the server's error.
 */
#include "core/api/account.hpp"

#include "core/api/call.hpp"

namespace orvel::api {

using json::Value;

namespace {

// The "machine" key goes into both sign-in bodies even when the client has no value for it; it is
// then null.
json::Value machine_or_null(const ApiClient& client) { return json::or_null(client.machine); }

// Shared end of login and registration. The token is copied, not moved, out of the reply, so the
// caller still finds it in the returned Login.
std::expected<Login, ApiError> sign_in(ApiClient& client, std::string_view path, Value body) {
  auto login = post_for_login(client, path, std::move(body));
  if (login) client.token = login->token;
  return login;
}

// Reads a text leniently: a missing key and a value of another type both give an empty string, so
// the caller cannot tell them apart from a text that is really empty.
std::string field_text(const Value& reply, std::string_view key) {
  const Value& v = json::member_or_null(reply, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

std::expected<Login, ApiError> post_login(ApiClient& client, const std::string& login,
                                          const std::string& password,
                                          const std::optional<std::string>& otp,
                                          const std::string& device_name) {
  Value body = Value::object();
  body["login"] = login;
  body["password"] = password;
  // Without a one-time code the key is still sent, as null.
  body["otp"] = json::or_null(otp);
  body["device_name"] = device_name;
  body["os"] = std::string(kOsName);
  body["machine"] = machine_or_null(client);
  return sign_in(client, "login", std::move(body));
}

std::expected<Login, ApiError> post_register(ApiClient& client, const std::string& name,
                                             const std::string& email, const std::string& password,
                                             const std::string& device_name,
                                             const std::optional<std::string>& invite) {
  Value body = Value::object();
  body["name"] = name;
  body["email"] = email;
  body["password"] = password;
  body["device_name"] = device_name;
  body["os"] = std::string(kOsName);
  body["machine"] = machine_or_null(client);
  body["invite"] = json::or_null(invite);
  return sign_in(client, "register", std::move(body));
}

std::expected<void, ApiError> post_logout(ApiClient& client) {
  // The request goes out before the token is dropped, since it is sent with this client. Its
  // result is kept, so a caller still learns of a failure although the token is gone.
  auto r = call::post_void(client, "logout", Value::object());
  client.token.reset();
  return r;
}

std::expected<void, ApiError> post_password_forgot(const ApiClient& client,
                                                   const std::string& login,
                                                   const std::string& lang) {
  Value body = Value::object();
  body["login"] = login;
  body["lang"] = lang;
  return call::post_void(client, "password/forgot", std::move(body));
}

// Success brings no Login and leaves the client's token alone; signing in with the new password
// takes a separate post_login.
std::expected<void, ApiError> post_password_reset(const ApiClient& client, const std::string& login,
                                                  const std::string& code,
                                                  const std::string& password) {
  Value body = Value::object();
  body["login"] = login;
  body["code"] = code;
  body["password"] = password;
  return call::post_void(client, "password/reset", std::move(body));
}

std::expected<void, ApiError> post_account_password(const ApiClient& client,
                                                    const std::string& old_password,
                                                    const std::string& new_password) {
  Value body = Value::object();
  body["old"] = old_password;
  body["new"] = new_password;
  return call::post_void(client, "account/password", std::move(body));
}

std::expected<void, ApiError> post_account_email(const ApiClient& client,
                                                 const std::string& password,
                                                 const std::string& email) {
  Value body = Value::object();
  body["password"] = password;
  body["email"] = email;
  return call::post_void(client, "account/email", std::move(body));
}

// A successful reply lacking either text still counts as success, with that field empty, so
// callers must check both before using them.
std::expected<TotpSetup, ApiError> post_2fa_setup(const ApiClient& client) {
  auto r = post_json(client, "account/2fa/setup", Value::object());
  if (!r) return std::unexpected(std::move(r.error()));
  return TotpSetup{field_text(*r, "secret"), field_text(*r, "uri")};
}

std::expected<std::vector<std::string>, ApiError> post_2fa_enable(const ApiClient& client,
                                                                  const std::string& code) {
  Value body = Value::object();
  body["code"] = code;
  auto r =
      call::fetch<RecoveryCodesReply>(client, Method::Post, "account/2fa/enable", std::move(body));
  // The error is wrapped anew because the reply's expected and the returned one hold different
  // value types.
  if (!r) return std::unexpected(std::move(r.error()));
  // The codes are a member of the local reply, which a plain return would copy; the move hands the
  // vector over.
  return std::move(r->recovery_codes);
}

std::expected<void, ApiError> post_2fa_disable(const ApiClient& client, const std::string& password,
                                               const std::string& code) {
  Value body = Value::object();
  body["password"] = password;
  body["code"] = code;
  return call::post_void(client, "account/2fa/disable", std::move(body));
}

std::expected<Me, ApiError> get_me(const ApiClient& client) {
  return call::fetch<Me>(client, Method::Get, "me");
}

// Unwraps the reply record, so callers get the bare list, and a failed exchange stays distinct
// from an empty one.
std::expected<std::vector<Device>, ApiError> get_devices(const ApiClient& client) {
  auto r = call::fetch<DevicesReply>(client, Method::Get, "devices");
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->devices);
}

std::expected<void, ApiError> post_device_revoke(const ApiClient& client, std::int64_t id) {
  // The id goes into the path, not the body: id 12 posts an empty object to "devices/12/revoke".
  return call::post_void(client, "devices/" + std::to_string(id) + "/revoke", Value::object());
}

}  // namespace orvel::api
