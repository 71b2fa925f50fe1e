// The check of what an extraction left, on folders made by hand: the
// windows a kill may leave pass, a lost or emptied earlier file or a second
// cut-short output does not.

#include "tests/faults/fault_checks.h"

#include <gtest/gtest.h>

namespace vork::testing {
namespace {

// A clean run of two entries, and a folder that held an earlier
// extraction's two files and a manifest of the user's.
Outcome CleanRun() {
  Outcome clean;
  // The archive is "AB", with entries A and B. Both manifest lines end in CRLF, the second with an
  // empty comment, so the entries are SFX_0000.wav and SFX_0001.wav.
  clean.files = {{"main.sfx", "AB"},
                 {"main.txt", "SFX_0000.wav;comment\r\nSFX_0001.wav;\r\n"},
                 {"SFX_0000.wav", "A"},
                 {"SFX_0001.wav", "B"}};
  return clean;
}

Outcome Killed(Files after, bool earlier_manifest) {
  Outcome run;
  // Every case starts from the archive and both entries' earlier bytes. The earlier main.txt lists
  // only mine.wav, which none of the folders hold, so it adds no entry to check.
  run.before = {{"main.sfx", "AB"}, {"SFX_0000.wav", "old 0"}, {"SFX_0001.wav", "old 1"}};
  if (earlier_manifest) run.before["main.txt"] = "mine.wav\r\n";
  run.files = std::move(after);
  return run;
}

TEST(FaultChecks, AKilledExtractionPassesOnlyWithinOneWindow) {
  struct Case {
    const char* what;
    bool earlier_manifest;
    Files after;
    // The number of problems expected; their text is not compared.
    std::size_t problems;
  };
  // clang-format off
  const Case cases[] = {
      {"killed before any output", true,
       {{"main.sfx", "AB"}, {"main.txt", "mine.wav\r\n"}, {"SFX_0000.wav", "old 0"},
        {"SFX_0001.wav", "old 1"}}, 0},
      {"between the exchange and the removal of the earlier file", true,
       {{"main.sfx", "AB"}, {"main.txt", "mine.wav\r\n"}, {"SFX_0000.wav", "A"},
        {".SFX_0000.wav.7.tmp", "old 0"}, {"SFX_0001.wav", "old 1"}}, 0},
      {"the complete entry under its temporary name", true,
       {{"main.sfx", "AB"}, {"main.txt", "mine.wav\r\n"}, {"SFX_0000.wav", "A"},
        {"SFX_0001.wav", "old 1"}, {".SFX_0001.wav.7.tmp", "B"}}, 0},
      {"every entry new, the earlier main.txt not yet replaced", true,
       {{"main.sfx", "AB"}, {"main.txt", "mine.wav\r\n"}, {"SFX_0000.wav", "A"},
        {"SFX_0001.wav", "B"}}, 0},
      {"the new main.txt, unfinished under its temporary name", true,
       {{"main.sfx", "AB"}, {"main.txt", "mine.wav\r\n"}, {"SFX_0000.wav", "A"},
        {"SFX_0001.wav", "old 1"}, {".main.txt.7.tmp", "SFX_0000.wav;comment\r\n"}}, 0},
      {"the new main.txt in place", true,
       {{"main.sfx", "AB"}, {"main.txt", "SFX_0000.wav;comment\r\nSFX_0001.wav;\r\n"},
        {"SFX_0000.wav", "A"}, {"SFX_0001.wav", "B"}}, 0},
      {"a main.txt that was free, listing the complete entries", false,
       {{"main.sfx", "AB"}, {"main.txt", "SFX_0000.wav;comment\r\n"}, {"SFX_0000.wav", "A"},
        {"SFX_0001.wav", "old 1"}}, 0},
      {"an earlier file gone", true,
       {{"main.sfx", "AB"}, {"main.txt", "mine.wav\r\n"}, {"SFX_0001.wav", "old 1"}}, 1},
      {"a partial entry over an earlier file", true,
       {{"main.sfx", "AB"}, {"main.txt", "mine.wav\r\n"}, {"SFX_0000.wav", "old"},
        {"SFX_0001.wav", "old 1"}}, 1},
      {"two outputs cut short", true,
       {{"main.sfx", "AB"}, {"main.txt", "mine.wav\r\n"}, {"SFX_0000.wav", "A"},
        {".SFX_0000.wav.7.tmp", "old 0"}, {"SFX_0001.wav", "old 1"},
        {".SFX_0001.wav.7.tmp", "B"}}, 1},
      {"the earlier main.txt emptied", true,
       {{"main.sfx", "AB"}, {"main.txt", ""}, {"SFX_0000.wav", "old 0"},
        {"SFX_0001.wav", "old 1"}}, 1},
      {"the earlier main.txt replaced by lines of the new one", true,
       {{"main.sfx", "AB"}, {"main.txt", "SFX_0000.wav;comment\r\n"}, {"SFX_0000.wav", "A"},
        {"SFX_0001.wav", "old 1"}}, 1},
      {"the earlier main.txt gone", true,
       {{"main.sfx", "AB"}, {"SFX_0000.wav", "old 0"}, {"SFX_0001.wav", "old 1"}}, 1},
      {"a main.txt that was free, with a line cut short", false,
       {{"main.sfx", "AB"}, {"main.txt", "SFX_0000.wav;comm"}, {"SFX_0000.wav", "A"},
        {"SFX_0001.wav", "old 1"}}, 1},
  };
  // clang-format on
  const Outcome clean = CleanRun();
  for (const Case& c : cases) {
    // killed is true so that the kill windows apply. For example, "two outputs cut short" passes
    // each leftover alone but gives two cut-short names, and therefore exactly one problem.
    EXPECT_EQ(CheckExtractedFiles(clean, Killed(c.after, c.earlier_manifest), true).size(),
              c.problems)
        << c.what;
  }
}

}  // namespace
}  // namespace vork::testing
