// Damaged archives and killed builds, at seeded random places: every
// failure can be replayed by setting VORK_TEST_SEED to the printed seed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "tests/faults/fault_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_vork.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {
namespace {

namespace fs = std::filesystem;

// What extraction must make of `archive`, worked out independently: the
// complete entries from the start, and whether anything is left over.
struct Walk {
  std::vector<std::string> entries;
  bool rest = false;
};

Walk WalkArchive(const std::string& archive) {
  Walk walk;
  std::uint64_t at = 0;
  while (at < archive.size()) {
    const std::uint64_t left = archive.size() - at;
    std::uint64_t span = 0;
    if (left >= 8) {
      for (int i = 7; i >= 4; --i) span = span << 8 | static_cast<unsigned char>(archive[at + i]);
      span += 8;
    }
    if (left < 8 || span > left) {
      walk.rest = true;
      break;
    }
    walk.entries.push_back(archive.substr(at, span));
    at += span;
  }
  return walk;
}

TEST(Robustness, FlippedChunkSizesExtractConsistentlyOrReportReadBeyondEnd) {
  std::mt19937 random(TestSeed());
  const std::vector<std::string> wavs = {MakeWav(1, 8, 301, 1), MakeWav(2, 16, 50, 2),
                                         MakeWav(1, 8, 0, 3), MakeWav(1, 16, 99, 4)};
  std::vector<std::size_t> starts;
  for (std::size_t i = 0, at = 0; i < wavs.size(); at += wavs[i++].size()) starts.push_back(at);
  const std::string intact = Concatenate(wavs);

  for (int trial = 0; trial < 150; ++trial) {
    std::string archive = intact;
    const std::size_t entry = random() % wavs.size();
    for (int flips = 1 + random() % 3; flips > 0; --flips) {
      archive[starts[entry] + 4 + random() % 4] ^= static_cast<char>(1 << (random() % 8));
    }
    const Walk expected = WalkArchive(archive);
    TempDir dir;
    WriteFile(dir / "main.sfx", archive);

    const RunResult run = RunVork(dir.path, {"-x"});

    const std::string tail =
        expected.rest ? Report("EInOutError", "Read beyond end of file")
                      : "Total WAV extracted:" + std::to_string(expected.entries.size()) + "\r\n";
    ASSERT_EQ(MaskSite(run.out), kBanner + kExtracting + tail) << "trial " << trial;
    ASSERT_EQ(ReadFile(dir / "main.txt"), ExtractedManifest(expected.entries.size()))
        << "trial " << trial;
    ASSERT_TRUE(EntriesExtracted(dir, expected.entries, expected.entries.size()))
        << "trial " << trial;
    ASSERT_EQ(std::distance(fs::directory_iterator(dir.path), {}),
              static_cast<long>(expected.entries.size() + 2))
        << "trial " << trial;
  }
}

// How long a whole run takes here, so that kills can fall anywhere in it.
long RunMicroseconds(const fs::path& dir, const std::string& switch_text) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunVork(dir, {switch_text}).exit_code, 0);
  const auto whole_run = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::microseconds>(whole_run).count();
}

void KillAtRandom(const fs::path& dir, const std::string& switch_text, long longest,
                  std::mt19937& random) {
  RunningVork running = StartVork(dir, {switch_text});
  std::this_thread::sleep_for(std::chrono::microseconds(random() % (longest + 1)));
  kill(running.pid, SIGKILL);
  WaitVork(running);
}

// SIGKILL gives the tool no chance to clean up. An entry file is written
// unnamed, named only when complete (moved over an earlier file in one
// step) and listed right after: so the manifest lists complete files only,
// every earlier file is there as it was or as the complete new entry, and
// at most one file of the run is left in a window: the next entry complete
// but unlisted, or under its temporary name the complete entry or the
// earlier file it was exchanged with. Half the
// trials run in a folder that holds an earlier extraction's outputs, edited,
// with one SFX file more than the archive has entries and a sound of the
// user's own that the earlier main.txt lists.
TEST(Robustness, AnExtractionKilledAtAnyMomentLeavesOnlyCompleteEntries) {
  VORK_SKIP_ON_WINDOWS(
      "a kill at a random moment can fall between creating a file and marking it for deletion; the "
      "Windows case kills mid-write");
  std::mt19937 random(TestSeed());
  TempDir dir;
  std::vector<std::string> entries;
  for (int i = 0; i < 12; ++i) entries.push_back(MakeWav(2, 16, 600000 + 1000 * i, 200 + i));
  WriteFile(dir / "main.sfx", Concatenate(entries));
  const auto prepare = [&](bool earlier_outputs) {
    for (const auto& entry : fs::directory_iterator(dir.path)) {
      if (entry.path().filename() != "main.sfx") fs::remove(entry.path());
    }
    if (!earlier_outputs) return;
    for (std::size_t i = 0; i <= entries.size(); ++i) {
      WriteFile(dir / EntryName(i), "an edited sound " + std::to_string(i));
    }
    WriteFile(dir / "mine.wav", "the user's own sound");
    WriteFile(dir / "main.txt", "mine.wav\r\n");
  };
  prepare(false);
  const long longest = RunMicroseconds(dir.path, "-x");
  Outcome clean;
  clean.files = Snapshot(dir.path);

  int unlisted_seen = 0;
  int temporary_seen = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const bool earlier_outputs = trial % 2 == 1;
    prepare(earlier_outputs);
    Outcome killed;
    killed.before = Snapshot(dir.path);
    KillAtRandom(dir.path, "-x", longest, random);
    killed.files = Snapshot(dir.path);

    for (const auto& problem : CheckExtractedFiles(clean, killed, true)) {
      ADD_FAILURE() << "trial " << trial << (earlier_outputs ? ", earlier outputs: " : ": ")
                    << problem;
    }
    const std::string manifest = fs::exists(dir / "main.txt") ? ReadFile(dir / "main.txt") : "";
    const auto listed =
        static_cast<std::size_t>(std::count(manifest.begin(), manifest.end(), '\n'));
    const fs::path next = dir / EntryName(listed);
    if (listed < entries.size() && fs::exists(next) && ReadFile(next) == entries[listed]) {
      ++unlisted_seen;
    }
    for (const auto& [name, content] : killed.files) temporary_seen += name.starts_with(".");
  }
  std::printf(
      "killed between naming an entry and listing it: %d times; between giving it its temporary "
      "name and moving it into place: %d times\n",
      unlisted_seen, temporary_seen);
}

// SIGKILL during a build: main.sfx must be the old archive or the complete
// new one, and no file of the run may be left, except the complete new
// archive under its temporary name, while the old one still stands (killed
// between naming it and renaming it).
TEST(Robustness, ABuildKilledAtAnyMomentLeavesTheOldOrTheNewArchive) {
  VORK_SKIP_ON_WINDOWS(
      "a kill at a random moment can fall between creating a file and marking it for deletion; the "
      "Windows case kills mid-write");
  std::mt19937 random(TestSeed());
  TempDir dir;
  const std::string& old_archive = kOldArchive;
  std::string manifest;
  std::string new_archive;
  for (int i = 0; i < 12; ++i) {
    const std::string wav = MakeWav(2, 16, 600000 + 1000 * i, 100 + i);  // About 2.4 MB each.
    WriteFile(dir / ("in" + std::to_string(i) + ".wav"), wav);
    manifest += "in" + std::to_string(i) + ".wav\n";
    new_archive += wav;
  }
  WriteFile(dir / "main.txt", manifest);
  WriteFile(dir / "main.sfx", old_archive);
  const long longest = RunMicroseconds(dir.path, "-b");
  std::set<std::string> inputs;
  for (const auto& file : fs::directory_iterator(dir.path)) {
    inputs.insert(file.path().filename().string());
  }

  int old_seen = 0;
  int new_seen = 0;
  int temporary_seen = 0;
  for (int trial = 0; trial < 30; ++trial) {
    WriteFile(dir / "main.sfx", old_archive);
    KillAtRandom(dir.path, "-b", longest, random);

    const std::string archive = ReadFile(dir / "main.sfx");
    ASSERT_TRUE(archive == old_archive || archive == new_archive)
        << "trial " << trial << ": a mix of " << archive.size() << " bytes";
    (archive == old_archive ? old_seen : new_seen) += 1;
    for (const auto& file : fs::directory_iterator(dir.path)) {
      const std::string name = file.path().filename().string();
      if (inputs.count(name)) continue;
      ASSERT_TRUE(name.starts_with(".main.sfx.") && name.ends_with(".tmp"))
          << "trial " << trial << ": a stray file " << name;
      ASSERT_EQ(archive, old_archive) << "trial " << trial << ": " << name << " beside the new";
      ASSERT_TRUE(ReadFile(file.path()) == new_archive)
          << "trial " << trial << ": " << name << " is partial";
      ++temporary_seen;
      fs::remove(file.path());
    }
  }
  std::printf(
      "killed while the old archive stood: %d, after the new one: %d, "
      "between naming and renaming it: %d\n",
      old_seen, new_seen, temporary_seen);
}

}  // namespace
}  // namespace vork::testing
