#pragma once
// The line a benchmark's child process works on: the parent's server, its
// client and state folders, the token it signed in with (ORVEL_BENCH_TOKEN),
// and a client that never runs.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "core/api/transport.hpp"
#include "core/engine/line_context.hpp"

namespace orvel::bench {

inline std::optional<engine::LineContext> child_line(const char* url, const char* client_dir,
                                                     const char* state_dir) {
  const char* token = std::getenv("ORVEL_BENCH_TOKEN");
  if (!token) return std::nullopt;
  engine::LineContext ctx;
  ctx.install = {client_dir, std::nullopt, client::Channel::Live};
  ctx.state_folder = state_dir;
  ctx.api = std::make_shared<api::ApiClient>(api::api_client_new(url, std::string(token)));
  ctx.client_probe = [] { return false; };
  return ctx;
}

}  // namespace orvel::bench
