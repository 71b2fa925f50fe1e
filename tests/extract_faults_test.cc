// Extraction when the system refuses: permissions (run as an unprivileged
// user, since root is refused nothing), resource limits, and signals.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/portable/path_names.h"
#include "tests/support/file_creations.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_vork.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {
namespace {

namespace fs = std::filesystem;

const std::string kAccessDenied = Report("EInOutError", "File access denied");

struct PermissionCase {
  const char* what;
  std::function<void(const TempDir&)> prepare;
  std::string expected_tail;      // What follows the banner.
  std::size_t entries_extracted;  // SFX files that must be complete afterwards.
  std::string files_afterwards;   // ListDir() afterwards.
  std::string manifest;           // main.txt afterwards, where it exists.
  const char* untouched = "";     // A file of the user's that must still hold "keep me".
};

void KeepMe(const fs::path& path) {
  WriteFile(path, "keep me");
  fs::permissions(path, fs::perms(0444));
}

TEST(ExtractPermissions, RefusalsAreReportedAndLeaveOnlyListedCompleteEntries) {
  VORK_SKIP_ON_WINDOWS("runs vork as another user (nobody)");
  const auto entries = SampleEntries();
  const PermissionCase cases[] = {
      {"read-only archive extracts normally",
       [](const TempDir& dir) { fs::permissions(dir / "main.sfx", fs::perms(0444)); },
       kExtracting + "Total WAV extracted:4\r\n", 4,
       "SFX_0000.wav SFX_0001.wav SFX_0002.wav SFX_0003.wav main.sfx main.txt",
       ExtractedManifest(4)},
      {"unreadable archive",
       [](const TempDir& dir) { fs::permissions(dir / "main.sfx", fs::perms(0)); },
       kExtracting + kAccessDenied, 0, "main.sfx", ""},
      {"read-only manifest", [](const TempDir& dir) { KeepMe(dir / "main.txt"); },
       kExtracting + kAccessDenied, 0, "main.sfx main.txt", "keep me", "main.txt"},
      {"read-only second entry file", [](const TempDir& dir) { KeepMe(dir / "SFX_0001.wav"); },
       kExtracting + kAccessDenied, 1, "SFX_0000.wav SFX_0001.wav main.sfx main.txt",
       ExtractedManifest(1), "SFX_0001.wav"},
      {"read-only second entry file with another name",
       [](const TempDir& dir) {
         KeepMe(dir / "SFX_0001.wav");
         fs::create_hard_link(dir / "SFX_0001.wav", dir / "other.wav");
       },
       kExtracting + kAccessDenied, 1, "SFX_0000.wav SFX_0001.wav main.sfx main.txt other.wav",
       ExtractedManifest(1), "SFX_0001.wav"},
      {"directory in place of the third entry file",
       [](const TempDir& dir) { fs::create_directory(dir / "SFX_0002.wav"); },
       kExtracting + kAccessDenied, 2, "SFX_0000.wav SFX_0001.wav SFX_0002.wav main.sfx main.txt",
       ExtractedManifest(2)},
      {"read-only directory",
       [](const TempDir& dir) { fs::permissions(dir.path, fs::perms(0555)); },
       kExtracting + kAccessDenied, 0, "main.sfx", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "main.sfx", Concatenate(entries));
    c.prepare(dir);

    const RunResult run = RunVork(dir.path, {"-x"}, AsNobody());

    const bool fails = c.expected_tail == kExtracting + kAccessDenied;
    EXPECT_EQ(MaskSite(run.out), kBanner + c.expected_tail) << c.what;
    EXPECT_EQ(run.exit_code, fails ? 1 : 0) << c.what;
    EXPECT_EQ(ListDir(dir.path), c.files_afterwards) << c.what;
    if (fs::exists(dir / "main.txt")) {
      EXPECT_EQ(ReadFile(dir / "main.txt"), c.manifest) << c.what;
    }
    EXPECT_TRUE(EntriesExtracted(dir, entries, c.entries_extracted)) << c.what;
    if (*c.untouched != '\0') {
      EXPECT_EQ(ReadFile(dir / c.untouched), "keep me") << c.what;
    }
  }
}

// In a sticky folder such as /tmp, another user's file may be written but
// not removed or replaced: copying into it in place could not be undone,
// so the run refuses it before writing anything there. Run as root, the
// test's files are another user's to vork, which runs as nobody; run as an
// ordinary user, they are vork's own, and replaced like any others. A
// second name of each file shows that it was not written through.
TEST(ExtractPermissions, AnotherUsersWritableFileInAStickyFolderIsRefusedUntouched) {
  VORK_SKIP_ON_WINDOWS("needs a sticky folder and another user");
  const auto entries = SampleEntries();
  const bool another_users = geteuid() == 0;
  const std::string earlier(100000, 'o');  // Longer than what would replace it.
  for (const FileCreation& way : FileCreations()) {
    for (const char* name : {"main.txt", "SFX_0001.wav"}) {
      const std::string what = std::string(way.name) + ", " + name;
      TempDir dir;
      fs::permissions(dir.path, fs::perms(01777));
      WriteFile(dir / "main.sfx", Concatenate(entries));
      WriteFile(dir / name, earlier);
      fs::permissions(dir / name, fs::perms(0666));
      fs::create_hard_link(dir / name, dir / "second-name");
      RunOptions options = way.options;
      options.unprivileged = true;

      const RunResult run = RunVork(dir.path, {"-x"}, options);

      if (!another_users) {
        EXPECT_EQ(run.out, kBanner + kExtracting + "Total WAV extracted:4\r\n") << what;
        EXPECT_TRUE(EntriesExtracted(dir, entries, entries.size())) << what;
        EXPECT_TRUE(ReadFile(dir / "second-name") == earlier) << what << ": written through";
        continue;
      }
      const bool manifest = std::string(name) == "main.txt";
      EXPECT_EQ(MaskSite(run.out), kBanner + kExtracting + kAccessDenied) << what;
      EXPECT_EQ(run.exit_code, 1) << what;
      EXPECT_TRUE(ReadFile(dir / name) == earlier) << what << ": replaced";
      EXPECT_TRUE(ReadFile(dir / "second-name") == earlier) << what << ": written through";
      EXPECT_EQ(ListDir(dir.path), manifest ? "main.sfx main.txt second-name"
                                            : "SFX_0000.wav SFX_0001.wav main.sfx main.txt "
                                              "second-name")
          << what;
      if (!manifest) {
        EXPECT_EQ(ReadFile(dir / "main.txt"), ExtractedManifest(1)) << what;
        EXPECT_TRUE(EntriesExtracted(dir, entries, 1)) << what;
      }
    }
  }
}

TEST(ExtractLimits, AWriteBeyondTheFileSizeLimitRemovesThePartialEntry) {
  VORK_SKIP_ON_WINDOWS("needs POSIX resource limits (setrlimit)");
  TempDir dir;
  const std::vector<std::string> entries = {MakeWav(1, 8, 1000, 1), MakeWav(2, 16, 50000, 2)};
  WriteFile(dir / "main.sfx", Concatenate(entries));

  const RunResult run = RunVork(dir.path, {"-x"}, WithFileSizeLimit(100000));

  EXPECT_EQ(MaskSite(run.out), kBanner + kExtracting + Report("EInOutError", "I/O error 27"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ListDir(dir.path), "SFX_0000.wav main.sfx main.txt");
  EXPECT_EQ(ReadFile(dir / "SFX_0000.wav"), entries[0]);
  EXPECT_EQ(ReadFile(dir / "main.txt"), ExtractedManifest(1));
}

TEST(ExtractLimits, TooFewFileDescriptorsIsReportedAsTooManyOpenFiles) {
  VORK_SKIP_ON_WINDOWS("needs POSIX resource limits (setrlimit)");
  TempDir dir;
  WriteFile(dir / "main.sfx", Concatenate(SampleEntries()));

  // Standard input, output and error, the archive, the folder kept open for
  // the sync at the end, and the manifest: no room for an entry file.
  const RunResult run = RunVork(dir.path, {"-x"}, WithOpenFilesLimit(6));

  EXPECT_EQ(MaskSite(run.out),
            kBanner + kExtracting + Report("EInOutError", "Too many open files"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ListDir(dir.path), "main.sfx main.txt");
  EXPECT_EQ(ReadFile(dir / "main.txt"), "");
}

// Between too little address space to start at all and enough to run, some
// limit lets the run start but not have its copy buffer: that must end in
// the out-of-memory report, with nothing extracted.
TEST(ExtractLimits, NoMemoryForTheCopyBufferIsReportedAsOutOfMemory) {
  VORK_SKIP_ON_WINDOWS("needs POSIX resource limits (setrlimit)");
  VORK_SKIP_UNDER_EMULATOR("the address space limit binds the emulator, which maps the guest's");
#ifdef VORK_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve far more address space than any limit here";
#endif
  int out_of_memory = 0;
  for (rlim_t limit = 2 << 20; limit <= 24 << 20; limit += 128 << 10) {
    TempDir dir;
    WriteFile(dir / "main.sfx", Concatenate(SampleEntries()));
    RunOptions options;
    options.address_space_limit = limit;
    const RunResult run = RunVork(dir.path, {"-x"}, options);
    if (!run.out.starts_with(kBanner)) continue;  // Could not even start.
    if (run.exit_code == 0) {
      EXPECT_EQ(run.out, kBanner + kExtracting + "Total WAV extracted:4\r\n") << limit;
      continue;
    }
    ++out_of_memory;
    EXPECT_EQ(MaskSite(run.out), kBanner + kExtracting + Report("EOutOfMemory", "Out of memory"))
        << limit;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(ListDir(dir.path), "main.sfx main.txt") << limit;
  }
  EXPECT_GT(out_of_memory, 0) << "no limit between start-up and the copy buffer";
}

// An archive whose second entry spans 1 GiB, mostly a hole, so that its
// copy lasts long enough for the test to catch the run in the middle.
std::string MakeArchiveWithABigSecondEntry(const fs::path& path) {
  constexpr off_t kBigSpan = off_t{1} << 30;
  const std::string first = MakeWav(1, 8, 100, 1);
  std::string header = "RIFF0000";
  PutLE32(header, 4, static_cast<std::uint32_t>(kBigSpan - 8));
  WriteFile(path, first + header);
  EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(first.size()) + kBigSpan), 0);
  return first;
}

// Caught while it writes the second entry, the run must leave no trace of
// it: no partial file under any name, and an earlier file of that name as
// it was, where the run had not yet replaced it.
TEST(ExtractSignals, AnInterruptedEntryLeavesNoTraceAndTheSignalEndsTheRun) {
  VORK_SKIP_ON_WINDOWS(
      "signals a run caught mid-write through /proc/<pid>/fd; the Windows case interrupts it with "
      "Ctrl-C");
  for (const FileCreation& way : FileCreations()) {
    for (const bool earlier_file : {false, true}) {
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string what = std::string(way.name) + (earlier_file ? ", earlier file" : "") +
                                 ", signal " + std::to_string(signal_number);
        TempDir dir;
        const std::string first = MakeArchiveWithABigSecondEntry(dir / "main.sfx");
        if (earlier_file) WriteFile(dir / "SFX_0001.wav", "the user's earlier sound");

        RunningVork running = StartVork(dir.path, {"-x"}, way.options);
        // Once the first entry is listed, the file being written is the
        // second: a named one beside the earlier file, where there is one.
        const std::string named =
            way.unnamed    ? ""
            : earlier_file ? TemporaryNameFor("SFX_0001.wav", running.pid, 0, kPosixSeparators)
                           : "SFX_0001.wav";
        const bool caught = WaitFor([&] {
          return fs::exists(dir / "main.txt") &&
                 ReadFile(dir / "main.txt") == ExtractedManifest(1) &&
                 IsWritingIn(running, dir.path, named);
        });
        kill(running.pid, signal_number);
        const RunResult run = WaitVork(running);

        ASSERT_TRUE(caught) << what;
        EXPECT_EQ(run.term_signal, signal_number) << what;
        EXPECT_EQ(run.out, kBanner + kExtracting) << what;
        EXPECT_EQ(ReadFile(dir / "main.txt"), ExtractedManifest(1)) << what;
        EXPECT_EQ(ReadFile(dir / "SFX_0000.wav"), first) << what;
        if (earlier_file) {
          EXPECT_EQ(ListDir(dir.path), "SFX_0000.wav SFX_0001.wav main.sfx main.txt") << what;
          EXPECT_EQ(ReadFile(dir / "SFX_0001.wav"), "the user's earlier sound") << what;
        } else {
          EXPECT_EQ(ListDir(dir.path), "SFX_0000.wav main.sfx main.txt") << what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vork::testing
