#include "core/api/transport.hpp"

#include <algorithm>
#include <cctype>

#include "core/api/gunzip.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"

namespace orvel::api {
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<ApiError> refuse_url(std::string_view url) {
  auto parts = url_parts(url);
  if (!parts || (parts->scheme != "https" && parts->scheme != "http"))
    // The address is not repeated: it may carry a user name and password.
    return ApiError::network("endereço do servidor inválido (esperado https://…)");
  if (parts->scheme == "http" && !is_loopback_host(parts->host))
    return ApiError::network("o servidor precisa usar https:// (http:// só para este computador)");
  return std::nullopt;
}

const char* method_word(Method m) {
  switch (m) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
  }
  return "GET";
}

std::expected<Reply, ApiError> exchange(const ApiClient& client, const Request& request,
                                        std::size_t cap, bool blob) {
  std::string url = client.base + "/api/v1/" + request.path;
  if (auto refused = refuse_url(url)) return std::unexpected(std::move(*refused));

  HttpRequest http;
  http.method = method_word(request.method);
  http.url = std::move(url);
  // Only the headers go through with_auth: the body may be large.
  http.headers = with_auth(client, Request{request.method, {}, {}, request.headers}).headers;
  http.body_cap = cap;
  http.blob = blob;

  std::string json_text;
  if (const auto* value = std::get_if<json::Value>(&request.body)) {
    json_text = json::write(*value);
  } else if (request.method != Method::Get &&
             std::holds_alternative<std::monostate>(request.body)) {
    json_text = "{}";
  }
  if (const auto* raw = std::get_if<Raw>(&request.body)) {
    http.body = raw->bytes;
  } else if (request.method != Method::Get) {
    http.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    http.body = json_text;
  }

  if (!client.agent) return std::unexpected(ApiError::network("cliente sem agente HTTP"));
  auto reply = client.agent->perform(http);
  if (!reply) return std::unexpected(ApiError::network(std::move(reply.error())));
  return std::move(*reply);
}

json::Value body_value(const Reply& reply) {
  if (!reply.body_complete || reply.body.size() > kJsonCap) return json::Value(nullptr);
  auto v = json::parse(reply.body);
  return v ? std::move(*v) : json::Value(nullptr);
}

ApiError error_from(const json::Value& body, std::uint16_t status, bool gateway_rule) {
  const json::Value& error = json::member_or_null(body, "error");
  std::string code;
  if (error.is_string() && !error.get_ref<const std::string&>().empty()) {
    code = error.get<std::string>();
  } else if (gateway_rule && (status == 502 || status == 503 || status == 504)) {
    return ApiError::network("HTTP " + std::to_string(status));
  } else {
    code = "http";
  }
  const json::Value& detail = json::member_or_null(body, "detail");
  return ApiError::http(std::move(code),
                        detail.is_string() ? detail.get<std::string>() : std::string(), status);
}

bool is_success(std::uint16_t s) { return s >= 200 && s <= 299; }

}  // namespace

ApiClient api_client_new(std::string base, std::optional<std::string> token, AgentOptions options) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  ApiClient c;
  c.base = std::move(base);
  c.token = std::move(token);
  c.agent = std::make_shared<HttpAgent>(std::move(options));
  return c;
}

Request with_auth(const ApiClient& client, Request request) {
  if (client.token) request.headers.emplace_back("Authorization", "Bearer " + *client.token);
  return request;
}

std::expected<Reply, ApiError> send(const ApiClient& client, const Request& request) {
  return exchange(client, request, kJsonCap, std::holds_alternative<Raw>(request.body));
}

ApiError reply_error(const Reply& reply) {
  return error_from(body_value(reply), reply.status, true);
}

std::expected<json::Value, ApiError> read_reply(const Reply& reply) {
  json::Value value = body_value(reply);
  if (is_success(reply.status)) return value;
  return std::unexpected(error_from(value, reply.status, true));
}

std::expected<ShotsFilter, ApiError> read_shots_filter(const Reply& reply) {
  return read_reply<ShotsFilter>(reply);
}

namespace {

std::expected<json::Value, ApiError> json_call(const ApiClient& client, Method method,
                                               std::string_view path,
                                               std::optional<json::Value> body) {
  Request r{method, std::string(path), {}, {}};
  if (body) r.body = std::move(*body);
  auto reply = send(client, r);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return read_reply(*reply);
}

template <class T>
std::expected<T, ApiError> post_for(const ApiClient& client, std::string_view path,
                                    json::Value body) {
  auto reply = send(client, Request{Method::Post, std::string(path), std::move(body), {}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return read_reply<T>(*reply);
}

}  // namespace

std::expected<json::Value, ApiError> get_json(const ApiClient& client, std::string_view path) {
  return json_call(client, Method::Get, path, std::nullopt);
}

std::expected<json::Value, ApiError> post_json(const ApiClient& client, std::string_view path,
                                               json::Value body) {
  return json_call(client, Method::Post, path, std::move(body));
}

std::expected<json::Value, ApiError> put_json(const ApiClient& client, std::string_view path,
                                              json::Value body) {
  return json_call(client, Method::Put, path, std::move(body));
}

std::expected<Login, ApiError> post_for_login(const ApiClient& client, std::string_view path,
                                              json::Value body) {
  return post_for<Login>(client, path, std::move(body));
}

std::expected<Verification, ApiError> post_for_verification(const ApiClient& client,
                                                            std::string_view path,
                                                            json::Value body) {
  return post_for<Verification>(client, path, std::move(body));
}

std::expected<std::string, ApiError> get_bytes(const ApiClient& client, std::string_view path) {
  Request r{Method::Get, std::string(path), {}, {{"Accept-Encoding", "gzip"}}};
  auto reply = exchange(client, r, kDownloadCap, true);
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (reply->status != 200) {
    // A 2xx other than 200 carries no content the caller could trust.
    return std::unexpected(
        error_from(body_value(*reply), reply->status, !is_success(reply->status)));
  }
  if (!reply->body_complete) return std::unexpected(ApiError::network(reply->body_error));

  bool gzip = false;
  for (const auto& [name, value] : reply->headers) {
    if (ascii_iequal(name, "Content-Encoding")) {
      gzip = value == "gzip";
      break;
    }
  }
  if (!gzip) return std::move(reply->body);
  auto inflated = gunzip(reply->body, kDownloadCap);
  if (!inflated) return std::unexpected(ApiError::decode(std::move(inflated.error())));
  return std::move(*inflated);
}

}  // namespace orvel::api
