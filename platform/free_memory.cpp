/*
 * Asks glibc to return free heap pages, with no padding kept on top.
 */
#include "platform/free_memory.hpp"

#include <malloc.h>

namespace orvel::platform {

void release_free_memory() { (void)::malloc_trim(0); }

}  // namespace orvel::platform
