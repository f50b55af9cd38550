#include "service/work_line.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/api/call_cancel.hpp"
#include "platform/free_memory.hpp"
#include "platform/thread_name.hpp"
#include "platform/thread_priority.hpp"
#include "service/own_writes.hpp"
#include "service/recover_steps.hpp"
#include "service/sync_cycle.hpp"
#include "service/watcher.hpp"

namespace orvel::service {

void run_line(LineActions& actions, WorkReceiver& receiver, const platform::Clock& clock) {
  actions.started();
  LineTimers timers = LineTimers::at_start(clock.steady_nanos());
  for (;;) {
    Received got = receiver.receive(timers.deadline());
    if (auto* m = std::get_if<WorkMessage>(&got)) {
      switch (m->kind) {
        case WorkMessage::Kind::Changed:
          if (!actions.change_counts()) continue;
          timers.changed(clock.steady_nanos());
          actions.change_seen(timers.cycle_deadline());
          continue;
        case WorkMessage::Kind::RunNow:
          timers.run_now(clock.steady_nanos());
          break;
        case WorkMessage::Kind::Ask: {
          LineAnswer answer = m->request ? actions.handle(m->request)
                                         : LineAnswer(std::unexpected(stopped_error()));
          if (m->reply) m->reply->give(std::move(answer));
          // A file change seen before the request stays pending: its quiet
          // time still runs and its cycle still comes.
          continue;
        }
        case WorkMessage::Kind::Stop:
          return;
      }
    }
    const std::int64_t now = clock.steady_nanos();
    bool running = timers.client_was_running;
    if (timers.poll_due(now)) {
      running = actions.client_running();
      actions.client_seen(running);
      timers.polled(now, running);
    }
    if (timers.cycle_due(now)) {
      // Nothing moves the timers while the cycle runs (messages wait in the
      // channel), so when the next one falls due is known before it starts.
      timers.cycled(now);
      // Given up for a request: due again at once, after the requests.
      if (!actions.run_cycle(timers.cycle_deadline())) timers.run_now(now);
      actions.cycle_done();
    }
    timers.client_was_running = running;
  }
}

namespace {

// The line's actions on a real service.
class ServiceLine final : public LineActions {
 public:
  ServiceLine(std::shared_ptr<Service> service, std::shared_ptr<WorkQueue> queue, LineEnv env)
      : service_(std::move(service)), queue_(std::move(queue)), env_(std::move(env)) {}

  void started() override {
    list_ = watch_list();
    watcher_ = make_watcher(queue_, list_, events_);
    // Before anything looks at the folders: a step a crash cut short is
    // finished first, and only then is the rest a change.
    const RecoveredAll recovered = recover();
    note_changes_made_meanwhile(*service_, recovered.undone);
  }
  bool client_running() override { return env_.client_probe(); }
  void client_seen(bool running) override {
    if (!running && recovery_waits_) recover();
    bool changed =
        service_->read_status([&](const ServiceState& st) { return st.client_open != running; });
    if (changed) service_->publish([&](ServiceState& st) { st.client_open = running; });
  }
  bool run_cycle(std::int64_t next_due) override {
    // A request that needs no server, sent meanwhile, gives up the cycle's
    // waits on the server (those that change nothing there).
    auto give_up = std::make_shared<api::CallCancel>(api::CallCancel::Reach::Reads);
    queue_->cycle_runs(give_up);
    const bool ended = service::run_cycle(*service_, env_.client_probe,
                                          unix_seconds_at(clock(), next_due), give_up);
    queue_->cycle_runs(nullptr);
    look_at_writes();
    return ended;
  }
  bool change_counts() override {
    const auto seen = events_->take();
    seen_ = own_.judge(seen);
    return seen_.has_value();
  }
  // Shown at once, and so is each move of the due time during a burst: it
  // is in whole seconds, so that is at most about once a second.
  void change_seen(std::int64_t next_due) override {
    const std::int64_t due = unix_seconds_at(clock(), next_due);
    const PendingFrom from = seen_.value_or(PendingFrom::Change);
    service_->publish_if([&](ServiceState& st) {
      const bool moved = st.next_run != due;
      st.next_run = due;
      const bool noted = note_pending(st, from);
      return moved || noted;
    });
  }
  void cycle_done() override {
    // What the cycle read and sent is freed; the line may now idle for
    // minutes or weeks, and the memory is not kept for it.
    platform::release_free_memory();
    WatchList fresh = watch_list();
    if (fresh.entries.size() == list_.entries.size() &&
        same_watch_list(fresh.entries, list_.entries))
      return;
    // The new watcher starts before the old one goes; a change both see
    // only restarts the quiet time twice.
    auto next = make_watcher(queue_, fresh, events_);
    list_ = std::move(fresh);
    watcher_ = std::move(next);
  }
  LineAnswer handle(const LineRequest& request) override {
    // A request is a command's body: one that throws answers "local" with
    // its message, and the line lives on for the next.
    LineAnswer answer = std::unexpected(UiError{"local", "request failed"});
    try {
      answer = request(LineCall{*service_, env_.client_probe});
    } catch (const std::exception& e) {
      answer = std::unexpected(UiError{"local", std::string("request failed: ") + e.what()});
    } catch (...) {
    }
    look_at_writes();
    // What a request sent (a go back's version) ends with it: its last
    // progress would else stay on show until a cycle's end cleared it.
    service_->publish_if([](ServiceState& st) {
      if (!st.activity) return false;
      st.activity.reset();
      return true;
    });
    return answer;
  }
  void stop_watching() { watcher_.reset(); }

 private:
  // The folders as the program's writes just left them; the watcher's
  // events of those writes come later. Writes that wait to be saved start
  // the quiet time like a change, so their cycle comes, watcher or not.
  void look_at_writes() {
    // Nothing waits once a cycle (here or inside a request) saved it all.
    if (!service_->read_status([](const ServiceState& st) { return st.pending; })) own_.all_saved();
    for (ProgramWrite& w : service_->take_program_writes()) {
      const client::Channel channel = w.channel;
      const bool waits = w.waits.has_value();
      own_.mark(std::move(w));
      if (waits) {
        events_->seen(channel);
        (void)queue_->send(WorkMessage{WorkMessage::Kind::Changed});
      }
    }
  }

  RecoveredAll recover() {
    RecoveredAll done = recover_all(*service_, env_.client_probe);
    recovery_waits_ = done.waits_for_client;
    look_at_writes();
    return done;
  }

  const platform::Clock& clock() const { return env_.clock ? *env_.clock : service_->clock(); }

  std::shared_ptr<Service> service_;
  std::shared_ptr<WorkQueue> queue_;
  LineEnv env_;
  WatchList list_;
  std::shared_ptr<FolderEvents> events_ = std::make_shared<FolderEvents>();
  std::unique_ptr<Watcher> watcher_;
  OwnWrites own_;
  std::optional<PendingFrom> seen_;  // what the last change message meant
  bool recovery_waits_ = false;      // for the game to close
};

}  // namespace

void work_line_loop(std::shared_ptr<Service> service, std::shared_ptr<WorkQueue> queue,
                    LineEnv env) {
  platform::set_thread_name("orvelbackup");
  (void)platform::set_background_priority();
  if (!env.client_probe) env.client_probe = service->client_probe();
  const platform::Clock& clock = env.clock ? *env.clock : service->clock();
  {
    ServiceLine line(service, queue, std::move(env));
    run_line(line, *queue, clock);
    // Closing first: a request queued behind the Stop, or sent from now on,
    // is answered "stopped" at once.
    queue->close();
    line.stop_watching();
  }
  service.reset();
}

std::shared_ptr<WorkQueue> start_work_line(const std::shared_ptr<Service>& service, LineEnv env) {
  const platform::Clock& clock = env.clock ? *env.clock : service->clock();
  auto queue = std::make_shared<WorkQueue>(clock);
  service->set_line_sender(queue);
  try {
    std::thread(work_line_loop, service, queue, std::move(env)).detach();
  } catch (const std::system_error&) {
    // A platform fault, not a user error: the program cannot run without it.
    std::fputs("abrir a linha de trabalho\n", stderr);
    std::abort();
  }
  return queue;
}

void send_request(Service& service, LineRequest request, std::shared_ptr<LineReplyTo> reply,
                  bool asks_server) {
  // Not taken, the message is dropped with its copy of the reply; this one
  // answers "busy" when the line holds too many, else goes to answer
  // "stopped".
  if (service.post(WorkMessage{WorkMessage::Kind::Ask, std::move(request), reply, asks_server}) ==
      Sent::Full)
    reply->give(std::unexpected(UiError{"busy", ""}));
}

void send_request(Service& service, LineRequest request, LineReply reply, bool asks_server) {
  send_request(service, std::move(request), std::make_shared<ReplySender>(std::move(reply)),
               asks_server);
}

}  // namespace orvel::service
