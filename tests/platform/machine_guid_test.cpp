/*
 * Checks that the machine's id comes from the first candidate file that has one, in the order
 * given.
 */
#include "platform/machine_guid.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/fixtures/client_folder.hpp"

namespace fs = std::filesystem;

TEST(MachineGuid, FirstNonEmptyCandidateWithoutItsLineFeed) {
  orvel::fixtures::ScratchDir scratch("machine-guid");
  const fs::path& dir = scratch.dir();
  auto write = [&](const char* name, const char* text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  };
  const fs::path missing = dir / "missing";
  // Holds a line feed alone, so nothing is left once that is removed, and the search moves on just
  // as it does for a missing file.
  const fs::path empty = write("empty", "\n");
  const fs::path id = write("id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  const fs::path two = write("two", "abc\n\n");

  const fs::path order1[] = {missing, empty, id};
  EXPECT_EQ(orvel::platform::machine_guid(order1), "3d1219c7c4c5404aaa1f6d2a48adfda4");
  const fs::path order2[] = {two, id};
  EXPECT_EQ(orvel::platform::machine_guid(order2), "abc\n");  // one line feed only
  const fs::path none[] = {missing, empty};
  EXPECT_EQ(orvel::platform::machine_guid(none), std::nullopt);
}
