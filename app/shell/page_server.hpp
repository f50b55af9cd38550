#pragma once
// What the page scheme answers for a request, and where the web view may go.
// Pure functions: the web-view glue only copies their answers.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/app_config.hpp"

namespace orvel::shell {

struct Served {
  int status = 404;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  const PageFile* document = nullptr;  // the HTML document served, if one was
};

// The answer for a request of our scheme: `uri` is the whole address asked.
// Only our own origin is served; any other host, an unknown path or a file
// that does not decompress answers 404.
Served serve_page(const AppContext& context, std::string_view uri);

// True when `uri` is a document of our own scheme and origin.
bool is_own_page(std::string_view uri);

enum class Navigation {
  Load,         // a document of our own: the web view loads it
  OpenOutside,  // refused here, opened by the user's default application
  Refuse,       // refused and dropped
};

// The decision for a navigation of the web view. `opens_new_window` is true
// for a link that asks for a new window (target "_blank", Ctrl or Shift held),
// clicked with the primary button and neither Alt nor Meta.
Navigation navigation_verdict(std::string_view uri, bool opens_new_window);

// Addresses the opener hands to the user's default application: http, https,
// mailto and tel only.
bool openable_outside(std::string_view uri);

}  // namespace orvel::shell
