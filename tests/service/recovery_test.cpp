// A step that a crash cut short is finished at the next start before
// anything looks at the folders, also while paused and signed out, and
// while the game runs at the first moment it is closed; the user is told.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "core/engine/undo_entries.hpp"
#include "core/json/write.hpp"
#include "service/status.hpp"
#include "service/work_line.hpp"
#include "tests/service/line_fixture.hpp"
#include "tests/service/service_fixture.hpp"

using namespace orvel;
using namespace orvel::service;
using namespace orvel::service::testing;

namespace {

constexpr const char* kOld = R"({"hotkeyOptions": {"attack": "F1"}})";
constexpr const char* kBrought = R"({"hotkeyOptions": {"attack": "F7"}})";

// Paused, and signed out (a user and a profile in the settings, no token):
// no cycle can run, and no server is asked anything.
class CutUndoAtStart : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    client.options(kBrought);
    client.write("characterdata/3/new.json", "brought");
    // An undo of a step that replaced the options file and created a
    // character's file had begun when the program was killed: the
    // character's file is gone already, the options file not yet back.
    entry = state_dir_for(data.dir(), "ana", 7) / "live" / "undo" / "100";
    std::filesystem::create_directories(entry / "files" / "conf");
    std::ofstream(entry / "files" / "conf" / "clientoptions.json") << kOld;
    std::ofstream(entry / "journal.json")
        << R"({"root": ")" << client.dir().string()
        << R"(", "at": 100, "created": ["characterdata/3/new.json"],)"
        << R"( "replaced": ["conf/clientoptions.json"], "deleted": []})";
    std::ofstream(entry / "undoing");
    std::filesystem::remove(client.path("characterdata/3/new.json"));
  }

  void start_line() {
    service = start();
    service->edit_settings([](Settings& s) {
      s.user = "ana";
      s.profile = 7;
      s.paused = true;
    });
    sink->clear();
    queue = start_work_line(service, LineEnv{[this] { return running.load(); }, &clock});
    EXPECT_TRUE(eventually([&] { return queue->idle(); }));
  }

  // Also after a failed assertion: the line must not outlive the clock.
  void TearDown() override {
    if (!queue) return;
    service->stop();
    EXPECT_TRUE(eventually([&] { return queue->closed(); }));
    EXPECT_TRUE(eventually([&] { return service.use_count() == 1; }));
  }

  std::filesystem::path entry;
  std::shared_ptr<Service> service;
  std::shared_ptr<WorkQueue> queue;
  std::atomic<bool> running{false};
};

}  // namespace

TEST_F(CutUndoAtStart, IsFinishedFirstAndToldWhilePausedAndSignedOut) {
  start_line();
  EXPECT_EQ(client.read("conf/clientoptions.json"), kOld);
  EXPECT_TRUE(std::filesystem::exists(entry / "journal.undone.json"));
  const Status st = service->status();
  EXPECT_FALSE(st.signed_in);
  // What waits is the undo's, not a change of the user's.
  EXPECT_TRUE(st.pending);
  EXPECT_EQ(st.pending_from, PendingFrom::Undo);
  ASSERT_EQ(st.installs.size(), 1u);
  ASSERT_TRUE(st.installs[0].recovery);
  EXPECT_EQ(st.installs[0].recovery->what, "undo_finished");
  EXPECT_TRUE(st.installs[0].recovery->lost.empty());
  EXPECT_EQ(json::write(status_to_value(st)["installs"][0]["recovery"]),
            R"({"what":"undo_finished","at":1750000000,"lost":[],"journal_lost":false})");
  // Nothing scanned the folder before recovery: no digest cache was kept.
  EXPECT_FALSE(std::filesystem::exists(entry.parent_path().parent_path() / "hashes.json"));
}

TEST_F(CutUndoAtStart, WaitsWhileTheGameRunsAndIsFinishedOnceItCloses) {
  running = true;
  start_line();
  EXPECT_EQ(client.read("conf/clientoptions.json"), kBrought);
  EXPECT_FALSE(service->status().installs[0].recovery);
  running = false;
  const auto before = queue->waits();
  clock.advance(30'000'000'000);
  queue->nudge();
  ASSERT_TRUE(eventually([&] { return queue->waits() > before && queue->idle(); }));
  EXPECT_EQ(client.read("conf/clientoptions.json"), kOld);
  ASSERT_TRUE(service->status().installs[0].recovery);
}

// A copy lost from the state folder: the line says once which file could
// not be put back, and goes on.
TEST_F(CutUndoAtStart, ALostCopyIsToldInWordsOnceAndSetAside) {
  std::filesystem::remove(entry / "files" / "conf" / "clientoptions.json");
  start_line();
  const Status st = service->status();
  ASSERT_TRUE(st.installs[0].recovery);
  EXPECT_EQ(st.installs[0].recovery->lost, std::vector<std::string>{"conf/clientoptions.json"});
  EXPECT_TRUE(std::filesystem::exists(entry / "journal.aside.json"));
  EXPECT_EQ(client.read("conf/clientoptions.json"), kBrought);
}
