// Building end to end: the manifest's files joined into main.sfx, and the
// old archive kept intact whenever the build stops.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/portable/path_names.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_vork.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The closing line of a successful build, with its CR LF: Total(3) gives "Total WAVs added:3\r\n".
// The count includes listed files that add no bytes.
std::string Total(std::size_t count) {
  return "Total WAVs added:" + std::to_string(count) + "\r\n";
}

TEST(Build, ExtractingThenBuildingGivesBackTheSameArchive) {
  TempDir dir;
  // Files larger than the copy buffer, at a page boundary of the archive
  // and off one.
  std::vector<std::string> entries = {MakeWav(2, 16, 700000, 8)};
  for (std::string& entry : SampleEntries()) entries.push_back(std::move(entry));
  entries.push_back(MakeWav(2, 16, 700000, 9));
  // A tiny entry last, so the archive does not end on the large files' sizes.
  entries.push_back(MakeWav(1, 8, 3, 10));
  const std::string archive = Concatenate(entries);
  WriteFile(dir / "main.sfx", archive);
  ASSERT_EQ(RunVork(dir.path, {"-x"}).exit_code, 0);

  const RunResult run = RunVork(dir.path, {"-b"});

  // Each entry counts once: the sample entries plus the three made here.
  EXPECT_EQ(run.out, kBanner + kBuilding + Total(entries.size()));
  EXPECT_EQ(run.exit_code, 0);
  // Nothing goes to standard error: the build reports only on standard output.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "main.sfx"), archive);
  // A further run with -B must give the same bytes again.
  EXPECT_EQ(RunVork(dir.path, {"-B"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "main.sfx"), archive);
}

// Each line of the manifest below tests one rule: a UTF-8 byte-order mark, CR LF and LF ends,
// blank and whitespace-only lines, a line that is only a comment, text after the first ';', spaces
// and tabs around a name, an absolute path, "..", and a last line with no line end.
TEST(Build, FollowsTheManifestRulesAUserEditingItRelyOn) {
  TempDir dir;
  const std::string a = MakeWav(1, 8, 11, 1);
  const std::string b = MakeWav(2, 16, 5, 2);
  fs::create_directory(dir / "sub");
  WriteFile(dir / "a.wav", a);
  WriteFile(dir / "sub/b.wav", b);
  WriteFile(dir / "empty.wav", "");
  // Saved by an editor that starts UTF-8 files with a byte-order mark.
  // clang-format off
  const std::string manifest =
      "\xEF\xBB\xBF" "a.wav;first\r\n"
      "\r\n"
      "   \t  \n"
      ";a comment alone\n"
      "  sub/b.wav  ;  two ; semicolons\n"
      "empty.wav\n"
      "\ta.wav\t\r\n"
      "" + (dir / "sub/b.wav").string() + "\n"
      "sub/../a.wav;last line without a line end";
  // clang-format on
  WriteFile(dir / "main.txt", manifest);

  const RunResult run = RunVork(dir.path, {"-b"});

  // The names read are a, b, empty, a, b and a, which makes six counted; empty.wav adds no bytes,
  // so the archive is a+b+a+b+a.
  EXPECT_EQ(run.out, kBanner + kBuilding + Total(6));
  EXPECT_EQ(ReadFile(dir / "main.sfx"), a + b + a + b + a);
}

// Byte 26 after a line feed ends the manifest: missing.wav would otherwise stop the build with
// "file not exist", so Total(1) shows it was never read.
TEST(Build, Byte26AfterALineFeedEndsTheManifest) {
  TempDir dir;
  const std::string a = MakeWav(1, 8, 11, 1);
  WriteFile(dir / "a.wav", a);
  WriteFile(dir / "main.txt",
            "a.wav\r\n\x1a"
            "missing.wav\r\n");
  const RunResult run = RunVork(dir.path, {"-b"});
  EXPECT_EQ(run.out, kBanner + kBuilding + Total(1));
  EXPECT_EQ(ReadFile(dir / "main.sfx"), a);
}

// An empty manifest still replaces the old archive, with an empty file, and leaves no other file
// behind.
TEST(Build, AnEmptyManifestBuildsAnEmptyArchive) {
  TempDir dir;
  WriteFile(dir / "main.txt", "");
  WriteFile(dir / "main.sfx", kOldArchive);
  const RunResult run = RunVork(dir.path, {"-b"});
  EXPECT_EQ(run.out, kBanner + kBuilding + Total(0));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "main.sfx"), "");
  EXPECT_EQ(ListDir(dir.path), "main.sfx main.txt");
}

// A missing main.txt and a directory under that name give the same message; the old archive and
// the folder's listing stay as they were.
TEST(Build, AMissingManifestIsReportedAndNothingIsTouched) {
  for (const bool as_directory : {false, true}) {
    TempDir dir;
    WriteFile(dir / "main.sfx", kOldArchive);
    if (as_directory) fs::create_directory(dir / "main.txt");
    const std::string before = ListDir(dir.path);
    const RunResult run = RunVork(dir.path, {"-b"});
    EXPECT_EQ(run.out, kBanner + "Error...Main.txt no found.\r\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(ReadFile(dir / "main.sfx"), kOldArchive);
    EXPECT_EQ(ListDir(dir.path), before);
  }
}

// One way a manifest line can stop the build, with the error line it must print.
struct StopCase {
  const char* what;
  std::string line;        // The third of five manifest lines.
  std::string error_line;  // Printed after "Building MAIN.SFX...".
};

// A build that stops with its own error line leaves the old archive, and
// no temporary file, whether or not there was an archive before.
TEST(Build, StopsAtTheFirstBadNameAndKeepsTheOldArchive) {
  // Seventy thousand spaces then "x": the error line keeps only the first 65536 bytes, that is
  // "a.wav" and 65531 spaces, and drops the "x".
  const std::string long_name = "a.wav" + std::string(70000, ' ') + "x";
  const StopCase cases[] = {
      {"missing file", "gone.wav;comment", "Error...file not exist:gone.wav"},
      {"directory", " sub ", "Error...file not exist:sub"},
      {"name with a byte 0", "a.wav\0b.wav"s, "Error...file not exist:a.wav\0b.wav"s},
      {"name past the cut", long_name, "Error...file not exist:" + long_name.substr(0, 65536)},
      {"pad byte after the RIFF span", "padded.wav", "Error...WAV size mismatch:padded.wav"},
      {"file shorter than its span", "cut.wav", "Error...WAV size mismatch:cut.wav"},
      {"file shorter than a header", "tiny.wav", "Error...WAV size mismatch:tiny.wav"},
  };
  // The bad line is the third of five, so two entries have been copied when the build stops; that
  // must still leave no partial archive, with or without an old one.
  for (const bool had_archive : {true, false}) {
    for (const auto& c : cases) {
      TempDir dir;
      const std::string a = MakeWav(1, 8, 11, 1);
      WriteFile(dir / "a.wav", a);
      // One byte past the span its RIFF header gives; cut.wav is one byte short of it, and
      // tiny.wav holds five bytes.
      WriteFile(dir / "padded.wav", a + '\0');
      WriteFile(dir / "cut.wav", a.substr(0, a.size() - 1));
      WriteFile(dir / "tiny.wav", "RIFF\0"s);
      fs::create_directory(dir / "sub");
      WriteFile(dir / "main.txt", "a.wav\r\na.wav\r\n" + c.line + "\r\na.wav\r\na.wav\r\n");
      if (had_archive) WriteFile(dir / "main.sfx", kOldArchive);
      const std::string before = ListDir(dir.path);

      const RunResult run = RunVork(dir.path, {"-b"});

      EXPECT_EQ(run.out, kBanner + kBuilding + c.error_line + "\r\n") << c.what;
      EXPECT_EQ(run.exit_code, 1) << c.what;
      // The same listing as before: no main.sfx appears where none stood, and no temporary file is
      // left.
      EXPECT_EQ(ListDir(dir.path), before) << c.what;
      if (had_archive) {
        EXPECT_EQ(ReadFile(dir / "main.sfx"), kOldArchive) << c.what;
      }
    }
  }
}

// `text` as Notepad saves it when asked for "Unicode" (UTF-16 with its
// byte-order mark), each unit as it stands, lone surrogates included.
std::string Utf16File(std::u16string_view text, bool big_endian) {
  // The byte-order mark comes first: FE FF for big-endian, FF FE for little-endian.
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // Each unit is split into its two bytes: U+00E9 becomes E9 00 little-endian and 00 E9
    // big-endian.
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// A UTF-16 manifest is read in either byte order; a name not found is printed in UTF-8, so é shows
// as C3 A9. An odd trailing byte or a lone surrogate stops the build with "not valid UTF-16".
TEST(Build, AUtf16ManifestIsReadAsItsAuthorWroteIt) {
  const std::string a = MakeWav(1, 8, 11, 1);
  const std::string e = MakeWav(1, 8, 12, 2);
  const std::string j = MakeWav(1, 8, 13, 3);
  const std::string invalid = Report("EInOutError", "main.txt is not valid UTF-16");
  // clang-format off
  const struct {
    const char* what;
    std::string manifest;
    std::string out;
    // An empty archive here also means exit status 1 and the old archive untouched.
    std::string archive;  // "" where the build stops and the old one stays.
  } cases[] = {
      {"little-endian", Utf16File(u"a.wav;first\r\n\u00e9.wav\r\n\u65e5\u672c.wav\r\n", false),
       Total(3), a + e + j},
      {"big-endian, comments, blanks, no last line end",
       Utf16File(u"  \u00e9.wav ; \u00fc\r\n\r\n\u65e5\u672c.wav", true), Total(2), e + j},
      {"a name not found", Utf16File(u"a.wav\r\n\u00e9x.wav\r\n", false),
       "Error...file not exist:\xC3\xA9x.wav\r\n", ""},
      {"cut inside a character", Utf16File(u"a.wav\r\n\u00e9.wav\r\n", false) + "x", invalid, ""},
      {"a surrogate without its partner", Utf16File(u"a.wav\r\n\xd83d.wav\r\n", true), invalid,
       ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    TempDir dir;
    const RunResult run = BuildNamedSounds(dir, {a, e, j}, c.manifest);
    EXPECT_EQ(MaskSite(run.out), kBanner + kBuilding + c.out) << c.what;
    EXPECT_EQ(run.exit_code, c.archive.empty() ? 1 : 0) << c.what;
    EXPECT_EQ(ReadFile(dir / "main.sfx"), c.archive.empty() ? kOldArchive : c.archive) << c.what;
  }
}

TEST(Build, AnEmptyListedFileAddsNothingButCounts) {
  TempDir dir;
  const std::string a = MakeWav(1, 8, 11, 1);
  WriteFile(dir / "a.wav", a);
  WriteFile(dir / "empty.wav", "");
  // The empty file is listed twice: three are counted, but only a's bytes are written.
  WriteFile(dir / "main.txt", "empty.wav\na.wav\nempty.wav\n");
  const RunResult run = RunVork(dir.path, {"-b"});
  EXPECT_EQ(run.out, kBanner + kBuilding + Total(3));
  EXPECT_EQ(ReadFile(dir / "main.sfx"), a);
}

// With no old archive, the new one gets 0666 less the umask: with umask 022, 0644. Otherwise it
// gets the old one's permission bits.
TEST(Build, TheNewArchiveKeepsTheOldOnesModeOrGetsTheDefault) {
  VORK_SKIP_ON_WINDOWS("checks POSIX permission bits, which Windows files do not have");
  const std::string a = MakeWav(1, 8, 11, 1);
  {
    TempDir dir;
    WriteFile(dir / "a.wav", a);
    WriteFile(dir / "main.txt", "a.wav\n");
    ASSERT_EQ(RunVork(dir.path, {"-b"}).exit_code, 0);
    EXPECT_EQ(PermissionBits(dir / "main.sfx"), 0666 & ~CurrentUmask());
  }
  // Only the permission bits: set-user-ID, set-group-ID and sticky bits
  // are never passed on to a file of sound data.
  for (const auto& [mode, kept] : {std::pair{0600u, 0600u},
                                   {0640u, 0640u},
                                   {0664u, 0664u},
                                   {0755u, 0755u},
                                   {04755u, 0755u},
                                   {02750u, 0750u},
                                   {01644u, 0644u}}) {
    TempDir dir;
    WriteFile(dir / "a.wav", a);
    WriteFile(dir / "main.txt", "a.wav\n");
    WriteFile(dir / "main.sfx", kOldArchive);
    ASSERT_EQ(chmod((dir / "main.sfx").c_str(), mode), 0);
    ASSERT_EQ(RunVork(dir.path, {"-b"}).exit_code, 0);
    // std::oct prints the mode in octal when the check fails, as written in the table above.
    EXPECT_EQ(PermissionBits(dir / "main.sfx"), kept) << std::oct << mode;
    EXPECT_EQ(ReadFile(dir / "main.sfx"), a);
  }
}

// A symbolic link at main.sfx: on Linux the link stays and the file it
// leads to is replaced (made, where the link dangles); vork.exe replaces
// the link itself, as a move by handle does on Windows, and what it led to
// keeps the old archive.
TEST(Build, ALinkedArchiveIsReplacedAsItsSystemReplacesFiles) {
  // What a link at main.sfx becomes depends on the system under test.
  const bool windows = TargetUnderTest().windows;
  const std::string a = MakeWav(1, 8, 11, 1);
  for (const bool dangling : {false, true}) {
    const std::string what = dangling ? "dangling link" : "link";
    TempDir dir;
    fs::create_directory(dir / "store");
    WriteFile(dir / "a.wav", a);
    WriteFile(dir / "main.txt", "a.wav\n");
    if (!dangling) WriteFile(dir / "store/real.sfx", kOldArchive);
    // A relative link, resolved from dir, so it leads into store.
    fs::create_symlink("store/real.sfx", dir / "main.sfx");

    const RunResult run = RunVork(dir.path, {"-b"});

    EXPECT_EQ(run.out, kBanner + kBuilding + Total(1)) << what;
    EXPECT_EQ(ReadFile(dir / "main.sfx"), a) << what;
    if (windows) {
      // On Windows the link itself is replaced by a plain file; where it dangled, store stays
      // empty.
      EXPECT_FALSE(fs::is_symlink(dir / "main.sfx")) << what;
      EXPECT_EQ(ListDir(dir / "store"), dangling ? "" : "real.sfx") << what;
      if (!dangling) {
        EXPECT_EQ(ReadFile(dir / "store/real.sfx"), kOldArchive) << what;
      }
    } else {
      // On Linux the link stays as it was, and reading through it gives the new data; where it
      // dangled, real.sfx is made in store.
      EXPECT_TRUE(fs::is_symlink(dir / "main.sfx")) << what;
      EXPECT_EQ(fs::read_symlink(dir / "main.sfx"), "store/real.sfx") << what;
      EXPECT_EQ(ListDir(dir / "store"), "real.sfx") << what;
    }
    EXPECT_EQ(ListDir(dir.path), "a.wav main.sfx main.txt store") << what;
  }
}

// The run is stopped before it starts so that its process ID is known; a file is put at the
// temporary name it would pick first, and the build must neither change nor remove it.
TEST(Build, AStaleTemporaryFileOfTheSameNameIsLeftAlone) {
  TempDir dir;
  const std::string a = MakeWav(1, 8, 11, 1);
  WriteFile(dir / "a.wav", a);
  WriteFile(dir / "main.txt", "a.wav\n");
  RunOptions options;
  options.stop_before_exec = true;
  RunningVork running = StartVork(dir.path, {"-b"}, options);
  const std::string stale = TemporaryNameFor("main.sfx", running.pid, 0, kPosixSeparators);
  WriteFile(dir / stale, "left by a killed run");
  ContinueVork(running);
  const RunResult run = WaitVork(running);

  EXPECT_EQ(run.out, kBanner + kBuilding + Total(1));
  EXPECT_EQ(ReadFile(dir / "main.sfx"), a);
  // The stale file keeps its bytes: the build used another name for its temporary file.
  EXPECT_EQ(ReadFile(dir / stale), "left by a killed run");
  EXPECT_EQ(ListDir(dir.path), stale + " a.wav main.sfx main.txt");
}

// Standard output may grow just enough for the banner and the Building line, so writing the total
// fails with exit 1; the archive has already been moved into place and stays new.
TEST(Build, ATotalLineThatCannotBeWrittenFailsButKeepsTheNewArchive) {
  VORK_SKIP_ON_WINDOWS("needs POSIX resource limits (setrlimit)");
  TempDir dir;
  const std::string a = MakeWav(1, 8, 11, 1);
  WriteFile(dir / "a.wav", a);
  WriteFile(dir / "main.txt", "a.wav\n");
  WriteFile(dir / "main.sfx", kOldArchive);
  // Standard output is a file that may grow just enough for the lines
  // before the total; the archive is smaller still.
  RunOptions options;
  options.stdout_mode = Stdout::kFile;
  options.stdout_file = (dir / "out.log").string();
  options.file_size_limit = kBanner.size() + kBuilding.size();
  // The archive must fit under the same limit, so that only the total line fails to be written.
  ASSERT_LT(a.size(), *options.file_size_limit);

  const RunResult run = RunVork(dir.path, {"-b"}, options);

  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ReadFile(dir / "out.log"), kBanner + kBuilding);
  EXPECT_EQ(ReadFile(dir / "main.sfx"), a);
  EXPECT_EQ(ListDir(dir.path), "a.wav main.sfx main.txt out.log");
}

}  // namespace
}  // namespace vork::testing
