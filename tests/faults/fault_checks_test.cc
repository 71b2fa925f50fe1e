// The check of what an extraction left, on folders made by hand: the
// windows a kill may leave pass, a lost earlier file or a second cut-short
// output does not.

#include "tests/faults/fault_checks.h"

#include <gtest/gtest.h>

namespace vork::testing {
namespace {

// A clean run of two entries, and a folder that held an earlier
// extraction's two files and a manifest of the user's.
Outcome CleanRun() {
  Outcome clean;
  clean.files = {{"main.sfx", "AB"},
                 {"main.txt", "SFX_0000.wav;comment\r\nSFX_0001.wav;\r\n"},
                 {"SFX_0000.wav", "A"},
                 {"SFX_0001.wav", "B"}};
  return clean;
}

Outcome Killed(Files after) {
  Outcome run;
  run.before = {{"main.sfx", "AB"},
                {"main.txt", "mine.wav\r\n"},
                {"SFX_0000.wav", "old 0"},
                {"SFX_0001.wav", "old 1"}};
  run.files = std::move(after);
  return run;
}

TEST(FaultChecks, AKilledExtractionPassesOnlyWithinOneWindow) {
  struct Case {
    const char* what;
    Files after;
    std::size_t problems;
  };
  // clang-format off
  const Case cases[] = {
      {"killed before it replaced main.txt",
       {{"main.sfx", "AB"}, {"main.txt", "mine.wav\r\n"}, {"SFX_0000.wav", "old 0"},
        {"SFX_0001.wav", "old 1"}}, 0},
      {"between the exchange and the removal of the earlier file",
       {{"main.sfx", "AB"}, {"main.txt", ""}, {"SFX_0000.wav", "A"},
        {".SFX_0000.wav.7.tmp", "old 0"}, {"SFX_0001.wav", "old 1"}}, 0},
      {"the complete entry under its temporary name",
       {{"main.sfx", "AB"}, {"main.txt", "SFX_0000.wav;comment\r\n"}, {"SFX_0000.wav", "A"},
        {"SFX_0001.wav", "old 1"}, {".SFX_0001.wav.7.tmp", "B"}}, 0},
      {"an earlier file gone",
       {{"main.sfx", "AB"}, {"main.txt", ""}, {"SFX_0001.wav", "old 1"}}, 1},
      {"a partial entry over an earlier file",
       {{"main.sfx", "AB"}, {"main.txt", ""}, {"SFX_0000.wav", "old"},
        {"SFX_0001.wav", "old 1"}}, 1},
      {"two outputs cut short",
       {{"main.sfx", "AB"}, {"main.txt", ""}, {"SFX_0000.wav", "A"},
        {"SFX_0001.wav", "old 1"}, {".SFX_0001.wav.7.tmp", "B"}}, 1},
  };
  // clang-format on
  const Outcome clean = CleanRun();
  for (const Case& c : cases) {
    EXPECT_EQ(CheckExtractedFiles(clean, Killed(c.after), true).size(), c.problems) << c.what;
  }
}

}  // namespace
}  // namespace vork::testing
