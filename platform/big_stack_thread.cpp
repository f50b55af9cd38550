/*
 * Starts a pthread with the requested stack size and joins it before returning, so `work` is
 * passed by address, without a copy. An error means that `work` never ran.
 */
#include "platform/big_stack_thread.hpp"

#include <pthread.h>

namespace orvel::platform {

namespace {

void* trampoline(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

std::expected<void, std::error_code> run_with_stack(std::size_t stack_bytes,
                                                    const std::function<void()>& work) {
  pthread_attr_t attr;
  if (int e = ::pthread_attr_init(&attr); e != 0)
    return std::unexpected(std::error_code(e, std::system_category()));
  // A refused size skips the creation but still reaches the destroy call below.
  int e = ::pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (e == 0)
    e = ::pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&work));
  ::pthread_attr_destroy(&attr);
  if (e != 0) return std::unexpected(std::error_code(e, std::system_category()));
  ::pthread_join(thread, nullptr);
  return {};
}

}  // namespace orvel::platform
