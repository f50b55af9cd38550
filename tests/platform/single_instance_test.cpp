// One instance per user: a second process forwards to the first; what the
// first reads is bounded, well-formed and from the same user.
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(SingleInstance, AnotherUsersConnectionIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  fixtures::ScratchDir dir("instance-peer");
  ::chmod(dir.dir().c_str(), 0755);
  auto first = claim_instance(dir.dir(), {{"a"}, "/"});
  ASSERT_TRUE(first);
  auto& server = std::get<InstanceServer>(*first);
  ::chmod((dir.dir() / "instance.sock").c_str(), 0777);  // reachable, so the peer check decides

  int handed = 0;
  bool served = true;
  std::thread serving([&] { served = server.serve_one([&](Forwarded) { ++handed; }); });
  const int status = in_child([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
    return send_raw(dir.dir(), encode_forward({{"orvelbackup", "x"}, "/"})) ? 0 : 1;
  });
  if (status == 2 || handed == 0) {
    // The child could not connect at all: unblock the server with our own.
    if (served) (void)send_raw(dir.dir(), encode_forward({{"unblock"}, "/"}));
  }
  serving.join();
  EXPECT_EQ(status, 1) << "the other user got no acknowledgement";
  EXPECT_FALSE(served);
  EXPECT_EQ(handed, 0);
}

}  // namespace
}  // namespace orvel::platform
