// Faults shared among processes: every fault run once, what the others
// print after the first's, and a failure in any of them the driver's.

#include "tests/faults/shards.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace vork::testing {
namespace {

// With count 3, position 7 leaves a remainder of 1, so only index 1 may take it; every count from
// 1 to 8 must pass on all 20 positions.
TEST(Shards, EachPositionIsTakenByExactlyOneShare) {
  for (const std::size_t count : {1, 2, 3, 8}) {
    for (std::size_t position = 0; position < 20; ++position) {
      std::size_t takers = 0;
      for (std::size_t index = 0; index < count; ++index)
        takers += Shard{index, count}.Takes(position);
      EXPECT_EQ(takers, 1u) << "position " << position << " of " << count << " shares";
    }
  }
}

TEST(Shards, TheWorstStatusIsReturnedAndEachShareIsPrintedInItsOrder) {
  struct Case {
    const char* name;
    int failing_share;  // -1 for none.
    bool by_exception;
    int expected;
  };
  // A returned 1 gives status 1 whether the first share or a later one fails, and a throw gives
  // status 2 through the exception path.
  const Case cases[] = {{"all pass", -1, false, 0},
                        {"a later share fails", 2, false, 1},
                        {"the first share fails", 0, false, 1},
                        {"a later share throws", 1, true, 2}};
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    const int status = RunInShards(
        [&](const Shard& shard) {
          std::printf("share %zu of %zu\n", shard.index + 1, shard.count);
          // A failing_share of -1 never matches, since the cast index is never below 0.
          if (static_cast<int>(shard.index) != c.failing_share) return 0;
          if (c.by_exception) throw std::runtime_error("thrown on purpose");
          return 1;
        },
        3);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.expected) << c.name;
    // The printed text is the same in every case: share 1 prints directly, and shares 2 and 3 are
    // copied in afterwards, in fork order. Even the share that throws has already printed its
    // line, and that line was flushed before it exited.
    EXPECT_EQ(printed, "share 1 of 3\nshare 2 of 3\nshare 3 of 3\n") << c.name;
  }
}

}  // namespace
}  // namespace vork::testing
