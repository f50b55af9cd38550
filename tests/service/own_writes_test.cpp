// Telling the program's own writes in a client folder from anyone else's, on
// a real folder.
#include "service/own_writes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/fixtures/client_folder.hpp"

using namespace orvel;
using namespace orvel::service;
using client::Channel;
namespace fs = std::filesystem;

TEST(OwnWrites, AFolderIsTheProgramsUntilAnyoneElseWritesIntoIt) {
  fixtures::ClientFolder live("own-live");
  live.options(R"({"a": 1})");
  live.write("characterdata/1/hotbars.bin", "bars");
  live.write("conf/other.json", "{}");
  const std::vector<Channel> live_seen{Channel::Live}, test_seen{Channel::Test}, none;

  OwnWrites own;
  EXPECT_EQ(own.judge(none), PendingFrom::Change);  // nothing marked: as any change
  own.mark(program_write(Channel::Live, live.dir(), std::nullopt));
  EXPECT_FALSE(own.judge(live_seen));  // its own writes, saved
  EXPECT_FALSE(own.judge(none));       // covered by an earlier answer
  // Files no backup holds, and our own temporary files, are no change.
  live.write("conf/other.json", R"({"b": 2})");
  live.write("characterdata/1/.hotbars.bin.1.orvelbackup-tmp", "x");
  EXPECT_FALSE(own.judge(live_seen));
  // Another folder than the one written is someone else's.
  EXPECT_EQ(own.judge(test_seen), PendingFrom::Change);
  EXPECT_EQ(own.judge(live_seen), PendingFrom::Change);  // and nothing is marked any more

  // Files that wait to be saved say so, until a cycle saved them.
  own.mark(program_write(Channel::Live, live.dir(), PendingFrom::Undo));
  EXPECT_EQ(own.judge(live_seen), PendingFrom::Undo);
  own.mark(program_write(Channel::Live, live.dir(), PendingFrom::Market));
  EXPECT_EQ(own.judge(live_seen), PendingFrom::Market);
  own.all_saved();
  EXPECT_FALSE(own.judge(live_seen));

  // The same bytes put in its place, a file gone, a file added: each a
  // change.
  struct Case {
    const char* what;
    void (*act)(fixtures::ClientFolder&);
  };
  const Case cases[] = {
      {"the same bytes in its place",
       [](fixtures::ClientFolder& f) {
         fs::rename(f.write("conf/clientoptions.new", R"({"a": 1})"),
                    f.path("conf/clientoptions.json"));
       }},
      {"a file gone",
       [](fixtures::ClientFolder& f) { fs::remove(f.path("characterdata/1/hotbars.bin")); }},
      {"a file added", [](fixtures::ClientFolder& f) { f.write("minimap/a.bin", "m"); }},
  };
  for (const auto& c : cases) {
    own.mark(program_write(Channel::Live, live.dir(), std::nullopt));
    c.act(live);
    EXPECT_EQ(own.judge(live_seen), PendingFrom::Change) << c.what;
  }
}
