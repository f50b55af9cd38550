// The whole road of a player's settings between computers, on the real
// devserver: saving, restoring a fresh computer, pulling, asking, both
// choices, a cloud choice that waits for the client to close, going back
// and undoing it.
#include <gtest/gtest.h>

#include "core/api/lines.hpp"
#include "core/engine/choice.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/sync_run.hpp"
#include "core/engine/undo.hpp"
#include "core/json/write.hpp"
#include "tests/core/engine/bring_world.hpp"
#include "tests/core/engine/fault_child.hpp"

using namespace orvel;
using namespace orvel::engine;
using namespace orvel::engine_test;
using K = Outcome::Kind;

namespace {

Outcome run(Pc& pc) {
  auto r = sync_line(pc.context());
  EXPECT_TRUE(r) << engine_error_text(r.error());
  return r ? r->outcome : Outcome{};
}

std::string options_of(const std::string& hotkeys, const std::string& window,
                       const std::string& cookie, const std::string& fov) {
  // In ascending key order, as an incoming merge writes them.
  return options_text(R"({"clientWindowOptions": {"w": )" + window +
                      R"(}, "deviceCookieOptions": {"c": ")" + cookie +
                      R"("}, "gameOptions": {"fov": )" + fov + R"(}, "hotkeyOptions": {"sets": [)" +
                      hotkeys + R"(]}})");
}

}  // namespace

class TwoComputers : public BringWorld {};

TEST_F(TwoComputers, SettingsTravelBothWaysAndEveryStepCanBeTakenBack) {
  auto a = computer("a");
  auto b = computer("b");
  a->write({{"conf/clientoptions.json", options_of("1", "1", "a", "1")},
            {"characterdata/1/a.json", "a's character"},
            {"minimap/m.png", "a's map"}});

  // A saves the line's first version.
  auto first = run(*a);
  ASSERT_EQ(first.kind, K::Saved);
  EXPECT_TRUE(first.first);
  const std::int64_t v1 = first.version;

  // A fresh B receives it: files byte for byte, options merged with B's own
  // window and cookie settings.
  b->write(
      {{"conf/clientoptions.json",
        options_text(R"({"clientWindowOptions": {"w": 2}, "deviceCookieOptions": {"c": "b"}})")}});
  auto restored = run(*b);
  ASSERT_EQ(restored.kind, K::Restored);
  EXPECT_EQ(restored.version, v1);
  EXPECT_EQ(restored.from, "pc-a");
  EXPECT_EQ(b->client.read("characterdata/1/a.json"), "a's character");
  EXPECT_EQ(b->client.read("minimap/m.png"), "a's map");
  EXPECT_EQ(b->client.read("conf/clientoptions.json"), options_of("1", "2", "b", "1"));
  EXPECT_EQ(run(*b).kind, K::Nothing);

  // B changes a hotkey and saves; A pulls it and keeps its own window.
  b->write({{"conf/clientoptions.json", options_of("1, 2", "2", "b", "1")}});
  auto changed = run(*b);
  ASSERT_EQ(changed.kind, K::Saved);
  auto pulled = run(*a);
  ASSERT_EQ(pulled.kind, K::Pulled);
  EXPECT_EQ(pulled.version, changed.version);
  EXPECT_EQ(a->client.read("conf/clientoptions.json"), options_of("1, 2", "1", "a", "1"));
  EXPECT_EQ(run(*a).kind, K::Nothing);

  // Both change: one run saves; a computer with settings of its own that
  // meets the line asks, and keeping its side saves it.
  a->write({{"minimap/m.png", "a's new map"}});
  ASSERT_EQ(run(*a).kind, K::Saved);
  auto c = computer("c");
  c->write({{"characterdata/5/c.json", "c's character"}});
  auto asked = run(*c);
  ASSERT_EQ(asked.kind, K::NeedsChoice);
  EXPECT_EQ(asked.from, "pc-a");
  auto kept = apply_choice(c->context(), false);
  ASSERT_TRUE(kept) << engine_error_text(kept.error());
  ASSERT_EQ(kept->kind, K::Saved);
  EXPECT_FALSE(kept->first);

  // D takes the cloud side while its client runs: the choice waits, and the
  // run after the client closes brings the version that is latest by then.
  auto d = computer("d");
  d->write({{"characterdata/6/d.json", "d's character"}});
  ASSERT_EQ(run(*d).kind, K::NeedsChoice);
  d->running = true;
  auto waiting = apply_choice(d->context(), true);
  ASSERT_TRUE(waiting) << engine_error_text(waiting.error());
  EXPECT_EQ(waiting->kind, K::WaitingClient);
  const auto pending = channel_dir(d->context()) / "pending-restore";
  ASSERT_TRUE(std::filesystem::exists(pending));
  EXPECT_EQ(engine_test::files_below(pending.parent_path())["pending-restore"],
            std::to_string(kept->version));
  c->write({{"characterdata/5/c.json", "c's character, later"}});
  auto later = run(*c);
  ASSERT_EQ(later.kind, K::Saved);
  d->running = false;
  auto brought = run(*d);
  ASSERT_EQ(brought.kind, K::Restored);
  EXPECT_EQ(brought.version, later.version);
  EXPECT_FALSE(std::filesystem::exists(pending));
  EXPECT_EQ(engine_test::files_below(d->client.dir()),
            (Files{{"characterdata/5/c.json", "c's character, later"}}));

  // A goes back to the first version: the folder holds it again and the
  // line gets a "restore" version that names it.
  ASSERT_EQ(run(*a).kind, K::Pulled);
  const Files before_going_back = engine_test::files_below(a->client.dir());
  a->running = true;
  EXPECT_EQ(go_back_to(a->context(), v1)->kind, K::WaitingClient);
  a->running = false;
  auto back = go_back_to(a->context(), v1);
  ASSERT_TRUE(back) << engine_error_text(back.error());
  ASSERT_EQ(back->kind, K::Saved);
  EXPECT_FALSE(back->first);
  EXPECT_EQ(a->client.read("minimap/m.png"), "a's map");
  EXPECT_EQ(a->client.read("characterdata/1/a.json"), "a's character");
  // The character that version did not have goes with its folder.
  EXPECT_FALSE(std::filesystem::exists(a->client.path("characterdata/5")));
  EXPECT_TRUE(std::filesystem::exists(a->client.path("characterdata")));
  auto latest = api::get_latest_version(*a->api, profile, client::Channel::Live);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->reason, "restore");
  EXPECT_EQ((*latest)->restored_from, v1);
  // Its change list says what going back changed, against what A had (the
  // pulled version held only character 5).
  EXPECT_EQ(changes::change_list_text(back->changes),
            R"([{"kind":"character_added","character":"1"},)"
            R"({"kind":"character_removed","character":"5"}])");
  EXPECT_EQ((*latest)->changes, back->changes);

  // Undo puts A's folder back as it was before going back, byte for byte.
  a->running = true;
  EXPECT_EQ(undo_last(a->context()).error().kind, client::CoreError::Kind::ClientRunning);
  a->running = false;
  ASSERT_TRUE(*undo_last(a->context()));
  EXPECT_EQ(engine_test::files_below(a->client.dir()), before_going_back);
}

TEST_F(TwoComputers, ACloudChoiceWithNoCloudVersionSavesTheFirstOne) {
  auto a = computer("a");
  a->write({{"characterdata/1/a.json", "a's character"}});
  auto r = apply_choice(a->context(), true);
  ASSERT_TRUE(r) << engine_error_text(r.error());
  EXPECT_EQ(r->kind, K::Saved);
  EXPECT_TRUE(r->first);

  // Taking the cloud side with the client closed and no pending-restore
  // file brings the latest version and answers restored.
  auto b = computer("b");
  b->write({{"characterdata/2/b.json", "b's character"}});
  auto taken = apply_choice(b->context(), true);
  ASSERT_TRUE(taken) << engine_error_text(taken.error());
  EXPECT_EQ(taken->kind, K::Restored);
  EXPECT_EQ(taken->version, r->version);
  EXPECT_EQ(engine_test::files_below(b->client.dir()),
            (Files{{"characterdata/1/a.json", "a's character"}}));
  EXPECT_FALSE(std::filesystem::exists(b->client.path("characterdata/2")));
  // Undone, the character the bring created goes with its folder.
  ASSERT_TRUE(*undo_last(b->context()));
  EXPECT_EQ(engine_test::files_below(b->client.dir()),
            (Files{{"characterdata/2/b.json", "b's character"}}));
  EXPECT_FALSE(std::filesystem::exists(b->client.path("characterdata/1")));
}

namespace {

struct ReceiverParts {
  const char* name;
  changes::PartSet parts;
  // The receiver already holds the sender's file, so the bring leaves it.
  bool same_file = false;
};
void PrintTo(const ReceiverParts& p, std::ostream* os) { *os << p.name; }

// A sender's options file keeps the client's own order of sections, which
// is seldom the byte order an incoming merge writes.
std::string sender_options(const std::string& fov, const std::string& hotkeys) {
  return options_text(R"({"options": {"fov": )" + fov + R"(}, "hotkeyOptions": {"sets": [)" +
                      hotkeys + R"(]}, "clientWindowOptions": {"w": 1}, "gameOptions": {"x": 1},
                          "deviceCookieOptions": {"c": "a"}, "news": 1})");
}

// The receiver's own file, with a section the sender never had.
std::string receiver_options() {
  return options_text(
      R"({"zOwn": {"b": true}, "clientWindowOptions": {"w": 2}, "deviceCookieOptions": {"c": "b"}})");
}

// Requests that would store something: a run with nothing to do sends none.
std::vector<std::string> writes_sent(devserver::Server& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests())
    if (r.method != "GET") out.push_back(r.method + " " + r.path);
  server.clear_requests();
  return out;
}

}  // namespace

class BroughtOptions : public BringWorld, public ::testing::WithParamInterface<ReceiverParts> {};

TEST_P(BroughtOptions, AreNotSavedBackUntilThePlayerChangesThem) {
  auto a = computer("a");
  auto b = computer("b");
  b->parts = GetParam().parts;
  a->write({{"conf/clientoptions.json", sender_options("1", "1")},
            {"characterdata/1/a.json", "a's character"}});
  ASSERT_EQ(run(*a).kind, K::Saved);

  b->write({{"conf/clientoptions.json",
             GetParam().same_file ? sender_options("1", "1") : receiver_options()}});
  ASSERT_EQ(run(*b).kind, K::Restored);
  writes_sent(server);
  EXPECT_EQ(run(*b).kind, K::Nothing);
  EXPECT_EQ(writes_sent(server), std::vector<std::string>{});
  EXPECT_EQ(run(*a).kind, K::Nothing);

  // A real edit of a chosen section still counts, and travels back to A,
  // after which both sides are quiet.
  const bool options_chosen = b->parts.contains(changes::Part::Options);
  auto now = client::parse_options(b->client.read("conf/clientoptions.json"));
  ASSERT_TRUE(now);
  if (options_chosen)
    (*now)["options"]["fov"] = 9;
  else
    (*now)["hotkeyOptions"]["sets"].push_back(2);
  b->write({{"conf/clientoptions.json", client::options_to_pretty_json(*now)}});
  ASSERT_EQ(run(*b).kind, K::Saved);
  ASSERT_EQ(run(*a).kind, K::Pulled);
  auto there = client::parse_options(a->client.read("conf/clientoptions.json"));
  ASSERT_TRUE(there);
  if (options_chosen)
    EXPECT_EQ(json::write((*there)["options"], json::Layout::Compact), R"({"fov":9})");
  else
    EXPECT_EQ(json::write((*there)["hotkeyOptions"], json::Layout::Compact), R"({"sets":[1,2]})");
  writes_sent(server);
  EXPECT_EQ(run(*a).kind, K::Nothing);
  EXPECT_EQ(run(*b).kind, K::Nothing);
  EXPECT_EQ(writes_sent(server), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, BroughtOptions,
    ::testing::Values(ReceiverParts{"Everything", changes::default_parts()},
                      ReceiverParts{"OptionsOnly", {changes::Part::Options}},
                      ReceiverParts{"HotkeysOnly", {changes::Part::Hotkeys}},
                      ReceiverParts{"HotkeysOnlyHoldingTheFile", {changes::Part::Hotkeys}, true}),
    [](const auto& info) { return std::string(info.param.name); });
