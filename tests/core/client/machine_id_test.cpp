/*
 * Checks the order in which machine_id_from finds its base text: a long enough system id, else a
 * long enough stored machine-id file, else a new id that it tries to store. The result is a hash
 * of that text, so the tests rebuild the hash with expected_for from the text they expect to have
 * been used.
 */
#include "core/client/machine_id.hpp"

#include <gtest/gtest.h>

#include "core/client/sha256.hpp"
#include "tests/fixtures/client_folder.hpp"

using namespace orvel::client;
using orvel::fixtures::ClientFolder;

namespace {

std::string expected_for(std::string_view base) {
  return sha256_hex("orvelbackup-machine:" + std::string(base));
}

}  // namespace

TEST(MachineId, SystemIdIsUsedAsStored) {
  ClientFolder data("machine-system");
  EXPECT_EQ(machine_id_from("{3D1219C7-c4c5}", data.dir()), expected_for("{3D1219C7-c4c5}"));
  EXPECT_FALSE(std::filesystem::exists(data.path("machine-id")));
  // Eight bytes are enough for a system id; the next test shows seven refused.
  EXPECT_EQ(machine_id_from("12345678", data.dir()), expected_for("12345678"));
}

TEST(MachineId, StoredFileIsTrimmedAndNeedsSixteenBytes) {
  ClientFolder data("machine-file");
  const std::string sixteen = "0123456789abcdef";
  data.write("machine-id", " \t" + sixteen + "\r\n");
  // A system id of 7 bytes is too short to count.
  EXPECT_EQ(machine_id_from("1234567", data.dir()), expected_for(sixteen));
  EXPECT_EQ(machine_id_from(std::nullopt, data.dir()), expected_for(sixteen));
  EXPECT_EQ(data.read("machine-id"), " \t" + sixteen + "\r\n");  // never rewritten

  // Fifteen characters are one too few, so the file is replaced by a new id of 32 lowercase hex
  // digits.
  data.write("machine-id", sixteen.substr(1) + "\n");
  const auto made = machine_id_from(std::nullopt, data.dir());
  const auto stored = data.read("machine-id");
  ASSERT_EQ(stored.size(), 32u);
  EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(made, expected_for(stored));
  EXPECT_EQ(machine_id_from(std::nullopt, data.dir()), made);  // stable once stored
}

TEST(MachineId, NewIdEachTimeWhenItCannotBeStored) {
  ClientFolder data("machine-nowhere");
  data.write("file", "x");
  // A regular file stands where a parent folder would be needed, so neither folder nor file can be
  // made, whoever runs the test.
  const auto unwritable = data.path("file") / "data";
  const auto a = machine_id_from(std::nullopt, unwritable);
  const auto b = machine_id_from(std::nullopt, unwritable);
  EXPECT_TRUE(is_sha256_hex(a));
  EXPECT_NE(a, b);
}

TEST(MachineId, CreatesTheDataFolder) {
  ClientFolder data("machine-create");
  const auto dir = data.path("a/b/orvelbackup");
  const auto id = machine_id_from(std::nullopt, dir);
  EXPECT_EQ(id, expected_for(data.read("a/b/orvelbackup/machine-id")));
}
