#pragma once
// The benchmarks' one account on their local server: registered through a
// client of its own, which comes back signed in; a failure ends the run.
#include <string>
#include <utility>

#include "bench/folder/timing.hpp"
#include "core/api/account.hpp"

namespace orvel::bench {

inline api::ApiClient register_bench_account(const std::string& url, std::string machine) {
  api::ApiClient api = api::api_client_new(url, std::nullopt);
  api.machine = std::move(machine);
  if (auto r = api::post_register(api, "bench", "bench@example.com", "password1", "bench", {}); !r)
    die("register: " + r.error().text());
  return api;
}

}  // namespace orvel::bench
