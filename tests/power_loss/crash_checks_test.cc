// The power-loss check on folders made by hand: what a replacement that
// never removes the file it replaces may leave passes; a file that stood
// there and is gone, damaged bytes or a half archive do not.

#include "tests/power_loss/crash_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vork::testing {
namespace {

// Extraction of two entries over an earlier extraction of one, with a
// manifest of the user's.
Expected ExtractionOverEarlierOutputs() {
  // SFX_0001.wav is a free output name here. main.txt and SFX_0000.wav stand before the run and
  // must be replaced, never removed.
  Expected expected;
  expected.extraction = true;
  expected.before = {{"main.sfx", "ABCD"}, {"main.txt", "mine.wav\r\n"}, {"SFX_0000.wav", "old"}};
  expected.after = {{"main.sfx", "ABCD"},
                    {"main.txt", "SFX_0000.wav\r\nSFX_0001.wav\r\n"},
                    {"SFX_0000.wav", "AB"},
                    {"SFX_0001.wav", "CD"}};
  return expected;
}

// Only main.sfx changes. main.txt and a.wav are not outputs of building, so they must stay as they
// were.
Expected Building() {
  Expected expected;
  expected.extraction = false;
  expected.before = {{"main.sfx", "old archive"}, {"main.txt", "a.wav\r\n"}, {"a.wav", "new"}};
  expected.after = expected.before;
  expected.after["main.sfx"] = "new";
  return expected;
}

// A change to the folder the clean run found: a file's new content, or
// its removal.
struct Change {
  std::string name;
  std::optional<std::string> content;
};
// An empty optional: a Change holding it removes the file.
const std::optional<std::string> kGone;

struct Case {
  const char* what;
  bool after_mark;
  std::vector<Change> changes;
  bool passes;
};

// Each case starts from `before` and applies its changes in order. It then expects CheckState to
// find no problem exactly when `passes` is true, and on a mismatch it prints the case and the
// first problem found.
void ExpectChecks(const Expected& expected, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Files now = expected.before;
    for (const Change& change : c.changes) {
      if (change.content) {
        now[change.name] = *change.content;
      } else {
        now.erase(change.name);
      }
    }
    const auto problems = CheckState(expected, now, c.after_mark);
    EXPECT_EQ(problems.empty(), c.passes)
        << c.what << (problems.empty() ? "" : ": " + problems.front());
  }
}

const std::string kNewList = "SFX_0000.wav\r\nSFX_0001.wav\r\n";

TEST(CrashChecks, ExtractionBeforeTheTotalLeavesEachEarlierFileOldNewOrUnfinished) {
  // "\0D" passes against "CD" because byte 0 is zero and byte 1 matches. "AX" fails against "AB"
  // because X is neither B nor zero. main.txt emptied fails because an earlier main.txt must be
  // old or new. The temporary main.txt beside the earlier one is not counted, so one temporary
  // entry passes and two do not.
  ExpectChecks(
      ExtractionOverEarlierOutputs(),
      {
          {"nothing written yet", false, {}, true},
          {"an entry complete, the next name still free", false, {{"SFX_0000.wav", "AB"}}, true},
          {"entries unfinished: empty, zeros",
           false,
           {{"SFX_0000.wav", ""}, {"SFX_0001.wav", std::string("\0D", 2)}},
           true},
          {"the earlier output gone, main.txt gone (delete, then create)",
           false,
           {{"SFX_0000.wav", kGone}, {"main.txt", kGone}},
           false},
          {"only the earlier output gone", false, {{"SFX_0000.wav", kGone}}, false},
          {"an output with bytes of neither file", false, {{"SFX_0000.wav", "AX"}}, false},
          {"the earlier main.txt new", false, {{"main.txt", kNewList}}, true},
          {"the earlier main.txt emptied", false, {{"main.txt", ""}}, false},
          {"the earlier main.txt cut short", false, {{"main.txt", "SFX_0000.wav\r\n"}}, false},
          {"an entry and main.txt under temporary names",
           false,
           {{".SFX_0001.wav.7.tmp", "C"}, {".main.txt.7.tmp", "S"}},
           true},
          {"two entries under temporary names",
           false,
           {{".SFX_0000.wav.7.tmp", "A"}, {".SFX_0001.wav.7.tmp", "C"}},
           false},
          {"the archive changed", false, {{"main.sfx", "ABC"}}, false},
      });
}

TEST(CrashChecks, ExtractionAfterTheTotalLeavesWhatACleanRunLeaves) {
  const std::vector<Change> clean = {
      {"main.txt", kNewList}, {"SFX_0000.wav", "AB"}, {"SFX_0001.wav", "CD"}};
  std::vector<Change> unfinished = clean;
  // The last change is SFX_0001.wav, now emptied; after the mark only exact equality with the
  // clean run passes.
  unfinished.back().content = "";
  ExpectChecks(ExtractionOverEarlierOutputs(),
               {
                   {"all as a clean run leaves it", true, clean, true},
                   {"an entry unfinished", true, unfinished, false},
               });
}

TEST(CrashChecks, AFreeManifestNameMayShowTheListSoFar) {
  Expected fresh = ExtractionOverEarlierOutputs();
  // With no earlier main.txt, the manifest is a free name and no longer replaced whole, so a head
  // of kNewList counts as unfinished. "x.wav\r\n" differs from "S" at byte 0, and that byte is not
  // zero, so it fails.
  fresh.before.erase("main.txt");
  ExpectChecks(fresh, {
                          {"still free", false, {}, true},
                          {"the first line", false, {{"main.txt", "SFX_0000.wav\r\n"}}, true},
                          {"a line of another list", false, {{"main.txt", "x.wav\r\n"}}, false},
                      });
}

TEST(CrashChecks, BuildingLeavesTheOldOrTheNewArchive) {
  // When building, every output is replaced whole, so an empty or missing archive fails.
  // ".main.sfx.7.tmp" targets main.sfx and is the single allowed leftover.
  ExpectChecks(Building(),
               {
                   {"the old archive", false, {}, true},
                   {"the new archive", false, {{"main.sfx", "new"}}, true},
                   {"the archive empty", false, {{"main.sfx", ""}}, false},
                   {"the archive gone", false, {{"main.sfx", kGone}}, false},
                   {"a listed file changed", false, {{"a.wav", "ne"}}, false},
                   {"the new one under a temporary name", false, {{".main.sfx.7.tmp", "ne"}}, true},
               });
}

}  // namespace
}  // namespace vork::testing
