#pragma once
// The one thread on which every sync and every request that must not run
// beside one happens. Its loop is a state machine over the line's timers
// (line_timers.hpp), the channel's receiver and a set of actions, so tests
// run the very loop in virtual time with actions of their own.
#include <functional>
#include <memory>

#include "core/engine/line_context.hpp"
#include "platform/clock.hpp"
#include "service/line_timers.hpp"
#include "service/service.hpp"
#include "service/work_message.hpp"
#include "service/work_queue.hpp"

namespace orvel::service {

// What the loop does at each point; the service's own are in work_line.cpp.
class LineActions {
 public:
  virtual ~LineActions() = default;
  virtual void started() {}
  virtual bool client_running() = 0;
  // The poll's answer, published when it differs from the status.
  virtual void client_seen(bool running) = 0;
  // `next_due`: the instant the following cycle falls due by the timers,
  // for the status to show once this one ends. False when the cycle gave
  // up for a request that waited behind it: the loop runs the request and
  // then the cycle again.
  virtual bool run_cycle(std::int64_t next_due) = 0;
  // Whether a file change message is a change at all: the events of the
  // program's own writes, whose result is saved already, are not, and start
  // no quiet time.
  virtual bool change_counts() { return true; }
  // A file change was seen; the next cycle now falls due at `next_due`.
  virtual void change_seen(std::int64_t next_due) { (void)next_due; }
  // After each cycle: the watch list again, and a new watcher if it changed.
  virtual void cycle_done() {}
  // Runs a request: its body, on the line's thread.
  virtual LineAnswer handle(const LineRequest& request) = 0;
};

// Turn after turn until a Stop: wait for a message until the earliest
// deadline, handle it, and after a timeout or a RunNow run the checks (a
// poll when due, then a cycle when due). A request keeps a pending file
// change pending, so that change is still backed up after its quiet time.
// A cycle that gave up for a request stays due: it runs at the first
// checks after the requests waiting.
void run_line(LineActions& actions, WorkReceiver& receiver, const platform::Clock& clock);

// How a service's line reaches the game client and the time; the defaults
// are the real ones.
struct LineEnv {
  engine::ClientProbe client_probe;        // empty: the service's
  const platform::Clock* clock = nullptr;  // none: the service's clock
};

// Creates the channel, puts its sender into the service and starts the
// detached thread "orvelbackup" that runs the loop with a reference to the
// service. Answers the channel (tests and the idle benchmark watch it).
std::shared_ptr<WorkQueue> start_work_line(const std::shared_ptr<Service>& service,
                                           LineEnv env = {});

// The line thread's body: background priority, the watcher, the loop; at
// the end the channel closes (every queued request answers "stopped") and
// the watcher stops.
void work_line_loop(std::shared_ptr<Service> service, std::shared_ptr<WorkQueue> queue,
                    LineEnv env);

// Sends a request (line_request) to the line and returns at once. The
// request waits in the line's channel with no time limit, holding no
// thread: the line calls `reply` with what its body answered once it has
// run it, or "stopped" comes when no line takes it or the line ends before
// answering, and "busy" when too many requests wait already (both possibly
// at once, on the calling thread). `asks_server`: false for a request that
// never waits on the server, which a cycle's wait there must not hold up.
void send_request(Service& service, LineRequest request, std::shared_ptr<LineReplyTo> reply,
                  bool asks_server = true);
void send_request(Service& service, LineRequest request, LineReply reply, bool asks_server = true);

}  // namespace orvel::service
