#pragma once
// What the GoogleTest cases share beyond the samples: assertions on what
// extraction made.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/samples.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {

/// Whether the entry files in `dir` hold the first `count` of `entries`,
/// byte for byte; names the first that does not, without printing binary
/// data.
inline ::testing::AssertionResult EntriesExtracted(const TempDir& dir,
                                                   const std::vector<std::string>& entries,
                                                   std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::string actual = ReadFile(dir / EntryName(i));
    if (actual != entries[i]) {
      return ::testing::AssertionFailure() << EntryName(i) << " holds " << actual.size()
                                           << " bytes unlike its entry of " << entries[i].size();
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vork::testing
