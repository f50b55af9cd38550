/*
 * Cuts the name to 15 bytes first, because Linux refuses longer ones outright.
 */
#include "platform/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace orvel::platform {

void set_thread_name(std::string_view name) {
  std::string cut(name.substr(0, 15));
  (void)::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace orvel::platform
