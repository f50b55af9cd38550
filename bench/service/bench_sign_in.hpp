#pragma once
// The service's benchmarks sign their service in to the bench account as
// the page's sign-in does; a failure ends the run.
#include <utility>

#include "bench/folder/timing.hpp"
#include "core/api/account.hpp"
#include "service/service.hpp"
#include "service/sign_in.hpp"

namespace orvel::bench {

inline void sign_in_bench_account(service::Service& svc) {
  api::ApiClient c = service::make_api_client(svc, std::nullopt);
  auto login = api::post_login(c, "bench", "password1", std::nullopt, "bench");
  if (!login) die("sign-in: " + login.error().text());
  service::finish_sign_in(svc, login->user, std::move(c));
}

}  // namespace orvel::bench
