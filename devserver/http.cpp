/*
 * Reads single headers and query members out of a request and builds JSON replies. Query text
 * stays raw until query_value splits it and decodes the pieces. error_reply goes through
 * json_reply, so errors have the same compact form and content type as its other answers.
 */
#include "devserver/http.hpp"

#include "core/json/write.hpp"
#include "core/text/text.hpp"

namespace orvel::devserver {

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (text::ascii_iequal(k, name)) return v;
  return {};
}

std::optional<std::string> Request::query_value(std::string_view name) const {
  std::string_view q = query;
  while (!q.empty()) {
    auto amp = q.find('&');
    std::string_view item = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    auto eq = item.find('=');
    // Decoded after the split, so an escaped "&" or "=" stays part of its name or value. Without
    // "=" the whole item is the name and its value is empty.
    std::string key = percent_decode(item.substr(0, eq), true);
    if (key == name)
      return eq == std::string_view::npos ? std::string{}
                                          : percent_decode(item.substr(eq + 1), true);
  }
  return std::nullopt;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must be there: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" and "%zz" pass
    // through unchanged.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

Reply json_reply(const json::Value& v, int status) {
  Reply r;
  r.status = status;
  r.body = json::write(v);
  return r;
}

Reply error_reply(int status, std::string_view code, std::string_view detail) {
  json::Value v = json::Value::object();
  v["error"] = std::string(code);
  v["detail"] = std::string(detail);
  return json_reply(v, status);
}

}  // namespace orvel::devserver
