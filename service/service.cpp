/*
 * Holds the state that the page's threads and the work line share, and builds the clients, folders
 * and contexts that operations run with. Settings, status, API client, chosen parts, noted writes
 * and the line's sender each have their own mutex, and readers get copies. A changed setting that
 * the page shows goes to the settings first and then to the published status. Starting loads the
 * settings, signs in with a stored token if there is one, and scans for installations. A line
 * operation later gathers what it needs into one context.
 */
#include "service/service.hpp"

#include <utility>

#include "core/client/installs.hpp"
#include "core/client/machine_id.hpp"
#include "core/text/text.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_file.hpp"
#include "service/token_store.hpp"

namespace orvel::service {

// A clock given in the options is kept as a bare pointer, so it must outlive the service. Device
// name and paused flag are copied into the status here, so the first snapshot already agrees with
// the settings.
Service::Service(const ServiceOptions& options, std::shared_ptr<StatusSink> sink, Settings settings)
    : data_dir_(options.data_dir),
      sink_(std::move(sink)),
      use_credential_store_(options.use_credential_store),
      clock_(options.clock ? options.clock : &platform::system_clock()),
      http_(options.http),
      client_probe_(options.client_probe ? options.client_probe
                                         : engine::ClientProbe(client_running_probe)),
      settings_(std::move(settings)),
      parts_(changes::default_parts()) {
  state_.device_name = settings_.device_name;
  state_.paused = settings_.paused;
}

Settings Service::settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

Status Service::status() const {
  std::lock_guard lock(status_mutex_);
  return status_snapshot(state_);
}

// The caller gets its own shared reference, so a request under way keeps its client alive even if
// a sign-out replaces it meanwhile.
std::optional<SharedClient> Service::api_client() const {
  std::lock_guard lock(client_mutex_);
  return client_;
}

changes::PartSet Service::chosen_parts() const {
  std::lock_guard lock(parts_mutex_);
  return parts_;
}

// The caller must hold writes_mutex_ and use the reference only while holding it. A channel has at
// most one entry: asking with another folder drops the old entry with its paths and what it had
// waiting.
ProgramWrite& Service::write_of(client::Channel channel, const std::filesystem::path& dir) {
  for (auto& w : writes_)
    if (w.channel == channel && w.dir == dir) return w;
  std::erase_if(writes_, [&](const ProgramWrite& w) { return w.channel == channel; });
  return writes_.emplace_back(ProgramWrite{channel, dir, std::nullopt, {}});
}

void Service::note_written(client::Channel channel, const std::filesystem::path& dir,
                           std::string_view relative) {
  std::lock_guard lock(writes_mutex_);
  // The qualified name picks the free function; the plain one would mean this member. The path's
  // stat is taken under the lock, right at the call.
  service::note_written(write_of(channel, dir), relative);
}

void Service::note_waiting(client::Channel channel, const std::filesystem::path& dir,
                           PendingFrom from) {
  std::lock_guard lock(writes_mutex_);
  // The latest source wins: Undo followed by Market for the same folder leaves Market.
  write_of(channel, dir).waits = from;
}

std::vector<ProgramWrite> Service::take_program_writes() {
  std::lock_guard lock(writes_mutex_);
  // Taking and emptying happen under one lock, so a write is handed over once, and one noted just
  // afterwards waits for the next call.
  return std::exchange(writes_, {});
}

void Service::set_chosen_parts(changes::PartSet parts) {
  std::lock_guard lock(parts_mutex_);
  parts_ = parts;
}

void Service::set_api_client(std::optional<SharedClient> client) {
  // Declared outside the locked block so that, if this was the last reference, the old client is
  // destroyed after the mutex is released.
  std::optional<SharedClient> old;
  {
    std::lock_guard lock(client_mutex_);
    old = std::exchange(client_, std::move(client));
  }
}

bool Service::holds_client(const SharedClient& client) const {
  std::lock_guard lock(client_mutex_);
  // Compares identity, not content: another client built with the same token does not match, and a
  // null one never does.
  return client && client_ && client_->get() == client.get();
}

void Service::deliver(const Status& snapshot) {
  if (!sink_) return;
  // Publications from several threads may arrive here in any order; the
  // page must end up showing the newest, so an older one is dropped.
  std::lock_guard lock(delivery_mutex_);
  // With 7 delivered, a late 6 or a second 7 is dropped. The sink is called with the lock still
  // held, so a newer snapshot cannot overtake this one on its way to the page.
  if (snapshot.sequence <= delivered_) return;
  delivered_ = snapshot.sequence;
  sink_->call(snapshot);
}

void Service::set_paused(bool paused) {
  edit_settings([&](Settings& s) { s.paused = paused; });
  publish([&](ServiceState& st) { st.paused = paused; });
  // Asked for last, when the settings and the status have both stopped saying paused.
  if (!paused) save_now();
}

void Service::set_device_name(std::string_view name) {
  std::string clean = clean_device_name(name);
  // A name with nothing left after cleaning is ignored, and the previous one stays.
  if (clean.empty()) return;
  edit_settings([&](Settings& s) { s.device_name = clean; });
  publish([&](ServiceState& st) { st.device_name = clean; });
}

void Service::set_close_action(std::string_view action) {
  edit_settings([&](Settings& s) { s.close_action = normal_close_action(action); });
}

void Service::set_lang(std::optional<std::string> lang) {
  edit_settings([&](Settings& s) { s.lang = std::move(lang); });
}

void Service::set_theme(std::string_view theme) {
  edit_settings([&](Settings& s) { s.theme = normal_theme(theme); });
}

Sent Service::post(WorkMessage message) {
  std::lock_guard lock(line_mutex_);
  // Sent with the lock held, so the sender cannot be swapped during the send. Without a line, the
  // caller learns it from Gone.
  return line_sender_ ? line_sender_->send(message) : Sent::Gone;
}

void Service::set_line_sender(std::shared_ptr<WorkSender> sender) {
  std::lock_guard lock(line_mutex_);
  line_sender_ = std::move(sender);
}

std::shared_ptr<Service> start_service(const ServiceOptions& options,
                                       std::shared_ptr<StatusSink> sink) {
  auto service =
      std::make_shared<Service>(options, std::move(sink), load_settings(options.data_dir));
  // A silent sign-in: no request is made for it, so a token the server no
  // longer takes is found out by the first request it refuses.
  if (auto user = service->settings().user)
    if (auto token = load_token(options.data_dir, *user, options.use_credential_store)) {
      // The saved profile is followed from the start, its name shown once a
      // profile list gives it; the sign-in's publication carries it.
      if (auto profile = service->settings().profile)
        service->publish_if([&](ServiceState& st) {
          st.profile = ProfileRef{*profile, ""};
          return false;
        });
      rebuild_state(*service,
                    std::make_shared<const api::ApiClient>(make_api_client(*service, token)),
                    *user);
    }
  // Runs whether or not the sign-in happened, so the installations are listed for a signed-out
  // user too.
  rescan_installs(*service);
  return service;
}

std::optional<std::filesystem::path> data_dir() {
  if (auto dir = platform::data_folder()) return dir;
  if (auto fallback = platform::fallback_data_folder()) return *fallback;
  return std::nullopt;
}

std::string user_key(std::string_view user) {
  std::string key;
  // Walks code points rather than bytes, so a multi-byte character becomes a single underscore:
  // "A/B@c" gives "a_b_c".
  for (char32_t c : text::code_points(text::to_lower(user))) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_';
    key.push_back(keep ? static_cast<char>(c) : '_');
  }
  // An empty key would drop the user's level from the path, and the dot names would point at the
  // state folder itself or its parent.
  if (key.empty() || key == "." || key == "..") return "_";
  return key;
}

std::filesystem::path state_dir_for(const std::filesystem::path& data_dir, std::string_view user,
                                    std::int64_t profile) {
  // User "A/b" with profile 12 gives state/a_b/p12 under the data folder.
  return data_dir / "state" / user_key(user) / ("p" + std::to_string(profile));
}

std::optional<std::filesystem::path> state_dir(const Service& service) {
  // One copy serves both fields, so user and profile come from the same moment.
  Settings s = service.settings();
  if (!s.user || !s.profile) return std::nullopt;
  return state_dir_for(service.data_dir(), *s.user, *s.profile);
}

api::ApiClient make_api_client(const Service& service, std::optional<std::string> token) {
  std::string server = service.settings().server;
  api::ApiClient client =
      api::api_client_new(std::move(server), std::move(token), service.http_options());
  client.machine = client::machine_id(service.data_dir());
  return client;
}

void rebuild_state(Service& service, std::optional<SharedClient> client,
                   std::optional<std::string> user, bool signed_out) {
  const bool signed_in = client.has_value();
  // The client is swapped before the status is published, so whoever sees the new sign-in state
  // finds the matching client already in place.
  service.set_api_client(std::move(client));
  service.publish([&](ServiceState& st) {
    st.signed_in = signed_in;
    st.user = std::move(user);
    st.signed_out = signed_out;
    // Signing out clears results tied to the account, while the installation's channel, folder and
    // version stay, as does its recovery notice.
    if (!signed_in)
      for (auto& i : st.installs) {
        i.last.reset();
        i.shots.reset();
        i.needs_choice.reset();
        i.error.reset();
      }
  });
}

void rescan_installs(Service& service) {
  // The scan is done before publishing, so the change to the status only merges its result.
  auto found = client::find_installs();
  service.publish([&](ServiceState& st) {
    std::vector<Install> old = std::move(st.installs);
    st.installs.clear();
    for (const auto& f : found) {
      Install entry;
      entry.channel = f.channel;
      entry.root = text::lossy_utf8(f.dir.string());
      entry.version = f.version;
      for (auto& o : old)
        if (o.channel == f.channel) {
          entry.last = o.last;
          entry.shots = o.shots;
          entry.needs_choice = o.needs_choice;
          entry.error = o.error;
          entry.recovery = o.recovery;
          break;
        }
      st.installs.push_back(std::move(entry));
    }
  });
}

// Gives none when the channel has no installation, when no client is set, or when the settings
// lack a user or a profile. The context points to the service's clock, so it must not outlive the
// service.
std::optional<engine::LineContext> line_context(Service& service, client::Channel channel) {
  std::optional<client::ClientInstall> install;
  for (auto& i : client::find_installs())
    if (i.channel == channel) {
      install = std::move(i);
      break;
    }
  if (!install) return std::nullopt;
  SharedClient api;
  changes::PartSet parts;
  std::optional<std::string> user;
  std::optional<std::int64_t> profile;
  {
    // The three locks are held together so that none of these values changes while the others are
    // read. Code that takes more than one must keep this order, client, parts, settings, or two
    // threads could block each other.
    std::lock_guard client_lock(service.client_mutex_);
    if (!service.client_) return std::nullopt;
    api = *service.client_;
    std::lock_guard parts_lock(service.parts_mutex_);
    parts = service.parts_;
    std::lock_guard settings_lock(service.settings_mutex_);
    user = service.settings_.user;
    profile = service.settings_.profile;
  }
  if (!user || !profile) return std::nullopt;
  engine::LineContext context;
  context.install = std::move(*install);
  context.state_folder = state_dir_for(service.data_dir(), *user, *profile);
  context.api = std::move(api);
  context.profile = *profile;
  context.parts = parts;
  context.clock = &service.clock();
  return context;
}

bool client_running_probe() { return client::client_running(); }

double pace_factor(bool client_running) { return client_running ? 3.0 : 1.0; }

void report_activity(ActivityThrottle& throttle, Service& service,
                     const engine::Activity& activity) {
  // Held through the publication as well, so activities from several threads reach the status in
  // the order the throttle admitted them.
  std::lock_guard lock(throttle.mutex());
  if (!throttle.admit(activity)) return;
  service.publish([&](ServiceState& st) { st.activity = activity; });
}

engine::ActivitySink activity_sink(const std::shared_ptr<Service>& service) {
  auto throttle = std::make_shared<ActivityThrottle>(service->clock());
  // Copies of the sink share one throttle, and each keeps the service alive for as long as it
  // exists.
  return [throttle, service](const engine::Activity& activity) {
    report_activity(*throttle, *service, activity);
  };
}

}  // namespace orvel::service
