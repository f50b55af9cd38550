#pragma once
// What the service tests share: a sink that records every status it is
// handed, file helpers and the Secret Service state the test script set up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "service/service.hpp"
#include "tests/fixtures/client_folder.hpp"

namespace orvel::service::testing {

class RecordingSink final : public StatusSink {
 public:
  void call(const Status& status) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(status);
  }
  std::vector<Status> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Status> seen_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void put(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

using fixtures::mode_of;

// "unlocked", "locked" or "absent" under with_secret_service.sh; empty otherwise.
inline std::string secret_service_state() {
  const char* s = std::getenv("ORVEL_TEST_SECRET_SERVICE");
  return s ? s : "";
}

}  // namespace orvel::service::testing
