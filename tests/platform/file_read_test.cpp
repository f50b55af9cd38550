/*
 * Checks that reading a file is bounded by the caller's limit and refuses whatever is not a
 * regular file.
 */
#include "platform/file_read.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/atomic_file.hpp"
#include "tests/fixtures/client_folder.hpp"

namespace fs = std::filesystem;
using namespace orvel::platform;
using orvel::fixtures::ScratchDir;

TEST(FileRead, CapsWhatIsReadWhateverTheFileClaims) {
  ScratchDir scratch("file-read");
  auto small = scratch.dir() / "small";
  ASSERT_TRUE(write_file_atomic(small, "12345"));
  // The limit is inclusive: five bytes pass a limit of 5, and a limit of 4 gives an error rather
  // than the first four bytes.
  EXPECT_EQ(read_file(small, 5), "12345");
  EXPECT_EQ(read_file(small, 4).error(), std::errc::file_too_large);

  // A sparse file that claims a terabyte is refused at once, not reserved.
  auto sparse = scratch.dir() / "sparse";
  ASSERT_TRUE(write_file_atomic(sparse, ""));
  std::error_code ec;
  fs::resize_file(sparse, std::uintmax_t{1} << 40, ec);
  if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
  // The limit here is 64 MiB against a claimed size of 2^40 bytes.
  EXPECT_EQ(read_file(sparse, 64 << 20).error(), std::errc::file_too_large);
}

// A FIFO in a file's place neither blocks the open nor is read.
TEST(FileRead, OnlyRegularFilesAreRead) {
  ScratchDir scratch("file-read-fifo");
  auto fifo = scratch.dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_file(fifo).error(), std::errc::invalid_argument);
  char buffer[16];
  // The callback fails the test if it is handed even one chunk.
  auto chunks = read_file_chunks(fifo, buffer, [](std::string_view) { ADD_FAILURE(); });
  EXPECT_EQ(chunks.error(), std::errc::invalid_argument);
  EXPECT_EQ(read_file(scratch.dir()).error(), std::errc::invalid_argument);
}
