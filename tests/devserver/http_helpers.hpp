#pragma once
// A small JSON client over plain HTTP for the devserver tests.
#include <httplib.h>

#include <chrono>
#include <string>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "devserver/server.hpp"

namespace orvel::devserver::testing {

// A client of the server on `port`, with bounds that only a hang reaches:
// on a loaded machine a sanitised server outlasts the library's few seconds
// of default patience (a sign-in's password hashing alone can).
inline httplib::Client patient_client(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_decompress(false);
  c.set_read_timeout(std::chrono::seconds(120));
  c.set_write_timeout(std::chrono::seconds(120));
  return c;
}

struct Answer {
  int status = 0;
  json::Value body;  // null when the reply is not JSON
  std::string raw;
  std::string header(const std::string& name) const {
    return headers.count(name) ? headers.find(name)->second : "";
  }
  httplib::Headers headers;
  std::string error() const {
    return body.is_object() && body.contains("error") && body["error"].is_string()
               ? body["error"].get<std::string>()
               : "";
  }
};

class Api {
 public:
  explicit Api(int port) : client_(patient_client(port)) {}

  Answer call(const std::string& method, const std::string& path,
              const json::Value& body = json::Value(), const std::string& token = "",
              const httplib::Headers& extra = {}) {
    httplib::Headers headers = extra;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    std::string text = body.is_null() ? "{}" : json::write(body);
    std::string url = "/api/v1/" + path;
    httplib::Result r = method == "GET"   ? client_.Get(url, headers)
                        : method == "PUT" ? client_.Put(url, headers, text, "application/json")
                                          : client_.Post(url, headers, text, "application/json");
    return answer(std::move(r));
  }

  Answer put_raw(const std::string& path, const std::string& bytes, const std::string& token) {
    return answer(client_.Put("/api/v1/" + path, {{"Authorization", "Bearer " + token}}, bytes,
                              "application/octet-stream"));
  }

  // Signs up a fresh account; its token.
  std::string register_user(const std::string& name, const std::string& machine = "m-1") {
    json::Value body = {{"name", name},
                        {"email", name + "@example.com"},
                        {"password", "password-1"},
                        {"device_name", "pc-" + machine},
                        {"os", "linux"},
                        {"machine", machine},
                        {"invite", nullptr}};
    Answer a = call("POST", "register", body);
    return a.status == 200 ? a.body["token"].get<std::string>() : std::string();
  }

 private:
  static Answer answer(httplib::Result r) {
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.raw = r->body;
    a.headers = r->headers;
    auto v = json::parse(r->body);
    if (v) a.body = std::move(*v);
    return a;
  }
  httplib::Client client_;
};

}  // namespace orvel::devserver::testing
