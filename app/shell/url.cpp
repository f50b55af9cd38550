/*
 * Turns a link into one normalised spelling or refuses it. parse_url checks length and UTF-8,
 * strips blanks, then cuts the text into scheme, fragment, query, authority and path. Each part is
 * percent-encoded with its own character set while the result is built from left to right, so a
 * refusal at any point drops what was built so far. The helpers share no state; they work on views
 * into the cleaned copy that parse_url holds.
 */
#include "app/shell/url.hpp"

#include <array>
#include <vector>

namespace orvel::shell {

namespace {

// Setting bit 0x20 folds capitals onto small letters ('A' 0x41 becomes 0x61); bytes from 0x80 up
// stay above 'z' and fail.
bool ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a continuation byte.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    unsigned cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // Smallest code point for each length, indexed by n. It refuses overlong forms: C0 AF decodes
    // to 0x2F in two bytes, below 0x80. Surrogates and values past 0x10FFFF go too.
    static constexpr std::array<unsigned, 5> min = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

enum class Set { C0, Fragment, Query, Path, Userinfo };

// True for bytes to be escaped. Path builds on Query and Userinfo on Path, so a change to Query
// reaches all three. '%' is in no set, so an escape already in the link, such as %20, is not
// escaped twice.
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7e) return true;
  switch (set) {
    case Set::C0:
      return false;
    case Set::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::Path:
      return in_set(c, Set::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case Set::Userinfo:
      return in_set(c, Set::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             c == '[' || c == '\\' || c == ']' || c == '|';
  }
  return true;
}

// Works byte by byte, so a two-byte character becomes two escapes: C3 A9 gives %C3%A9.
void encode(std::string& out, std::string_view s, Set set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
}

bool forbidden_host(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool ci_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// An escaped dot counts as a dot in either case, so "%2E" cannot slip past the resolving of dot
// segments.
bool single_dot(std::string_view s) { return s == "." || ci_equal(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || ci_equal(s, ".%2e") || ci_equal(s, "%2e.") || ci_equal(s, "%2e%2e");
}

// Appends a path that starts with '/': segments percent-encoded, "." and
// ".." resolved.
void append_path(std::string& out, std::string_view rest, bool after_authority) {
  std::vector<std::string> segments;
  // Needs the leading '/' its callers check for: substr(1) on an empty view throws.
  std::string_view p = rest.substr(1);
  while (true) {
    const std::size_t slash = p.find('/');
    const std::string_view seg = p.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (double_dot(seg)) {
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves an empty segment, which keeps the closing slash: "/a/b/.."
      // becomes "/a/".
      if (last) segments.emplace_back();
    } else if (single_dot(seg)) {
      if (last) segments.emplace_back();
    } else {
      std::string e;
      encode(e, seg, Set::Path);
      segments.push_back(std::move(e));
    }
    if (last) break;
    p = p.substr(slash + 1);
  }
  // "/." keeps a path that starts with "//" from reading as an authority.
  if (!after_authority && segments.size() > 1 && segments.front().empty()) out += "/.";
  // Every segment brings its own slash, so an empty list writes nothing and a lone empty segment
  // writes "/".
  for (const auto& s : segments) out += "/" + s;
}

}  // namespace

std::string_view url_scheme(std::string_view serialised) {
  // Without a ':' find gives npos and the whole text comes back.
  return serialised.substr(0, serialised.find(':'));
}

std::optional<std::string> parse_url(std::string_view raw) {
  // The limit applies to the raw text, so blanks that are stripped below still count towards it.
  if (raw.size() > kMaxUrlBytes || !valid_utf8(raw)) return std::nullopt;
  // Leading and trailing C0 controls and spaces go; tabs and line breaks go
  // wherever they stand.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  // A copy, because removed characters may stand in the middle, even inside the scheme. The views
  // taken below point into it, so it must stay unchanged from here on.
  std::string in;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);

  // Scheme.
  if (in.empty() || !ascii_alpha(static_cast<unsigned char>(in[0]))) return std::nullopt;
  std::size_t i = 1;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (!(ascii_alpha(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.')) break;
    ++i;
  }
  if (i == in.size() || in[i] != ':') return std::nullopt;
  std::string scheme;
  // Lowered before the comparison below, so "HTTP:" is refused like "http:".
  for (std::size_t k = 0; k < i; ++k) scheme.push_back(lower(in[k]));
  for (std::string_view special : {"http", "https", "ws", "wss", "ftp", "file"})
    if (scheme == special) return std::nullopt;
  std::string_view rest = std::string_view(in).substr(i + 1);

  // Fragment and query split off first: neither may hold the other's marker.
  std::optional<std::string_view> fragment, query;
  // The fragment is cut first because a '?' after '#' belongs to it: "a:b#c?d" has no query. An
  // empty part is still present, so "a:b?" keeps its '?'.
  if (auto h = rest.find('#'); h != std::string_view::npos) {
    fragment = rest.substr(h + 1);
    rest = rest.substr(0, h);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }

  std::string out = scheme + ":";
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // With no '/', npos is clamped to the size: all of rest is the authority and the path is
    // empty.
    const std::size_t end = std::min(rest.find('/'), rest.size());
    std::string_view authority = rest.substr(0, end);
    rest = rest.substr(end);
    std::string_view userinfo, hostport = authority;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      userinfo = authority.substr(0, at);
      hostport = authority.substr(at + 1);
      if (hostport.empty()) return std::nullopt;  // credentials without a host
    }
    std::string_view host = hostport, port;
    // The first colon starts the port, so in "h:1:2" the port is "1:2" and fails the digit check.
    const auto colon = hostport.find(':');
    if (colon != std::string_view::npos) {
      host = hostport.substr(0, colon);
      port = hostport.substr(colon + 1);
    }
    if (!host.empty() && host.front() == '[') return std::nullopt;
    // A port marker, even with no digits after it, needs a host before it.
    const bool port_marked = colon != std::string_view::npos;
    if (host.empty() && (!userinfo.empty() || port_marked)) return std::nullopt;
    for (char c : host)
      if (forbidden_host(static_cast<unsigned char>(c))) return std::nullopt;
    out += "//";
    if (!userinfo.empty()) {
      const auto colon = userinfo.find(':');
      std::string user, pass;
      encode(user, userinfo.substr(0, colon), Set::Userinfo);
      if (colon != std::string_view::npos) encode(pass, userinfo.substr(colon + 1), Set::Userinfo);
      if (!user.empty() || !pass.empty()) {
        out += user;
        if (!pass.empty()) out += ":" + pass;
        out += "@";
      }
    }
    // The host is opaque: its letter case is kept and only bytes outside printable ASCII are
    // escaped.
    encode(out, host, Set::C0);
    if (!port.empty()) {
      unsigned long value = 0;
      for (char c : port) {
        if (!ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Checked after each digit, so a long port cannot overflow value. Leading zeros disappear:
        // "0080" is written as 80.
        if (value > 65535) return std::nullopt;
      }
      out += ":" + std::to_string(value);
    }
    if (!rest.empty()) append_path(out, rest, true);
  } else if (rest.starts_with("/")) {
    append_path(out, rest, false);
  } else {
    // An opaque path. A space that ends it before a query or a fragment is
    // written %20, so the serialisation reads back the same.
    const bool space_ends = (query || fragment) && rest.ends_with(' ');
    // Only the last space is replaced; the C0 set leaves the others alone, so two spaces before
    // '?' become " %20?".
    if (space_ends) rest.remove_suffix(1);
    encode(out, rest, Set::C0);
    if (space_ends) out += "%20";
  }
  if (query) {
    out += "?";
    encode(out, *query, Set::Query);
  }
  if (fragment) {
    out += "#";
    encode(out, *fragment, Set::Fragment);
  }
  return out;
}

}  // namespace orvel::shell
