#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvel::platform {
namespace {

// From linux/ioprio.h, which older kernels' headers lack.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;

}  // namespace

bool set_background_priority() {
  // On Linux a thread id names one thread to both calls, not the process.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  const bool nice_ok = ::setpriority(PRIO_PROCESS, tid, 10) == 0;
  const bool io_ok = ::syscall(SYS_ioprio_set, kIoprioWhoProcess, static_cast<int>(tid),
                               kIoprioClassIdle << kIoprioClassShift) == 0;
  return nice_ok && io_ok;
}

}  // namespace orvel::platform
