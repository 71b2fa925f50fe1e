// The copies every run reaches: the fault drivers' processes make them at
// the same moment, so each must end with a whole copy in place.

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/faults/shards.h"

namespace vork::testing {
namespace {

TEST(ReachableCopy, ProcessesCopyingTheSameFileAtOnceEachGetAWholeCopy) {
  const TempDir source_folder;
  const std::filesystem::path source = source_folder / "helper.bin";
  const std::string bytes(64 * 1024, 'v');
  WriteFile(source, bytes);
  ReachableCopy(source);  // The shared folder exists before the processes part.

  const int status = RunInShards(
      [&](const Shard&) {
        for (int round = 0; round < 1000; ++round) {
          if (ReadFile(ReachableCopy(source)) != bytes) return 1;
        }
        return 0;
      },
      3);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(ReachableCopy(source)), bytes);
}

}  // namespace
}  // namespace vork::testing
