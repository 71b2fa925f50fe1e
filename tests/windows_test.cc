// What only a Windows vork.exe meets: the command line handed over as one
// text, names in UTF-16 and the ANSI code page, long paths, share modes,
// file attributes, Ctrl-C, and a kill that must leave nothing. These cases
// run when the end-to-end tests are pointed at vork.exe (VORK_TEST_EXE,
// through Wine), with the helper programs built beside it, and skip
// themselves otherwise.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/run_vork.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_helpers.h"

namespace vork::testing {
namespace {

namespace fs = std::filesystem;

#define VORK_SKIP_UNLESS_WINDOWS()                                                     \
  do {                                                                                 \
    if (!TargetUnderTest().windows) GTEST_SKIP() << "runs against a Windows vork.exe"; \
  } while (false)

// The exit status Linux sees for STATUS_CONTROL_C_EXIT (0xC000013A).
constexpr int kControlCExit = 0x3A;

std::string Helper(const std::string& name) { return WindowsHelper("vork_" + name + ".exe"); }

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

// Whether `dir` holds a file a run writes, a temporary name or an entry
// under its own name; with `with_data`, only one that has data in it.
bool HasFileOfTheRun(const fs::path& dir, bool with_data) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".tmp") && !name.starts_with("SFX_")) continue;
    std::error_code error;
    if (!with_data || (fs::file_size(entry, error) > 0 && !error)) return true;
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
      {R"(vork.exe "" -b)", built},    {R"(vork.exe -"x")", extracted},
      {R"(vork.exe -x")", extracted},  {R"(vork.exe "-x ")", kBanner},
      {R"(vork.exe "-x"y)", kBanner},  {R"(vork.exe \"-x)", kBanner},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "main.sfx", "");
    WriteFile(dir / "main.txt", "");
    RunOptions options;
    options.program = Helper("launch");
    const RunResult run =
        RunVork(dir.path, {WindowsPath(TargetUnderTest().binary), c.command_line}, options);
    EXPECT_EQ(run.out, c.out) << c.command_line;
    EXPECT_EQ(run.exit_code, 0) << c.command_line;
  }
}

TEST(Windows, AFileAnotherProgramHoldsIsReportedAndLeftAlone) {
  VORK_SKIP_UNLESS_WINDOWS();
  const std::string sharing_error = Report("EInOutError", "I/O error 32");
  const struct {
    const char* held;
    const char* others_may;
    const char* operation;
    std::string out;
    const char* files_afterwards;
  } cases[] = {
      // The entries are extracted; the earlier main.txt, held, stays as it
      // was: only its replacement by the new one, at the end, is refused.
      {"main.txt", "none", "-x", kBanner + kExtracting + sharing_error,
       "SFX_0000.wav SFX_0001.wav SFX_0002.wav SFX_0003.wav main.sfx main.txt main.txt.held"},
      {"main.txt", "read", "-x", kBanner + kExtracting + sharing_error,
       "SFX_0000.wav SFX_0001.wav SFX_0002.wav SFX_0003.wav main.sfx main.txt main.txt.held"},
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
      // A game reading its archive as fopen does, sharing reading and
      // writing but not deleting: the move over it is refused.
      {"main.sfx", "reader", "-b", kBanner + kBuilding + sharing_error,
       "a.wav main.sfx main.sfx.held main.txt"},
  };
  for (const auto& c : cases) {
    const std::string what =
        std::string(c.operation) + " with " + c.held + " held, others " + c.others_may;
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
    bool held = false;
    RunningVork holder = StartVorkUntil(
        dir.path, {c.held, c.others_may, release.string()}, holding,
        [&](const RunningVork&) { return fs::exists(dir / (std::string(c.held) + ".held")); },
        held);
    ASSERT_TRUE(held) << what;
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

// A player holding an earlier entry as it plays it: extraction stops there,
// the held file as it was, the entries before it complete and listed.
TEST(Windows, AnEntryFileAnotherProgramHoldsStopsExtractionThere) {
  VORK_SKIP_UNLESS_WINDOWS();
  TempDir dir;
  const std::vector<std::string> entries = SampleEntries();
  WriteFile(dir / "main.sfx", Concatenate(entries));
  WriteFile(dir / "SFX_0002.wav", "the sound being played");
  RunOptions holding;
  holding.program = Helper("hold_file");
  const fs::path release = dir.path.parent_path() / (dir.path.filename().string() + ".release");
  bool held = false;
  RunningVork holder = StartVorkUntil(
      dir.path, {"SFX_0002.wav", "reader", release.string()}, holding,
      [&](const RunningVork&) { return fs::exists(dir / "SFX_0002.wav.held"); }, held);
  ASSERT_TRUE(held);
  const RunResult run = RunVork(dir.path, {"-x"});
  WriteFile(release, "");
  EXPECT_EQ(WaitVork(holder).exit_code, 0);
  fs::remove(release);

  EXPECT_EQ(MaskSite(run.out), kBanner + kExtracting + Report("EInOutError", "I/O error 32"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ReadFile(dir / "SFX_0002.wav"), "the sound being played");
  EXPECT_EQ(ReadFile(dir / "main.txt"), ExtractedManifest(2));
  EXPECT_TRUE(EntriesExtracted(dir, entries, 2));
  EXPECT_EQ(ListDir(dir.path),
            "SFX_0000.wav SFX_0001.wav SFX_0002.wav SFX_0002.wav.held main.sfx main.txt");
}

// Every file under `dir`, by its path relative to `dir`, with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir).string()] = ReadFile(entry.path());
    }
  }
  return files;
}

// Extracts in `folder`, builds back there, and checks both runs' files.
void ExpectRoundTripIn(const fs::path& folder, const std::string& what) {
  const std::vector<std::string> entries = SampleEntries();
  const std::string archive = Concatenate(entries);
  WriteFile(folder / "main.sfx", archive);
  const RunResult extracted = RunVork(folder, {"-x"});
  EXPECT_EQ(extracted.out, kBanner + kExtracting + "Total WAV extracted:4\r\n") << what;
  EXPECT_EQ(extracted.exit_code, 0) << what;
  EXPECT_EQ(ReadFile(folder / "main.txt"), ExtractedManifest(entries.size())) << what;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(ReadFile(folder / EntryName(i)), entries[i]) << what << ", " << EntryName(i);
  }
  fs::remove(folder / "main.sfx");
  const RunResult built = RunVork(folder, {"-b"});
  EXPECT_EQ(built.out, kBanner + kBuilding + "Total WAVs added:4\r\n") << what;
  EXPECT_EQ(built.exit_code, 0) << what;
  EXPECT_EQ(ReadFile(folder / "main.sfx"), archive) << what;
  EXPECT_EQ(ListDir(folder),
            "SFX_0000.wav SFX_0001.wav SFX_0002.wav SFX_0003.wav main.sfx main.txt")
      << what;
}

// Folder names with characters outside the ANSI code page, which a full
// path taken through the code page turns into others: "Ł" into "L" (a
// folder beside it), "∕" (U+2215) into "/" (a folder two levels up).
// Whatever the name, the files are written in it and nowhere else.
TEST(Windows, FilesAreWrittenInTheCurrentFolderWhateverItsName) {
  VORK_SKIP_UNLESS_WINDOWS();
  const struct {
    std::string folder;
    std::string bystander;  // What the name could be taken for; "" for none.
  } cases[] = {
      {"\xC5\x81ukasz", "Lukasz"},
      {"a/b/pack\xE2\x88\x95..\xE2\x88\x95..\xE2\x88\x95victim", "a/victim"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", ""},
      {"caf\xC3\xA9 \xE2\x99\xAB", ""},
  };
  for (const auto& c : cases) {
    TempDir root;
    const fs::path folder = root.path / c.folder;
    fs::create_directories(folder);
    if (!c.bystander.empty()) {
      // An earlier extraction of other sounds, which must stay as it is.
      const fs::path bystander = root.path / c.bystander;
      fs::create_directories(bystander);
      WriteFile(bystander / "main.sfx", kOldArchive);
      WriteFile(bystander / "main.txt", "mine.wav;my own sounds\r\n");
      WriteFile(bystander / "SFX_0000.wav", "my own first sound");
    }
    const auto before = Snapshot(root.path);
    ExpectRoundTripIn(folder, c.folder);
    // Everything outside the folder as it was, byte for byte.
    auto after = Snapshot(root.path);
    std::erase_if(after, [&](const auto& file) { return file.first.starts_with(c.folder + "/"); });
    EXPECT_EQ(after, before) << c.folder;
  }
}

// The Windows path of `dir`, as the program sees its folder.
std::size_t WindowsLength(const fs::path& dir) { return WindowsPath(dir.string()).size(); }

// Folders whose full path comes near MAX_PATH (260 characters with its
// end), so that names in them go past it: every name a plain program can
// write there, vork writes too, although its temporary names are longer
// than the names they become.
TEST(Windows, FoldersWithLongPathsWork) {
  VORK_SKIP_UNLESS_WINDOWS();
  // Wine starts a program whose folder is longer than a working folder may
  // be (258 characters) in the Windows folder instead: not the tool's to test.
  for (const std::size_t length :
       {std::size_t{200}, std::size_t{247}, std::size_t{251}, std::size_t{258}}) {
    TempDir root;
    fs::path folder = root.path;
    // Components of at most 100 characters, the last one making up the rest.
    while (WindowsLength(folder) + 1 + 100 < length) folder /= std::string(100, 'd');
    folder /= std::string(length - WindowsLength(folder) - 1, 'e');
    ASSERT_EQ(WindowsLength(folder), length);
    fs::create_directories(folder);
    ExpectRoundTripIn(folder, "a folder of " + std::to_string(length) + " characters");
  }
}

// Notepad saves UTF-8, with or without a byte-order mark; older editors
// save the ANSI code page (1252 here). A name is read as UTF-8 where its
// bytes are valid UTF-8 beyond ASCII, in the code page otherwise; messages
// print its bytes as they stand.
TEST(Windows, ManifestNamesAreReadAsUtf8OrInTheCodePage) {
  VORK_SKIP_UNLESS_WINDOWS();
  const std::string a = SampleEntries()[0];
  const std::string e = SampleEntries()[1];
  const std::string j = SampleEntries()[2];
  const std::string total = "Total WAVs added:";
  // clang-format off
  const struct {
    std::string manifest;
    std::string out;
    std::string archive;  // "" where the build stops and the old one stays.
  } cases[] = {
      {"\xC3\xA9.wav\r\n\xE6\x97\xA5\xE6\x9C\xAC.wav\r\n", total + "2\r\n", e + j},
      {"\xEF\xBB\xBF" "a.wav;first\r\n\xC3\xA9.wav\r\n", total + "2\r\n", a + e},
      {"\xE9.wav\r\na.wav", total + "2\r\n", e + a},
      // Both ways in one file: each name is read by its own bytes.
      {"\xE9.wav\n\xC3\xA9.wav\n", total + "2\r\n", e + e},
      {"a.wav\r\n\xC3\xA9x.wav;\r\n", "Error...file not exist:\xC3\xA9x.wav\r\n", ""},
      {"\xE6\x97\xA5.wav\r\n", "Error...file not exist:\xE6\x97\xA5.wav\r\n", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.manifest);
    TempDir dir;
    const RunResult run = BuildNamedSounds(dir, {a, e, j}, c.manifest);
    EXPECT_EQ(run.out, kBanner + kBuilding + c.out) << what;
    EXPECT_EQ(run.exit_code, c.archive.empty() ? 1 : 0) << what;
    EXPECT_EQ(ReadFile(dir / "main.sfx"), c.archive.empty() ? kOldArchive : c.archive) << what;
  }
}

std::string AttributesOf(const fs::path& dir, const std::string& name) {
  RunOptions options;
  options.program = Helper("attributes");
  const RunResult run = RunVork(dir, {name}, options);
  EXPECT_EQ(run.exit_code, 0) << "attributes of " << name;
  return run.out;
}

void SetAttributes(const fs::path& dir, const std::string& name, const std::string& hex) {
  RunOptions options;
  options.program = Helper("attributes");
  ASSERT_EQ(RunVork(dir, {name, hex}, options).exit_code, 0) << "attributes of " << name;
}

// A replaced file keeps the hidden and system attributes of the one it
// replaces, as a replaced file keeps its permission bits on Linux; a new
// file has neither.
TEST(Windows, AReplacedFileKeepsItsHiddenAndSystemAttributes) {
  VORK_SKIP_UNLESS_WINDOWS();
  constexpr const char* kHiddenSystem = "26";  // Archive, hidden and system.
  constexpr const char* kHidden = "22";
  constexpr const char* kSystem = "24";
  constexpr const char* kPlain = "20";
  const std::vector<std::string> entries = SampleEntries();
  TempDir dir;
  WriteFile(dir / "main.sfx", Concatenate(entries));
  WriteFile(dir / "main.txt", "the user's notes");
  WriteFile(dir / "SFX_0001.wav", "an earlier sound");
  SetAttributes(dir.path, "main.sfx", kHiddenSystem);
  SetAttributes(dir.path, "main.txt", kHidden);
  SetAttributes(dir.path, "SFX_0001.wav", kSystem);

  ASSERT_EQ(RunVork(dir.path, {"-x"}).exit_code, 0);
  EXPECT_TRUE(EntriesExtracted(dir, entries, entries.size()));
  EXPECT_EQ(AttributesOf(dir.path, "main.txt"), kHidden);
  EXPECT_EQ(AttributesOf(dir.path, "SFX_0000.wav"), kPlain);
  EXPECT_EQ(AttributesOf(dir.path, "SFX_0001.wav"), kSystem);

  WriteFile(dir / "main.txt", "SFX_0001.wav\r\nSFX_0000.wav\r\n");
  SetAttributes(dir.path, "main.txt", kPlain);
  ASSERT_EQ(RunVork(dir.path, {"-b"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "main.sfx"), entries[1] + entries[0]);
  EXPECT_EQ(AttributesOf(dir.path, "main.sfx"), kHiddenSystem);
  EXPECT_EQ(ListDir(dir.path),
            "SFX_0000.wav SFX_0001.wav SFX_0002.wav SFX_0003.wav main.sfx main.txt");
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
      // Signalled only once vork.exe itself runs and writes its file.
      bool writing = false;
      RunningVork running = StartVorkUntil(
          dir.path, {operation}, {},
          [&](const RunningVork& run) {
            return OutputSoFar(run) == started && HasFileOfTheRun(dir.path, true);
          },
          writing);
      ASSERT_TRUE(writing) << what;
      kill(running.pid, signal_number);
      const RunResult run = WaitVork(running);

      EXPECT_EQ(run.out, started) << what;
      if (signal_number == SIGINT) {
        EXPECT_EQ(run.exit_code, kControlCExit) << what << ", ended by signal " << run.term_signal
                                                << ", standard error [" << run.err << "]";
      } else {
        EXPECT_EQ(run.term_signal, SIGKILL) << what;
      }
      EXPECT_TRUE(WaitFor([&] { return !HasFileOfTheRun(dir.path, false); })) << what;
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
