// A crash or a full disk at every file-system step of a run: the state
// folder must read back whole, and the next run must finish the work
// without saving a version that lost sections.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "core/api/lines.hpp"
#include "core/api/profiles.hpp"
#include "core/client/options.hpp"
#include "core/client/options_merge.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/sync_run.hpp"
#include "platform/file_layer.hpp"
#include "tests/core/engine/sync_world.hpp"

using namespace orvel;
using namespace orvel::engine;
using namespace orvel::engine::test_support;
using changes::Part;

namespace {

// One computer that saved hotkey F1 and view range 7, now backing up only
// hotkeys and minimap, with hotkey F2 and view range 3 on disk: the next
// version must hold F2 with the cloud's view range 7.
struct Scene {
  std::unique_ptr<Computer> a;
  std::string old_options, new_options;  // what options.json may hold

  Scene(World& world, const Computer& signed_in) {
    a = world.computer_on_new_profile(signed_in, "pc-a");
    a->client.options(options_file("F1", "7"));
    a->client.write("minimap/Minimap_Color_1.png", "map");
    EXPECT_TRUE(sync_line(a->context));
    old_options = a->state_file("options.json");
    a->context.parts = {Part::Hotkeys, Part::Minimap};
    a->client.options(options_file("F2", "3"));
    a->client.write("minimap/Minimap_Color_2.png", "new map");
    const changes::PartSet parts = a->context.parts;
    new_options = client::merge_options(
                      client::strip_options(options_file("F2", "3")).value(), old_options,
                      [parts](std::string_view k) { return client::part_key_filter(parts, k); })
                      .value();
  }

  // The account holds at most 20 profiles.
  ~Scene() { (void)api::post_profile_delete(*a->context.api, a->context.profile); }

  std::string latest_options() {
    auto latest =
        *api::get_latest_version(*a->context.api, a->context.profile, client::Channel::Live);
    for (const auto& f : latest->file_list)
      if (f.path == "conf/clientoptions.json") return *api::get_blob(*a->context.api, f.sha256);
    return "(none)";
  }

  // The state folder reads back: synced.json whole, options.json one of the
  // two contents or absent, and believed only when synced.json names it.
  void check_state(std::string_view step) {
    auto synced = read_synced(a->context);
    ASSERT_TRUE(synced) << step;
    const std::string options = a->state_file("options.json");
    EXPECT_TRUE(options == old_options || options == new_options || options == "(absent)")
        << step << ": " << options;
    if (auto believed = synced_options(a->context, *synced)) {
      for (const auto& e : synced->files) {
        if (e.category == client::Category::Options) {
          EXPECT_EQ(client::sha256_hex(*believed), e.sha256) << step;
        }
      }
    }
  }

  // The next runs finish the work: a version with every section, then quiet.
  void check_recovery(std::string_view step) {
    auto next = sync_line(a->context);
    ASSERT_TRUE(next) << step << ": " << engine_error_text(next.error());
    const auto k = next->outcome.kind;
    EXPECT_TRUE(k == Outcome::Kind::Saved || k == Outcome::Kind::Adopted ||
                k == Outcome::Kind::Nothing)
        << step << ": " << outcome_to_json(next->outcome);
    auto quiet = sync_line(a->context);
    ASSERT_TRUE(quiet) << step;
    EXPECT_EQ(quiet->outcome.kind, Outcome::Kind::Nothing) << step;
    EXPECT_EQ(latest_options(), new_options) << step;
    EXPECT_EQ(a->state_file("options.json"), new_options) << step;
  }
};

// Runs `body` in a child process under `plan`; its exit status.
int in_child(const platform::FaultPlan& plan, const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    platform::set_fault_plan(plan);
    const bool ok = body();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh connection pool for the child: the parent's pooled connections
// must not be shared across the fork.
LineContext child_context(const Scene& s) {
  LineContext c = s.a->context;
  api::ApiClient fresh = api::api_client_new(c.api->base, c.api->token);
  fresh.machine = c.api->machine;
  c.api = std::make_shared<const api::ApiClient>(std::move(fresh));
  return c;
}

std::uint64_t steps_of_a_clean_run(World& world, const Computer& signed_in) {
  Scene s(world, signed_in);
  platform::clear_fault_plan();
  EXPECT_TRUE(sync_line(s.a->context));
  const std::uint64_t n = platform::file_layer_calls();
  EXPECT_GT(n, 10u);
  return n;
}

}  // namespace

TEST_F(SyncWorld, CrashAtEveryFileStep) {
  auto signed_in = computer("pc-0");
  const std::uint64_t steps = steps_of_a_clean_run(*this, *signed_in);
  for (std::uint64_t at = 1; at <= steps + 1; ++at) {
    Scene s(*this, *signed_in);
    const std::string step = "crash at step " + std::to_string(at);
    const int status = in_child({.at = at, .error = 0, .crash = true},
                                [&] { return sync_line(child_context(s)).has_value(); });
    EXPECT_EQ(status, at <= steps ? platform::kCrashExitCode : 0) << step;
    s.check_state(step);
    s.check_recovery(step);
  }
}

TEST_F(SyncWorld, DiskFullAtEveryFileStep) {
  auto signed_in = computer("pc-0");
  const std::uint64_t steps = steps_of_a_clean_run(*this, *signed_in);
  for (std::uint64_t at = 1; at <= steps; ++at) {
    Scene s(*this, *signed_in);
    const std::string step = "ENOSPC at step " + std::to_string(at);
    platform::set_fault_plan({.at = at, .error = ENOSPC, .crash = false});
    auto run = sync_line(s.a->context);
    platform::clear_fault_plan();
    ASSERT_FALSE(run) << step << " reported " << outcome_to_json(run->outcome);
    const auto* e = std::get_if<client::CoreError>(&run.error());
    ASSERT_TRUE(e) << step;
    EXPECT_EQ(e->kind, client::CoreError::Kind::Io) << step << ": " << e->text();
    EXPECT_NE(e->text().find(std::error_code(ENOSPC, std::generic_category()).message()),
              std::string::npos)
        << step << ": " << e->text();
    s.check_state(step);
    s.check_recovery(step);
  }
}
