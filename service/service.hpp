#pragma once
// The background side's one shared record: settings, the signed-in API
// client, the account's chosen parts, the status and the work line's sender,
// each under a lock of its own, and the small operations derived from it.
//
// Lock order: the locks are independent and taken one at a time; only
// line_context nests them, as API client, then parts, then settings. The
// status is published by changing it under the status lock, copying a
// snapshot, releasing the lock and only then handing the snapshot to the
// sink (through the delivery lock, which is taken with no other lock held).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/transport.hpp"
#include "core/changes/parts.hpp"
#include "core/client/channel.hpp"
#include "core/engine/line_context.hpp"
#include "platform/clock.hpp"
#include "service/own_writes.hpp"
#include "service/settings.hpp"
#include "service/status.hpp"
#include "service/work_message.hpp"

namespace orvel::service {

struct ServiceOptions {
  std::filesystem::path data_dir;
  bool use_credential_store = true;  // else the token lives only in the file
  // Time for the activity throttle and the cycle; none: the system's clocks.
  const platform::Clock* clock = nullptr;
  // The time limits of every request the service's API clients make.
  api::AgentOptions http;
  // Whether the game client runs; none: the system's process list.
  engine::ClientProbe client_probe;
};

// Receives every published status. It may be called from any thread; the
// service calls it with no lock of its own held, one snapshot at a time and
// never with a snapshot older than one it already delivered.
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  virtual void call(const Status& status) = 0;
};

// What the work line receives (work_message.hpp). Sent through post, which
// drops a message when the line is not there.

// What became of a message sent to the work line.
enum class Sent {
  Taken,
  Full,  // a request, while as many as the line holds wait already
  Gone,  // the line's receiving end is gone
};

// The sending end of the work line's channel. A message not taken is
// dropped.
class WorkSender {
 public:
  virtual ~WorkSender() = default;
  virtual Sent send(WorkMessage message) = 0;
};

using SharedClient = std::shared_ptr<const api::ApiClient>;

class Service {
 public:
  Service(const ServiceOptions& options, std::shared_ptr<StatusSink> sink, Settings settings);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  bool use_credential_store() const { return use_credential_store_; }
  const platform::Clock& clock() const { return *clock_; }
  const api::AgentOptions& http_options() const { return http_; }
  // Asked before any write into a client folder.
  const engine::ClientProbe& client_probe() const { return client_probe_; }

  // Copies taken under each part's lock.
  Settings settings() const;
  Status status() const;
  std::optional<SharedClient> api_client() const;
  changes::PartSet chosen_parts() const;

  // Changes the settings under their lock and saves them before releasing it.
  template <class F>
  void edit_settings(F&& change) {
    std::lock_guard lock(settings_mutex_);
    change(settings_);
    save_settings(settings_, data_dir_);
  }
  // Changes the settings in memory only.
  template <class F>
  void edit_settings_unsaved(F&& change) {
    std::lock_guard lock(settings_mutex_);
    change(settings_);
  }
  // Changes the status under its lock, then publishes the snapshot.
  template <class F>
  void publish(F&& change) {
    publish_if([&](ServiceState& st) {
      change(st);
      return true;
    });
  }
  // Changes the status under its lock and publishes only when the change
  // answers true; otherwise the next publication carries it (the line's
  // next due time, moving with each change of a burst).
  template <class F>
  void publish_if(F&& change) {
    Status snapshot;
    {
      std::lock_guard lock(status_mutex_);
      if (!change(state_)) return;
      state_.sequence = ++sequence_;
      snapshot = status_snapshot(state_);
    }
    deliver(snapshot);
  }
  // Reads the status under its lock without publishing.
  template <class F>
  auto read_status(F&& read) const {
    std::lock_guard lock(status_mutex_);
    return read(state_);
  }

  // Where the program wrote into a client folder: each path as its write
  // left it, told by the engine right after the write, and what of it waits
  // to be saved, told by the request that wrote. Taken by the work line
  // after each request and cycle; one note per channel.
  void note_written(client::Channel channel, const std::filesystem::path& dir,
                    std::string_view relative);
  void note_waiting(client::Channel channel, const std::filesystem::path& dir, PendingFrom from);
  std::vector<ProgramWrite> take_program_writes();

  void set_chosen_parts(changes::PartSet parts);
  // Replaces the client (none: signed out); the previous reference is dropped.
  void set_api_client(std::optional<SharedClient> client);
  // The client is still the one held (the same shared record).
  bool holds_client(const SharedClient& client) const;

  // The setters of the settings command family.
  void set_paused(bool paused);
  void set_device_name(std::string_view name);
  void set_close_action(std::string_view action);
  void set_lang(std::optional<std::string> lang);
  void set_theme(std::string_view theme);

  // The work line's messages; dropped while no line runs.
  // Gone when no line is there.
  Sent post(WorkMessage message);
  void stop() { post({WorkMessage::Kind::Stop}); }
  void save_now() { post({WorkMessage::Kind::RunNow}); }
  void set_line_sender(std::shared_ptr<WorkSender> sender);
  // A page call's request was answered by the server. While the status says
  // the server could not be reached (an installation's error is "network" or
  // "timeout") and no cycle runs, the line is asked for a cycle at once, so
  // the status says it is back within seconds rather than at the next
  // timed cycle, up to ten minutes later. Once for each status so shown.
  void server_answered();

  // The base of a channel's engine context (see line_context below).
  friend std::optional<engine::LineContext> line_context(Service& service, client::Channel channel);

 private:
  void deliver(const Status& snapshot);

  const std::filesystem::path data_dir_;
  const std::shared_ptr<StatusSink> sink_;
  const bool use_credential_store_;
  const platform::Clock* const clock_;
  const api::AgentOptions http_;
  const engine::ClientProbe client_probe_;

  mutable std::mutex settings_mutex_;
  Settings settings_;
  mutable std::mutex client_mutex_;
  std::optional<SharedClient> client_;
  mutable std::mutex parts_mutex_;
  changes::PartSet parts_;
  mutable std::mutex status_mutex_;
  ServiceState state_;
  std::uint64_t sequence_ = 0;
  mutable std::mutex line_mutex_;
  std::shared_ptr<WorkSender> line_sender_;
  std::mutex delivery_mutex_;
  std::uint64_t delivered_ = 0;
  std::mutex writes_mutex_;
  std::vector<ProgramWrite> writes_;
  // The status sequence for which server_answered last asked for a cycle.
  std::atomic<std::uint64_t> caught_up_at_{UINT64_MAX};
  // The channel's note, made when missing; under writes_mutex_.
  ProgramWrite& write_of(client::Channel channel, const std::filesystem::path& dir);
};

// Builds the service: settings loaded, a silent sign-in when the settings
// hold a user and a token is stored, the installations found. Publishes once
// for the sign-in (when it happens) and once for the installations. Its
// work line is the caller's to start (start_work_line); until then every
// message to it is dropped.
std::shared_ptr<Service> start_service(const ServiceOptions& options,
                                       std::shared_ptr<StatusSink> sink);

// The program's data folder: $XDG_DATA_HOME/orvelbackup, else
// ~/.local/share/orvelbackup, else this user's fallback folder (created
// 0700). Only the fallback is created; none when no folder can be trusted.
std::optional<std::filesystem::path> data_dir();

// The user name lower-cased, every character but ASCII letters, digits, "-",
// "." and "_" replaced by "_"; a key that would name a folder itself or its
// parent ("", "." or "..") is "_".
std::string user_key(std::string_view user);
// <data>/state/<user key>/p<profile id>.
std::filesystem::path state_dir_for(const std::filesystem::path& data_dir, std::string_view user,
                                    std::int64_t profile);
// The signed-in user's current profile folder; none without a user or a
// profile in the settings.
std::optional<std::filesystem::path> state_dir(const Service& service);

// A fresh client for the settings' server with the token and this
// computer's machine identifier.
api::ApiClient make_api_client(const Service& service, std::optional<std::string> token);

// Installs the client (or none) and the user, then publishes: signed_in
// mirrors the client, signed_out takes the given mark (false but for a
// sign-out the server forced), and without a client every install entry
// loses its outcomes, summary, pending choice and error.
void rebuild_state(Service& service, std::optional<SharedClient> client,
                   std::optional<std::string> user, bool signed_out = false);

// Finds the installations again (no lock held) and publishes; each channel's
// entry keeps what the previous entry of that channel had.
void rescan_installs(Service& service);

// The engine context of a channel without its callables: none without
// an installation of the channel, a client, a user or a profile. User,
// profile, parts and client are read in one go under the locks, so the state
// folder always belongs to the profile the context carries.
std::optional<engine::LineContext> line_context(Service& service, client::Channel channel);

// The callables a caller adds to the context.
bool client_running_probe();
double pace_factor(bool client_running);
// Publishes progress at most once per 300 ms, always when a batch completes.
void report_activity(ActivityThrottle& throttle, Service& service,
                     const engine::Activity& activity);
// A sink for one run, with a throttle of its own.
engine::ActivitySink activity_sink(const std::shared_ptr<Service>& service);

}  // namespace orvel::service
