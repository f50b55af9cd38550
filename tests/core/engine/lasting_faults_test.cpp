// A disk that stays full from any step of an engine operation on, a read
// that fails at any step, and a crash at any step. For the save, the bring,
// the undo, the market apply and the screenshot pass: nothing is answered
// done that was not done, every client and state file holds its bytes from
// before or after, a failure names the file with the system's error, and
// once the fault is lifted the next run completes. After a crash, the next
// cycle finds the client folder wholly as before the operation or wholly as
// after it, and saves nothing else.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/api/lines.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/bring.hpp"
#include "core/engine/market_apply.hpp"
#include "core/engine/scan_line.hpp"
#include "core/engine/shots_pass.hpp"
#include "core/engine/sync_run.hpp"
#include "core/engine/undo.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "platform/file_layer.hpp"
#include "tests/core/engine/fault_child.hpp"
#include "tests/core/engine/sync_world.hpp"
#include "tests/fixtures/png_builder.hpp"

using namespace orvel;
using namespace orvel::engine;
using namespace orvel::engine::test_support;

// Named, not anonymous: the unity build joins this file with others that
// have helpers of the same names.
namespace faults_table {

using Files = std::map<std::string, std::string>;

// What an operation answered: done, with the form of its answer, or its
// failure.
struct Answer {
  bool done = false;
  std::string text;  // the answer's form when done, the failure's text otherwise
  std::optional<client::CoreError> core;
};

template <class T, class Form>
Answer answer_of(const EngineResult<T>& r, Form form) {
  if (r) return {true, form(*r), std::nullopt};
  const auto* core = std::get_if<client::CoreError>(&r.error());
  return {false, engine_error_text(r.error()), core ? std::optional(*core) : std::nullopt};
}

std::string journal_form(const client::Journal& j) {
  // Without its root and time, which differ from scene to scene.
  client::Journal lists = j;
  lists.root = "/";
  lists.at = 0;
  return client::journal_to_json(lists).value_or("?");
}

bool is_temp(const std::string& path) {
  return client::is_temp_file_name(std::filesystem::path(path).filename().string()) ||
         path.ends_with(".tmp");
}

// The state files that say what the engine did: the digest cache and the
// undo entries are left to the runs that read them, temporaries to the
// writes that replace them.
Files state_files(const std::filesystem::path& dir) {
  Files out;
  for (auto& [path, bytes] : engine_test::files_below(dir))
    if (!path.ends_with("/hashes.json") && path.find("/undo/") == std::string::npos &&
        !is_temp(path))
      out.emplace(path, std::move(bytes));
  return out;
}

// Every client file gets the time `seconds`, so that what the runs record
// of them is the same from scene to scene. A file changed later gets a later
// time, as the disk would give it.
void pin_times(const fixtures::ClientFolder& client, std::int64_t seconds = 1'700'000'000) {
  for (const auto& [path, bytes] : engine_test::files_below(client.dir()))
    client.set_modified(path, seconds);
}

// Writes each state file again with the same bytes: the engine then reads
// it, as a program started afresh does, rather than trusting what it kept.
void touch_state(const std::filesystem::path& state_dir) {
  for (const auto& [path, bytes] : engine_test::files_below(state_dir))
    std::ofstream(state_dir / path, std::ios::binary | std::ios::trunc) << bytes;
}

// One operation on folders and a server of its own, built afresh for each
// fault, so that every run of it makes the same calls.
class Scene {
 public:
  virtual ~Scene() = default;
  virtual Answer act() = 0;
  // Whether a run after a failed one finished the work: by default it
  // answers as a run without faults does.
  virtual bool completes(const Answer& clean, const Answer& next) const {
    return next.done && next.text == clean.text;
  }
  virtual const std::filesystem::path& client_dir() const = 0;
  virtual const std::filesystem::path& state_dir() const = 0;
  // The context of the computer that acts, for the cycle after a crash.
  virtual LineContext& context() = 0;
};

// The options file with hotkey F1 and view range 7; the save changes both.
class SaveScene : public Scene {
 public:
  SaveScene() {
    EXPECT_TRUE(world_.started);
    a_ = world_.computer("pc-a");
    a_->client.options(options_file("F1", "7"));
    a_->client.write("minimap/Minimap_Color_1.png", "map");
    a_->client.write("characterdata/1/hotkeys.json", "one");
    pin_times(a_->client);
    EXPECT_TRUE(sync_line(a_->context));
    a_->client.options(options_file("F2", "3"));
    a_->client.write("minimap/Minimap_Color_2.png", "new map");
    pin_times(a_->client, 1'700'000'100);
    // A run that scanned the change and failed to save it, as one cut off
    // from the server does: the save reads the options file from the disk.
    EXPECT_TRUE(scan_line(a_->context, std::nullopt));
    touch_state(a_->state.dir());
  }
  Answer act() override {
    return answer_of(sync_line(a_->context),
                     [](const SyncResult& r) { return outcome_to_json(r.outcome); });
  }
  // A version posted before the failure is adopted by the next run, or
  // found saved already when only the flush of its record failed.
  bool completes(const Answer& clean, const Answer& next) const override {
    if (!next.done) return false;
    auto want = json::parse(clean.text), got = json::parse(next.text);
    if (!want || !got) return false;
    return next.text == clean.text || (*got)["outcome"] == "nothing" ||
           ((*got)["outcome"] == "adopted" && (*got)["version"] == (*want)["version"]);
  }
  const std::filesystem::path& client_dir() const override { return a_->client.dir(); }
  const std::filesystem::path& state_dir() const override { return a_->state.dir(); }
  LineContext& context() override { return a_->context; }

 private:
  World world_;
  std::unique_ptr<Computer> a_;
};

// A version saved by one computer, brought into another whose folder holds
// other files: replaced, created (in a new character folder) and deleted.
class BringScene : public Scene {
 public:
  BringScene() {
    EXPECT_TRUE(world_.started);
    a_ = world_.computer("pc-a");
    a_->client.options(options_file("F1", "7"));
    a_->client.write("characterdata/1/a.json", "new a");
    a_->client.write("characterdata/2/b.json", "created b");
    a_->client.write("minimap/kept.png", "same map");
    pin_times(a_->client);
    EXPECT_TRUE(sync_line(a_->context));
    auto latest =
        api::get_latest_version(*a_->context.api, a_->context.profile, client::Channel::Live);
    EXPECT_TRUE(latest && *latest);
    if (latest && *latest) version_ = **latest;
    b_ = world_.computer_on_new_profile(*a_, "pc-b");
    b_->client.options(options_file("F9", "1", "5,5,1024,768"));
    b_->client.write("characterdata/1/a.json", "old a");
    b_->client.write("minimap/kept.png", "same map");
    b_->client.write("minimap/gone.png", "only here");
    pin_times(b_->client);
  }
  Answer act() override {
    return answer_of(bring_version(b_->context, version_, false), journal_form);
  }
  // A bring that failed after its client writes leaves nothing to write.
  bool completes(const Answer&, const Answer& next) const override { return next.done; }
  const std::filesystem::path& client_dir() const override { return b_->client.dir(); }
  const std::filesystem::path& state_dir() const override { return b_->state.dir(); }
  LineContext& context() override { return b_->context; }

 protected:
  World world_;
  std::unique_ptr<Computer> a_, b_;
  api::Version version_;
};

class UndoScene : public BringScene {
 public:
  UndoScene() { EXPECT_TRUE(bring_version(b_->context, version_, false)); }
  Answer act() override {
    auto r = undo_last(b_->context);
    if (!r) return {false, r.error().text(), r.error()};
    return {true, *r ? "undone" : "nothing to undo", std::nullopt};
  }
  // An undo answered failed may have put everything back: what matters is
  // that the folder is as before the bring (the final check).
  bool completes(const Answer&, const Answer& next) const override { return next.done; }
};

// A market item for two characters with an options file, served by the
// market's store.
class MarketScene : public Scene {
 public:
  MarketScene() {
    EXPECT_TRUE(world_.started);
    a_ = world_.computer("pc-a");
    a_->client.options(options_file("F1", "7"));
    a_->client.write("characterdata/1/hotkeys.json", "mine");
    a_->client.write("minimap/keep.png", "my map");
    pin_times(a_->client);
    const Files item = {{"conf/clientoptions.json", options_file("F5", "9")},
                        {"characterdata/0/hotkeys.json", "shared hotkeys"},
                        {"minimap/market.png", "shared map"}};
    for (const auto& [path, bytes] : item) {
      const std::string sha = client::sha256_hex(bytes);
      devserver::Scripted s;
      s.body = bytes;
      world_.server.script("GET", "/api/v1/market/blobs/" + sha, s);
      files_.push_back({path, sha, bytes.size()});
    }
    how_.characters = {"1", "2"};
  }
  Answer act() override {
    return answer_of(apply_market_item(a_->context, files_, how_), journal_form);
  }
  const std::filesystem::path& client_dir() const override { return a_->client.dir(); }
  const std::filesystem::path& state_dir() const override { return a_->state.dir(); }
  LineContext& context() override { return a_->context; }

 private:
  World world_;
  std::unique_ptr<Computer> a_;
  std::vector<api::MarketFile> files_;
  client::ApplyOptions how_;
};

// A pass that registered one screenshot and refused another (not the
// client's); then two more come.
class ShotsScene : public Scene {
 public:
  ShotsScene() {
    EXPECT_TRUE(world_.started);
    a_ = world_.computer("pc-a");
    EXPECT_TRUE(world_.server.set_shots_limit("ana", 100u << 20));
    a_->context.parts.insert(changes::Part::Screenshots);
    add_shot(0);
    add_shot(1, "Other Program");
    EXPECT_TRUE(push_shots(a_->context, [](std::chrono::nanoseconds) {}));
    add_shot(2);
    add_shot(3);
    touch_state(a_->state.dir());
  }
  Answer act() override {
    return answer_of(push_shots(a_->context, [](std::chrono::nanoseconds) {}),
                     [](const ShotsSummary& s) { return json::write(shots_summary_to_json(s)); });
  }
  // A pass after a failed one registers only what the failed one did not.
  bool completes(const Answer&, const Answer& next) const override { return next.done; }
  const std::filesystem::path& client_dir() const override { return a_->client.dir(); }
  const std::filesystem::path& state_dir() const override { return a_->state.dir(); }
  LineContext& context() override { return a_->context; }

 private:
  void add_shot(int i, std::string software = "Orvel Client") {
    const std::int64_t at = fixtures::kShotUnix + i * 10;
    fixtures::ShotOptions o;
    o.width = 32;
    o.height = 32;
    o.seed = static_cast<std::uint32_t>(i + 1);
    o.software = std::move(software);
    o.creation = fixtures::creation_time_text(at);
    const std::string rel = "screenshots/" + fixtures::shot_file_name(at, "Knight", "Kill");
    a_->client.write(rel, fixtures::client_shot(o).bytes());
    a_->client.set_modified(rel, at);
  }

  World world_;
  std::unique_ptr<Computer> a_;
};

struct Operation {
  const char* name;  // a test name: letters only
  std::function<std::unique_ptr<Scene>()> make;
};

// Named by ctest and in failures by its name.
void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

template <class S>
Operation operation(const char* name) {
  return {name, [] { return std::make_unique<S>(); }};
}

const Operation kOperations[] = {
    operation<SaveScene>("Save"),
    operation<BringScene>("Bring"),
    operation<UndoScene>("Undo"),
    operation<MarketScene>("MarketApply"),
    operation<ShotsScene>("ScreenshotPass"),
};

struct Fault {
  const char* name;
  platform::FaultOn on;
  int error;
  bool persistent;
};

const Fault kFaults[] = {
    {"a disk full from step", platform::FaultOn::Changes, ENOSPC, true},
    {"EIO at read", platform::FaultOn::Reads, EIO, false},
    {"EIO from read", platform::FaultOn::Reads, EIO, true},
};

// What a scene's folders hold.
struct Held {
  Files client, state;
};

Held held(const Scene& s) {
  return {engine_test::files_below(s.client_dir()), state_files(s.state_dir())};
}

// Each path holds its bytes from before or from after (absence counting as
// bytes); temporaries are left to the writes that replace them.
void expect_old_or_new(const Files& now, const Files& before, const Files& after,
                       const std::string& where) {
  std::set<std::string> paths;
  for (const auto* m : {&now, &before, &after})
    for (const auto& [p, bytes] : *m)
      if (!is_temp(p)) paths.insert(p);
  auto value = [](const Files& m, const std::string& p) {
    auto it = m.find(p);
    return it == m.end() ? std::optional<std::string>() : std::optional(it->second);
  };
  for (const auto& p : paths) {
    auto v = value(now, p);
    EXPECT_TRUE(v == value(before, p) || v == value(after, p)) << where << ": " << p;
  }
}

}  // namespace faults_table

class LastingFaults : public ::testing::TestWithParam<faults_table::Operation> {};

TEST_P(LastingFaults, AFullDiskOrFailingReadsAtEveryStep) {
  using namespace faults_table;
  const Operation& op = GetParam();
  // A run without faults: its answer, what it leaves, and its steps.
  auto clean_scene = op.make();
  const Held before = held(*clean_scene);
  platform::clear_fault_plan();
  const Answer clean = clean_scene->act();
  const std::uint64_t changes = platform::file_layer_calls();
  const std::uint64_t reads = platform::file_layer_reads();
  ASSERT_TRUE(clean.done) << op.name << ": " << clean.text;
  const Held after = held(*clean_scene);
  clean_scene.reset();
  ASSERT_GT(changes, 3u) << op.name;
  ASSERT_GT(reads, 3u) << op.name;

  for (const Fault& fault : kFaults) {
    const std::uint64_t steps = fault.on == platform::FaultOn::Changes ? changes : reads;
    for (std::uint64_t at = 1; at <= steps; ++at) {
      const std::string where = std::string(op.name) + ", " + fault.name + " " + std::to_string(at);
      auto scene = op.make();
      ASSERT_EQ(held(*scene).client, before.client) << where;
      platform::set_fault_plan(
          {.at = at, .error = fault.error, .persistent = fault.persistent, .on = fault.on});
      const Answer got = scene->act();
      platform::clear_fault_plan();
      const Held now = held(*scene);

      if (got.done) {
        // Done is done: as a run without faults answers and leaves it.
        EXPECT_EQ(got.text, clean.text) << where;
        EXPECT_EQ(now.client, after.client) << where;
        EXPECT_EQ(now.state, after.state) << where;
        continue;
      }
      // A failure names the file and the system's error.
      const std::string error = std::error_code(fault.error, std::generic_category()).message();
      ASSERT_TRUE(got.core) << where << ": " << got.text;
      EXPECT_EQ(got.core->kind, client::CoreError::Kind::Io) << where << ": " << got.text;
      EXPECT_TRUE(got.text.ends_with(": " + error)) << where << ": " << got.text;
      EXPECT_TRUE(got.text.starts_with(scene->client_dir().string()) ||
                  got.text.starts_with(scene->state_dir().string()))
          << where << ": " << got.text;
      expect_old_or_new(now.client, before.client, after.client, where);
      expect_old_or_new(now.state, before.state, after.state, where);

      // Lifted, the next run finishes the work.
      const Answer next = scene->act();
      EXPECT_TRUE(scene->completes(clean, next)) << where << ": " << next.text;
      const Held finished = held(*scene);
      EXPECT_EQ(finished.client, after.client) << where;
      EXPECT_EQ(finished.state, after.state) << where;
    }
  }
}

namespace faults_table {

// A client of its own for a child process: the parent's pooled connections
// must not be shared across the fork.
void fresh_connections(LineContext& context) {
  api::ApiClient fresh = api::api_client_new(context.api->base, context.api->token);
  fresh.machine = context.api->machine;
  context.api = std::make_shared<const api::ApiClient>(std::move(fresh));
}

// The digests of the character and minimap files: what a version holds of
// them, or a folder.
std::map<std::string, std::string> settings_digests(const api::Version& version) {
  std::map<std::string, std::string> out;
  for (const auto& f : version.file_list)
    if (f.path.starts_with("characterdata/") || f.path.starts_with("minimap/"))
      out[f.path] = f.sha256;
  return out;
}
std::map<std::string, std::string> settings_digests(const Files& folder) {
  std::map<std::string, std::string> out;
  for (const auto& [path, bytes] : folder)
    if (path.starts_with("characterdata/") || path.starts_with("minimap/"))
      out[path] = client::sha256_hex(bytes);
  return out;
}

}  // namespace faults_table

TEST_P(LastingFaults, ACrashAtEveryStepThenTheNextCycle) {
  using namespace faults_table;
  const Operation& op = GetParam();
  auto clean_scene = op.make();
  const Files before = held(*clean_scene).client;
  platform::clear_fault_plan();
  ASSERT_TRUE(clean_scene->act().done) << op.name;
  const std::uint64_t steps = platform::file_layer_calls();
  const Files after = held(*clean_scene).client;
  clean_scene.reset();

  for (std::uint64_t at = 1; at <= steps; ++at) {
    const std::string where = std::string(op.name) + ", crash at step " + std::to_string(at);
    std::unique_ptr<Scene> scene;
    ASSERT_EQ(engine_test::run_crashing_at(
                  at,
                  [&] {
                    fresh_connections(scene->context());
                    (void)scene->act();
                  },
                  [&] {
                    scene = op.make();
                    // The scene's last request has just been answered: its
                    // threads finish with it before the fork.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  }),
              platform::kCrashExitCode)
        << where;
    // Started again: the cycle recovers what the crash cut short first.
    auto cycle = sync_line(scene->context());
    ASSERT_TRUE(cycle) << where << ": " << engine_error_text(cycle.error());
    const Files now = held(*scene).client;
    EXPECT_TRUE(now == before || now == after) << where << ": the folder is mixed";
    if (cycle->outcome.kind == Outcome::Kind::Saved) {
      auto latest = api::get_latest_version(*scene->context().api, scene->context().profile,
                                            client::Channel::Live);
      ASSERT_TRUE(latest && *latest) << where;
      EXPECT_EQ(settings_digests(**latest), settings_digests(now)) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, LastingFaults, ::testing::ValuesIn(faults_table::kOperations),
                         [](const auto& info) { return std::string(info.param.name); });
