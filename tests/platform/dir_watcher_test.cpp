// The inotify watcher on real folders.
#include "platform/dir_watcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "tests/fixtures/client_folder.hpp"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

// Long enough that only a hang runs out: on a loaded machine the watcher
// takes many seconds to hand on the thousands of events of a full queue.
constexpr auto kPatience = std::chrono::minutes(2);

class Events {
 public:
  void add(const platform::DirEvent& e) {
    std::unique_lock lock(mutex_);
    overflowed_ |= e.kind == platform::DirEvent::Kind::Overflow;
    seen_.push_back(e);
    changed_.notify_all();
  }
  // Waits (bounded, for the kernel's delivery) until an event names `path`.
  bool wait_for(const fs::path& path) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
      for (const auto& e : seen_)
        for (const auto& p : e.paths)
          if (p == path) return true;
      return false;
    });
  }
  bool wait_for_overflow() {
    std::unique_lock lock(mutex_);
    // A flag, not a walk over every event seen: the overflow comes after a
    // whole queue of them.
    return changed_.wait_for(lock, kPatience, [&] { return overflowed_; });
  }
  bool names(const fs::path& path) {
    std::lock_guard lock(mutex_);
    for (const auto& e : seen_)
      for (const auto& p : e.paths)
        if (p == path) return true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<platform::DirEvent> seen_;
  bool overflowed_ = false;
};

void write(const fs::path& p, const char* text) { std::ofstream(p) << text; }

}  // namespace

TEST(DirWatcher, RecursiveFollowsFoldersMadeLaterAndFlatDoesNot) {
  fixtures::ClientFolder dir("watch");
  dir.mkdir("deep/old");
  dir.mkdir("flat");
  Events events;
  auto w = platform::DirWatcher::create([&](const platform::DirEvent& e) { events.add(e); });
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->watch(dir.path("deep"), true));
  ASSERT_TRUE(w->watch(dir.path("flat"), false));
  EXPECT_FALSE(w->watch(dir.path("missing"), false));

  write(dir.path("deep/old/a.txt"), "1");
  EXPECT_TRUE(events.wait_for(dir.path("deep/old/a.txt")));

  // A folder made after the watch started, then a file in it.
  fs::create_directories(dir.path("deep/new"));
  ASSERT_TRUE(events.wait_for(dir.path("deep/new")));
  write(dir.path("deep/new/b.txt"), "2");
  EXPECT_TRUE(events.wait_for(dir.path("deep/new/b.txt")));

  // Renames count: the client replaces files that way.
  fs::rename(dir.path("deep/new/b.txt"), dir.path("deep/new/c.txt"));
  EXPECT_TRUE(events.wait_for(dir.path("deep/new/c.txt")));

  // Below a flat watch only the folder's own entries are seen; reading a
  // file is no event at all. The last write shows the earlier ones arrived.
  fs::create_directories(dir.path("flat/sub"));
  ASSERT_TRUE(events.wait_for(dir.path("flat/sub")));
  write(dir.path("flat/sub/x.txt"), "3");
  { std::ifstream(dir.path("deep/old/a.txt")).get(); }
  write(dir.path("flat/last.txt"), "4");
  ASSERT_TRUE(events.wait_for(dir.path("flat/last.txt")));
  EXPECT_FALSE(events.names(dir.path("flat/sub/x.txt")));
}

TEST(DirWatcher, AnOverflowIsReported) {
  fixtures::ClientFolder dir("overflow");
  dir.write("a", "");
  dir.write("b", "");
  Events events;
  std::mutex gate;
  std::unique_lock hold(gate);
  auto w = platform::DirWatcher::create([&](const platform::DirEvent& e) {
    events.add(e);
    std::lock_guard wait_for_the_test(gate);
  });
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->watch(dir.dir(), false));
  // The first event holds the watcher's thread while the kernel's queue
  // (16384 events by default) fills up; alternating files keeps the kernel
  // from folding the events together.
  int a = ::open(dir.path("a").c_str(), O_WRONLY);
  int b = ::open(dir.path("b").c_str(), O_WRONLY);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(::write(a, "x", 1), 1);
  ASSERT_TRUE(events.wait_for(dir.path("a")));
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(::write(b, "x", 1), 1);
    ASSERT_EQ(::write(a, "x", 1), 1);
  }
  ::close(a);
  ::close(b);
  hold.unlock();
  EXPECT_TRUE(events.wait_for_overflow());
}
