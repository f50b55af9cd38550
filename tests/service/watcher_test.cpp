// Which folders are watched and which events become a Changed message, on
// a real client folder.
#include "service/watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "service/work_queue.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"

using namespace orvel;
using namespace orvel::service;
namespace fs = std::filesystem;
using Kind = platform::DirEvent::Kind;

namespace {

// Stands in for the work queue and counts Changed messages only. The lock is needed because a real
// watcher may send from another thread while the test waits.
class CountingSender final : public WorkSender {
 public:
  Sent send(WorkMessage m) override {
    std::lock_guard lock(mutex_);
    if (m.kind == WorkMessage::Kind::Changed) ++changed_;
    more_.notify_all();
    return Sent::Taken;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return changed_;
  }
  // Bounded wait for the kernel's delivery.
  bool wait_above(int n) {
    // Waits for strictly more than n, so n must be read before the action that is to post: with n
    // = 1 it returns at the second message. The condition is checked under the lock before
    // sleeping, so a message that came earlier is not missed. False means ten seconds passed
    // without one.
    std::unique_lock lock(mutex_);
    return more_.wait_for(lock, std::chrono::seconds(10), [&] { return changed_ > n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable more_;
  int changed_ = 0;
};

// One event and what it must cause: how many Changed messages are posted, and which folders and
// paths are marked for the line to take.
struct Case {
  const char* what;
  Kind kind;
  std::vector<std::string> relative;  // under the live root; "/abs" for elsewhere
  int posts;
  std::vector<SeenFolder> marked;
};

}  // namespace

TEST(Watcher, WhichEventsPostAChangeAndWhoseFolderTheyTouched) {
  using client::Channel;
  const fs::path root = "/games/Orvel";
  // The false says that the listed paths are all that was touched; true, with no paths, says that
  // anything in the folder may have changed.
  auto live = [](std::vector<std::string> paths) {
    return std::vector<SeenFolder>{{Channel::Live, false, std::move(paths)}};
  };
  // An overflow names no paths, so there is no telling which folder it concerned, and both
  // channels are marked.
  const std::vector<SeenFolder> lost{{Channel::Live, true, {}}, {Channel::Test, true, {}}};
  // The events are built by hand and judged by kind and path. A single event posts at most one
  // message, however many paths or folders it touches: the rename between the two client folders
  // posts one and marks both.
  const Case cases[] = {
      {"the options file",
       Kind::Modified,
       {"conf/clientoptions.json"},
       1,
       live({"conf/clientoptions.json"})},
      {"another file in conf", Kind::Modified, {"conf/other.json"}, 0, {}},
      {"a file of a new character",
       Kind::Created,
       {"characterdata/12/hotbars.bin"},
       1,
       live({"characterdata/12/hotbars.bin"})},
      {"a character folder not a number",
       Kind::Created,
       {"characterdata/abc/x.bin"},
       1,
       live({"characterdata/abc/x.bin"})},
      {"a character folder itself",
       Kind::Created,
       {"characterdata/12"},
       1,
       live({"characterdata/12"})},
      {"the client folder's own file", Kind::Modified, {"package.json"}, 0, {}},
      {"minimap given another name", Kind::Renamed, {"minimap"}, 1, live({"minimap"})},
      {"a screenshot", Kind::Created, {"screenshots/a.png"}, 1, live({"screenshots/a.png"})},
      {"reading the options file", Kind::Access, {"conf/clientoptions.json"}, 0, {}},
      {"several relevant paths",
       Kind::Renamed,
       {"minimap/a.bin", "minimap/b.bin"},
       1,
       live({"minimap/a.bin", "minimap/b.bin"})},
      {"outside every root", Kind::Modified, {"/elsewhere/conf/clientoptions.json"}, 0, {}},
      {"from one client folder into the other",
       Kind::Renamed,
       {"minimap/a.bin", "/games/OrvelExternal/minimap/a.bin"},
       1,
       {{Channel::Live, false, {"minimap/a.bin"}}, {Channel::Test, false, {"minimap/a.bin"}}}},
      {"events were lost", Kind::Overflow, {}, 1, lost},
  };
  for (const auto& c : cases) {
    auto sender = std::make_shared<CountingSender>();
    auto events = std::make_shared<FolderEvents>();
    platform::DirEvent e{c.kind, {}};
    // A name with a leading slash is used as it stands; the others are put under the live root.
    for (const auto& r : c.relative) e.paths.push_back(r.starts_with("/") ? fs::path(r) : root / r);
    // Roots and channels are paired by position: the first root is Test's, the second Live's. The
    // marks still come out with Live first, so their order does not follow the handler's. The live
    // root's text also begins the other root's, so a root has to match whole folder names.
    on_fs_event(
        WatchHandler{
            sender, {"/games/OrvelExternal", root}, {Channel::Test, Channel::Live}, events},
        e);
    EXPECT_EQ(sender->count(), c.posts) << c.what;
    EXPECT_EQ(events->take(), c.marked) << c.what;
    EXPECT_TRUE(events->take().empty()) << c.what;  // taken once
  }
}

// Each path is kept once; past the bound the folder's events say only that
// anything may have changed there.
TEST(Watcher, FolderEventsKeepEachPathOnceUpToTheirBound) {
  using client::Channel;
  FolderEvents events;
  // Test is seen first but handed out second. The same path under two channels is kept for each,
  // and its repeat under Live is dropped.
  events.seen(Channel::Test, "minimap/a.bin");
  events.seen(Channel::Live, "minimap/a.bin");
  events.seen(Channel::Live, "minimap/a.bin");
  // Without a path, the call neither removes the path already kept nor marks the whole folder as
  // changed.
  events.seen(Channel::Test);
  EXPECT_EQ(events.take(), (std::vector<SeenFolder>{{Channel::Live, false, {"minimap/a.bin"}},
                                                    {Channel::Test, false, {"minimap/a.bin"}}}));
  // The <= makes kMaxSeenPaths + 1 different paths, one more than fits. The whole list is then
  // given up for the mark, not cut to the bound.
  for (std::size_t i = 0; i <= kMaxSeenPaths; ++i)
    events.seen(Channel::Live, "minimap/" + std::to_string(i) + ".bin");
  EXPECT_EQ(events.take(), (std::vector<SeenFolder>{{Channel::Live, true, {}}}));
  EXPECT_TRUE(events.take().empty());
}

// While the line is busy, a burst of events waits as one Changed: the
// paths it touched are kept by the channel's mark, bounded, and the next
// event after the line took the message makes a new one.
TEST(Watcher, EventsWaitingForABusyLineAreOneMark) {
  using client::Channel;
  platform::ManualClock clock(0, 0);
  // The real queue is used here, since joining a waiting Changed is its work and CountingSender
  // would count each one.
  auto queue = std::make_shared<WorkQueue>(clock);
  auto events = std::make_shared<FolderEvents>();
  const WatchHandler handler{queue, {"/games/Orvel"}, {Channel::Live}, events};
  auto event = [&](std::size_t i) {
    on_fs_event(handler, {Kind::Modified, {"/games/Orvel/minimap/" + std::to_string(i) + ".bin"}});
  };
  // Each event names a different file, which takes the paths past their bound while the queue
  // still holds a single message.
  for (std::size_t i = 0; i < 100'000; ++i) event(i);
  EXPECT_EQ(queue->queued(), 1u);

  // A request and a Stop keep their places behind it; the events that come
  // meanwhile still join the one waiting mark.
  queue->send({WorkMessage::Kind::Ask, nullptr, nullptr});
  event(0);
  queue->send({WorkMessage::Kind::Stop});
  EXPECT_EQ(queue->queued(), 3u);
  // std::get throws if receive hands back anything but a message, so an empty queue fails the test
  // at that call.
  auto kind = [&] { return std::get<WorkMessage>(queue->receive(0)).kind; };
  EXPECT_EQ(kind(), WorkMessage::Kind::Changed);
  // Taking the message and taking the paths are two steps. Had the paths been left here, the mark
  // for the whole folder would still cover the next event.
  EXPECT_EQ(events->take(), (std::vector<SeenFolder>{{Channel::Live, true, {}}}));
  // Taken: the next event is a change of its own again.
  event(1);
  EXPECT_EQ(kind(), WorkMessage::Kind::Ask);
  EXPECT_EQ(kind(), WorkMessage::Kind::Stop);
  EXPECT_EQ(kind(), WorkMessage::Kind::Changed);
  EXPECT_EQ(events->take(), (std::vector<SeenFolder>{{Channel::Live, false, {"minimap/1.bin"}}}));
}

TEST(Watcher, ListsCompareAsPathsAndFollowTheFoldersThere) {
  fixtures::ClientFolder client("watch-list");
  client.mkdir("conf");
  client.mkdir("characterdata");
  client.mkdir("minimap");
  // Points watch_list() at the scratch folder for as long as env lives, so it must outlast the
  // calls below.
  fixtures::ScopedEnv env("ORVELBACKUP_ORVEL_DIR", client.dir().string());
  WatchList four = watch_list();
  // The client folder itself and the three folders made above. The screenshots folder gets no
  // entry until it exists, which makes the fifth further down.
  ASSERT_EQ(four.entries.size(), 4u);
  EXPECT_EQ(four.roots, std::vector<fs::path>{client.dir()});
  EXPECT_TRUE(four.entries[2].recursive);  // characterdata
  EXPECT_FALSE(four.entries[3].recursive);
  client.mkdir("screenshots");
  EXPECT_EQ(watch_list().entries.size(), 5u);

  std::vector<WatchEntry> a{{"/g/Orvel", false}, {"/g/Orvel/characterdata", true}};
  // Doubled, trailing and backward slashes make no difference to the comparison; letter case and
  // the recursive flag do.
  std::vector<WatchEntry> trailing{{"/g/Orvel/", false}, {"/g//Orvel\\characterdata/", true}};
  std::vector<WatchEntry> cased{{"/g/orvel", false}, {"/g/orvel/characterdata", true}};
  std::vector<WatchEntry> flat{{"/g/Orvel", false}, {"/g/Orvel/characterdata", false}};
  EXPECT_TRUE(same_watch_list(a, trailing));
  EXPECT_FALSE(same_watch_list(a, cased));
  EXPECT_FALSE(same_watch_list(a, flat));
}

TEST(Watcher, ARealClientFolder) {
  fixtures::ClientFolder client("watched");
  client.options("{}");
  client.write("conf/other.json", "{}");
  client.write("package.json", "{}");
  client.mkdir("characterdata/1");
  client.mkdir("minimap");
  fixtures::ScopedEnv env("ORVELBACKUP_ORVEL_DIR", client.dir().string());
  auto sender = std::make_shared<CountingSender>();
  // The files above are written before the watcher exists, so making them posts nothing.
  auto watcher = make_watcher(sender, watch_list());
  ASSERT_TRUE(watcher);

  // Nothing that matters, then one change that does: one message only.
  client.write("package.json", "{\"version\": \"2\"}");
  client.write("conf/other.json", "{\"a\": 1}");
  { std::ifstream(client.path("conf/clientoptions.json")).get(); }
  // The sentinel is the one change that counts. Events arrive in order, so once its message is
  // here the earlier ones have been judged, and a count of 1 shows they posted nothing. A new
  // folder is used because writing a file can raise several events.
  fs::create_directory(client.path("minimap/sentinel"));
  ASSERT_TRUE(sender->wait_above(0));
  EXPECT_EQ(sender->count(), 1);

  // Read before the write; read after it, the count might already include the new message and the
  // wait would run out.
  int seen = sender->count();
  client.options("{\"a\": 1}");
  ASSERT_TRUE(sender->wait_above(seen));

  // A new character folder, then a file in it: the folder is watched now.
  seen = sender->count();
  fs::create_directory(client.path("characterdata/7"));
  ASSERT_TRUE(sender->wait_above(seen));
  // The new folder's message is awaited before this count is read, so that it is not mistaken for
  // the file's.
  seen = sender->count();
  client.write("characterdata/7/hotbars.bin", "x");
  EXPECT_TRUE(sender->wait_above(seen));
}
