// Telling the program's own writes in a client folder from anyone else's, on
// a real folder.
#include "service/own_writes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/fixtures/client_folder.hpp"

using namespace orvel;
using namespace orvel::service;
using client::Channel;
namespace fs = std::filesystem;

namespace {

std::vector<SeenFolder> seen(std::vector<std::string> paths, Channel channel = Channel::Live) {
  return {SeenFolder{channel, false, std::move(paths)}};
}

class OwnWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live.options(R"({"a": 1})");
    live.write("characterdata/1/hotbars.bin", "bars");
    live.write("minimap/a.bin", "m");
  }

  // The program writes (or removes) the files, noting each as it goes.
  ProgramWrite write(std::optional<PendingFrom> waits,
                     std::initializer_list<std::pair<const char*, const char*>> files) {
    ProgramWrite w{Channel::Live, live.dir(), waits, {}};
    for (const auto& [path, bytes] : files) {
      if (bytes)
        live.write(path, bytes);
      else
        fs::remove(live.path(path));
      note_written(w, path);
    }
    return w;
  }

  fixtures::ClientFolder live{"own-live"};
  OwnWrites own;
};

}  // namespace

TEST_F(OwnWritesTest, WhatTheProgramWroteAsItsWriteLeftItIsItsOwn) {
  EXPECT_EQ(own.judge(seen({"minimap/a.bin"})), PendingFrom::Change);  // nothing noted
  EXPECT_EQ(own.judge({}), PendingFrom::Change);

  // A new character's folder and file, the options file, a minimap file gone.
  own.mark(write(std::nullopt, {{"characterdata/2/hotbars.bin", "new"},
                                {"conf/clientoptions.json", R"({"a": 2})"},
                                {"minimap/a.bin", nullptr}}));
  EXPECT_FALSE(own.judge(seen({"characterdata/2", "characterdata/2/hotbars.bin",
                               "conf/clientoptions.json", "minimap/a.bin"})));
  EXPECT_FALSE(own.judge({}));  // covered by an earlier answer
  // Our temporary files, and files no backup holds, are no change.
  live.write("characterdata/2/.hotbars.bin.1.orvelbackup-tmp", "x");
  live.write("characterdata/abc/notes.txt", "x");
  EXPECT_FALSE(own.judge(
      seen({"characterdata/2/.hotbars.bin.1.orvelbackup-tmp", "characterdata/abc/notes.txt"})));
  // The other channel's folder holds no write of the program's.
  EXPECT_EQ(own.judge(seen({"conf/clientoptions.json"}, Channel::Test)), PendingFrom::Change);
  // A user's change does not make the program's own writes anyone else's.
  EXPECT_FALSE(own.judge(seen({"conf/clientoptions.json"})));

  // Files that wait to be saved say so, until a cycle saved them; a later
  // write's paths join those noted before.
  own.mark(write(PendingFrom::Undo, {{"characterdata/1/hotbars.bin", "old bars"}}));
  EXPECT_EQ(own.judge(seen({"characterdata/1/hotbars.bin", "conf/clientoptions.json"})),
            PendingFrom::Undo);
  EXPECT_EQ(own.judge(seen({})), PendingFrom::Undo);  // the line's own look at the channel
  own.mark(write(PendingFrom::Market, {{"minimap/b.bin", "b"}}));
  EXPECT_EQ(own.judge(seen({"minimap/b.bin"})), PendingFrom::Market);
  own.all_saved();
  EXPECT_FALSE(own.judge(seen({"minimap/b.bin"})));
}

// Each a change of someone else's, in the middle of the program's write or
// after it: only what the program wrote is its own, and only as it left it.
TEST_F(OwnWritesTest, AnyOtherFileAndTheSameFileChangedSinceAreTheUsers) {
  struct Case {
    const char* what;
    void (*act)(fixtures::ClientFolder&);
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"another file changed meanwhile",
       [](fixtures::ClientFolder& f) { f.write("characterdata/1/hotbars.bin", "moved"); },
       {"conf/clientoptions.json", "characterdata/1/hotbars.bin"}},
      {"a file added meanwhile",
       [](fixtures::ClientFolder& f) { f.write("minimap/c.bin", "c"); },
       {"minimap/c.bin"}},
      {"the same bytes put in the written file's place",
       [](fixtures::ClientFolder& f) {
         fs::rename(f.write("conf/clientoptions.new", R"({"a": 2})"),
                    f.path("conf/clientoptions.json"));
       },
       {"conf/clientoptions.json"}},
      {"a file the program wrote, gone",
       [](fixtures::ClientFolder& f) { fs::remove(f.path("characterdata/2/hotbars.bin")); },
       {"characterdata/2/hotbars.bin"}},
      {"a file the program removed, back",
       [](fixtures::ClientFolder& f) { f.write("minimap/a.bin", "m"); },
       {"minimap/a.bin"}},
      {"a character's folder moved in",
       [](fixtures::ClientFolder& f) {
         f.write("elsewhere/7/hotbars.bin", "seven");
         fs::rename(f.path("elsewhere/7"), f.path("characterdata/7"));
       },
       {"characterdata/7"}},
      {"the program's new folder moved away",
       [](fixtures::ClientFolder& f) {
         fs::rename(f.path("characterdata/2"), f.path("elsewhere-2"));
       },
       {"characterdata/2"}},
  };
  for (const auto& c : cases) {
    SetUp();
    fs::remove_all(live.path("characterdata/2"));
    fs::remove_all(live.path("characterdata/7"));
    own.mark(write(std::nullopt, {{"characterdata/2/hotbars.bin", "new"},
                                  {"conf/clientoptions.json", R"({"a": 2})"},
                                  {"minimap/a.bin", nullptr}}));
    ASSERT_FALSE(own.judge(seen({"characterdata/2/hotbars.bin", "conf/clientoptions.json"})))
        << c.what;
    c.act(live);
    EXPECT_EQ(own.judge(seen(c.seen)), PendingFrom::Change) << c.what;
  }
  // Events the watcher lost may have been anyone's.
  EXPECT_EQ(own.judge(std::vector<SeenFolder>{{Channel::Live, true, {}}}), PendingFrom::Change);
}
