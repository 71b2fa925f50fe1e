// What only a Windows vork.exe meets: the command line handed over as one
// text, share modes, the read-only attribute, Ctrl-C, and a kill that must
// leave nothing. These cases run when the end-to-end tests are pointed at
// vork.exe (VORK_TEST_EXE, through Wine), with the helper programs built
// beside it, and skip themselves otherwise.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/run_vork.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {
namespace {

namespace fs = std::filesystem;

#define VORK_SKIP_UNLESS_WINDOWS()                                                 \
  do {                                                                            \
    if (!TargetUnderTest().windows) GTEST_SKIP() << "runs against a Windows vork.exe"; \
  } while (false)

// The exit status Linux sees for STATUS_CONTROL_C_EXIT (0xC000013A).
constexpr int kControlCExit = 0x3A;

std::string Helper(const std::string& name) {
  return (fs::path(TargetUnderTest().binary).parent_path() / ("vork_" + name + ".exe")).string();
}

// The path as a Windows program names a Linux file under Wine.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

// An entry large enough that a run is caught while it copies it; sparse,
// so it costs no disk.
void WriteLargeWav(const fs::path& path) {
  constexpr std::uint32_t kDataSize = 256u << 20;
  std::string header = "RIFF";
  for (int shift = 0; shift < 32; shift += 8) {
    header.push_back(static_cast<char>(kDataSize >> shift));
  }
  WriteFile(path, header + "WAVE");
  fs::resize_file(path, 8 + std::uint64_t{kDataSize});
}

// Whether `dir` holds a temporary file of a run with data in it.
bool HasGrowingTemporaryFile(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    std::error_code error;
    if (name.starts_with(".") && name.ends_with(".tmp") && fs::file_size(entry, error) > 0 &&
        !error) {
      return true;
    }
  }
  return false;
}

bool HasTemporaryFile(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().ends_with(".tmp")) return true;
  }
  return false;
}

TEST(Windows, TheCommandLineIsSplitByTheToolsOwnRules) {
  VORK_SKIP_UNLESS_WINDOWS();
  const std::string extracted = kBanner + kExtracting + "Total WAV extracted:0\r\n";
  const std::string built = kBanner + kBuilding + "Total WAVs added:0\r\n";
  const struct {
    std::string command_line;
    const std::string& out;
  } cases[] = {
      {R"(vork.exe "-x")", extracted}, {R"(vork.exe ""-x)", extracted},
      {R"(vork.exe "" -b)", built},     {R"(vork.exe -"x")", extracted},
      {R"(vork.exe -x")", extracted},   {R"(vork.exe "-x ")", kBanner},
      {R"(vork.exe "-x"y)", kBanner},   {R"(vork.exe \"-x)", kBanner},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "main.sfx", "");
    WriteFile(dir / "main.txt", "");
    RunOptions options;
    options.program = Helper("launch");
    const RunResult run = RunVork(
        dir.path, {WindowsPath(TargetUnderTest().binary), c.command_line}, options);
    EXPECT_EQ(run.out, c.out) << c.command_line;
    EXPECT_EQ(run.exit_code, 0) << c.command_line;
  }
}

TEST(Windows, AFileAnotherProgramHoldsIsReportedAndLeftAlone) {
  VORK_SKIP_UNLESS_WINDOWS();
  const std::string sharing_error = Report("EInOutError", "I/O error 32");
  const std::string denied = Report("EInOutError", "File access denied");
  const struct {
    const char* held;
    const char* others_may;
    const char* operation;
    std::string out;
    const char* files_afterwards;
  } cases[] = {
      {"main.txt", "none", "-x", kBanner + kExtracting + sharing_error,
       "main.sfx main.txt main.txt.held"},
      {"main.txt", "read", "-x", kBanner + kExtracting + sharing_error,
       "main.sfx main.txt main.txt.held"},
      {"main.txt", "none", "-b", kBanner + kBuilding + sharing_error,
       "a.wav main.sfx main.txt main.txt.held"},
      {"main.txt", "read", "-b", kBanner + kBuilding + sharing_error,
       "a.wav main.sfx main.txt main.txt.held"},
      {"main.sfx", "read", "-b", kBanner + kBuilding + sharing_error,
       "a.wav main.sfx main.sfx.held main.txt"},
      // Sharing writing too: vork's look at it shares only reading, which a
      // writer already there refuses.
      {"main.sfx", "readwrite", "-b", kBanner + kBuilding + sharing_error,
       "a.wav main.sfx main.sfx.held main.txt"},
      // A reader that does not share deleting: the move over it is refused.
      {"main.sfx", "reader", "-b", kBanner + kBuilding + denied,
       "a.wav main.sfx main.sfx.held main.txt"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.operation) + " with " + c.held + " held, others " +
                             c.others_may;
    TempDir dir;
    const bool extracting = std::string(c.operation) == "-x";
    const std::string archive = extracting ? Concatenate(SampleEntries()) : kOldArchive;
    const std::string manifest = extracting ? "the user's notes" : "a.wav\r\n";
    WriteFile(dir / "main.sfx", archive);
    WriteFile(dir / "main.txt", manifest);
    if (!extracting) WriteFile(dir / "a.wav", SampleEntries()[0]);

    RunOptions holding;
    holding.program = Helper("hold_file");
    const fs::path release = dir.path.parent_path() / (dir.path.filename().string() + ".release");
    RunningVork holder = StartVork(dir.path, {c.held, c.others_may, release.string()}, holding);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / (std::string(c.held) + ".held")); }))
        << what;
    const RunResult run = RunVork(dir.path, {c.operation});
    WriteFile(release, "");
    EXPECT_EQ(WaitVork(holder).exit_code, 0) << what;
    fs::remove(release);

    EXPECT_EQ(MaskSite(run.out), c.out) << what;
    EXPECT_EQ(run.exit_code, 1) << what;
    EXPECT_EQ(ReadFile(dir / "main.sfx"), archive) << what;
    EXPECT_EQ(ReadFile(dir / "main.txt"), manifest) << what;
    EXPECT_EQ(ListDir(dir.path), c.files_afterwards) << what;
  }
}

// Wine keeps the read-only attribute as a file without write permission,
// and lets root write such a file: vork must refuse it itself.
TEST(Windows, AFileWithTheReadOnlyAttributeIsNeverReplaced) {
  VORK_SKIP_UNLESS_WINDOWS();
  const std::string denied = Report("EInOutError", "File access denied");
  {
    TempDir dir;
    const std::vector<std::string> entries = SampleEntries();
    WriteFile(dir / "main.sfx", Concatenate(entries));
    WriteFile(dir / "SFX_0001.wav", "keep me");
    fs::permissions(dir / "SFX_0001.wav", fs::perms(0444));
    const RunResult run = RunVork(dir.path, {"-x"});
    EXPECT_EQ(MaskSite(run.out), kBanner + kExtracting + denied);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(ReadFile(dir / "SFX_0001.wav"), "keep me");
    EXPECT_EQ(ReadFile(dir / "main.txt"), ExtractedManifest(1));
    EXPECT_TRUE(EntriesExtracted(dir, entries, 1));
    EXPECT_EQ(ListDir(dir.path), "SFX_0000.wav SFX_0001.wav main.sfx main.txt");
  }
  {
    TempDir dir;
    WriteFile(dir / "a.wav", SampleEntries()[0]);
    WriteFile(dir / "main.txt", "a.wav\r\n");
    WriteFile(dir / "main.sfx", kOldArchive);
    fs::permissions(dir / "main.sfx", fs::perms(0444));
    const RunResult run = RunVork(dir.path, {"-b"});
    EXPECT_EQ(MaskSite(run.out), kBanner + kBuilding + denied);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(ReadFile(dir / "main.sfx"), kOldArchive);
    EXPECT_EQ(ListDir(dir.path), "a.wav main.sfx main.txt");
  }
}

// Caught while it copies a large entry or file, by Ctrl-C (SIGINT reaches
// Wine's console handler) or by SIGKILL: what it was writing is gone, the
// old archive stands. Wine's server closes a killed process's files, and
// so removes those marked for deletion, a moment after the process ends.
TEST(Windows, AnInterruptedOrKilledRunLeavesNothingItWasWriting) {
  VORK_SKIP_UNLESS_WINDOWS();
  for (const int signal_number : {SIGINT, SIGKILL}) {
    for (const char* operation : {"-x", "-b"}) {
      const std::string what = std::string(operation) + ", signal " + std::to_string(signal_number);
      TempDir dir;
      const bool extracting = std::string(operation) == "-x";
      if (extracting) {
        WriteLargeWav(dir / "main.sfx");
      } else {
        WriteLargeWav(dir / "big.wav");
        WriteFile(dir / "main.txt", "big.wav\r\n");
        WriteFile(dir / "main.sfx", kOldArchive);
      }
      const std::string started = kBanner + (extracting ? kExtracting : kBuilding);
      RunningVork running = StartVork(dir.path, {operation});
      // Signalled only once vork.exe itself runs and writes its file.
      ASSERT_TRUE(WaitFor([&] {
        return OutputSoFar(running) == started && HasGrowingTemporaryFile(dir.path);
      })) << what;
      kill(running.pid, signal_number);
      const RunResult run = WaitVork(running);

      EXPECT_EQ(run.out, started) << what;
      if (signal_number == SIGINT) {
        EXPECT_EQ(run.exit_code, kControlCExit) << what;
      } else {
        EXPECT_EQ(run.term_signal, SIGKILL) << what;
      }
      EXPECT_TRUE(WaitFor([&] { return !HasTemporaryFile(dir.path); })) << what;
      EXPECT_EQ(ListDir(dir.path), extracting ? "main.sfx main.txt" : "big.wav main.sfx main.txt")
          << what;
      if (!extracting) {
        EXPECT_EQ(ReadFile(dir / "main.sfx"), kOldArchive) << what;
      }
    }
  }
}

}  // namespace
}  // namespace vork::testing
