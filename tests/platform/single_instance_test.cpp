// One instance per user: a second process forwards to the first; what the
// first reads is bounded, well-formed and from the same user.
#include "platform/single_instance.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "tests/fixtures/client_folder.hpp"

namespace orvel::platform {
namespace {

// Runs `child` in a forked process and gives its exit status.
template <class F>
int in_child(F&& child) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(SingleInstance, ASecondProcessForwardsItsArgumentsAndWorkingFolder) {
  fixtures::ScratchDir dir("instance");
  auto first = claim_instance(dir.dir(), {{"orvelbackup"}, "/"});
  ASSERT_TRUE(first);
  auto& server = std::get<InstanceServer>(*first);

  std::optional<Forwarded> got;
  std::thread serving([&] { server.serve_one([&](Forwarded f) { got = std::move(f); }); });
  const int status = in_child([&] {
    auto second =
        claim_instance(dir.dir(), {{"orvelbackup", "orvelbackup://market/42"}, "/home/x"});
    return second && std::holds_alternative<ForwardedToFirst>(*second) ? 0 : 1;
  });
  serving.join();
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->args, (std::vector<std::string>{"orvelbackup", "orvelbackup://market/42"}));
  EXPECT_EQ(got->cwd, "/home/x");
  struct stat st {};
  ASSERT_EQ(::stat((dir.dir() / "instance.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SingleInstance, TheLockPassesOnWhenTheFirstEnds) {
  fixtures::ScratchDir dir("instance-next");
  {
    auto first = claim_instance(dir.dir(), {{"a"}, "/"});
    ASSERT_TRUE(first);
    ASSERT_TRUE(std::holds_alternative<InstanceServer>(*first));
  }
  // The socket the first left behind is replaced, not an obstacle.
  auto next = claim_instance(dir.dir(), {{"a"}, "/"});
  ASSERT_TRUE(next);
  EXPECT_TRUE(std::holds_alternative<InstanceServer>(*next));
}

TEST(SingleInstance, MalformedAndOversizedMessagesAreDropped) {
  fixtures::ScratchDir dir("instance-bounds");
  auto first = claim_instance(dir.dir(), {{"a"}, "/"});
  ASSERT_TRUE(first);
  auto& server = std::get<InstanceServer>(*first);
  const std::string good = encode_forward({{"orvelbackup", "x"}, "/"});
  std::string many_args;
  for (int i = 0; i < 4; ++i) many_args.push_back(i == 0 ? char(kMaxForwardArgs + 1) : '\0');
  const std::string bad[] = {
      std::string(kMaxForwardBytes + 1, 'x'),      // over the bound
      good.substr(0, good.size() - 1),             // cut short
      good + "x",                                  // trailing bytes
      many_args,                                   // too many arguments
      std::string("\1\0\0\0\xff\xff\xff\x7f", 8),  // a length past the end
  };
  for (const auto& bytes : bad) {
    int handed = 0;
    bool served = true;
    std::thread serving([&] { served = server.serve_one([&](Forwarded) { ++handed; }); });
    EXPECT_FALSE(send_raw(dir.dir(), bytes)) << "no acknowledgement for a refused message";
    serving.join();
    EXPECT_FALSE(served);
    EXPECT_EQ(handed, 0);
  }
  EXPECT_TRUE(decode_forward(good));
}

// The user the other side runs as, with no group of ours left over.
constexpr uid_t kOtherUser = 65534;
bool become_other_user() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0;
}

// A fresh open folder (0755) that the other user can enter, removed at the end.
// The scratch folder lies in the checkout's build tree, and a checkout under
// a folder closed to others (a 0700 temporary folder) leaves it out of that
// user's reach: then the system temporary folder, whose parents are open.
class ReachableDir {
 public:
  ReachableDir() {
    scratch_.emplace("instance-peer");
    if (open_to_other_user(scratch_->dir())) {
      dir_ = scratch_->dir();
      return;
    }
    scratch_.reset();
    std::string name = (std::filesystem::temp_directory_path() / "orvel-peer-XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr && open_to_other_user(name)) dir_ = own_ = name;
  }
  ~ReachableDir() {
    std::error_code ignored;
    if (!own_.empty()) std::filesystem::remove_all(own_, ignored);
  }
  ReachableDir(const ReachableDir&) = delete;
  ReachableDir& operator=(const ReachableDir&) = delete;
  // Empty when no such folder could be had.
  const std::filesystem::path& dir() const { return dir_; }

 private:
  static bool open_to_other_user(const std::filesystem::path& dir) {
    if (::chmod(dir.c_str(), 0755) != 0) return false;
    return in_child([&] {
             return become_other_user() && ::access(dir.c_str(), X_OK) == 0 ? 0 : 1;
           }) == 0;
  }
  std::optional<fixtures::ScratchDir> scratch_;
  std::filesystem::path own_, dir_;
};

TEST(SingleInstance, AnotherUsersConnectionIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ReachableDir dir;
  if (dir.dir().empty())
    GTEST_SKIP() << "no folder here that user " << kOtherUser << " can enter, so it cannot connect";
  auto first = claim_instance(dir.dir(), {{"a"}, "/"});
  ASSERT_TRUE(first);
  auto& server = std::get<InstanceServer>(*first);
  ::chmod((dir.dir() / "instance.sock").c_str(), 0777);  // reachable, so the peer check decides

  int handed = 0;
  bool served = true;
  std::thread serving([&] { served = server.serve_one([&](Forwarded) { ++handed; }); });
  // 0: acknowledged; 1: connected and refused; 2: could not become the other
  // user; 3: could not connect at all.
  const int status = in_child([&] {
    if (!become_other_user()) return 2;
    auto sent = send_raw(dir.dir(), encode_forward({{"orvelbackup", "x"}, "/"}));
    if (sent) return 0;
    return sent.error() == std::errc::connection_aborted ? 1 : 3;
  });
  // The server still waits for a connection: unblock it with our own.
  if (status >= 2) (void)send_raw(dir.dir(), encode_forward({{"unblock"}, "/"}));
  serving.join();
  EXPECT_EQ(status, 1) << "the other user connected and got no acknowledgement";
  EXPECT_FALSE(served);
  EXPECT_EQ(handed, 0);
}

}  // namespace
}  // namespace orvel::platform
