// What extraction does with whatever already stands at an output name: it
// replaces it with a new file of its own, never writes through it, never
// blocks on it, and leaves alone what it led to or shared data with.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

#include "tests/support/file_creations.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_vork.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {
namespace {

namespace fs = std::filesystem;

struct stat LinkStatus(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// A file of its own: a regular file, under no other name.
void ExpectOwnFile(const fs::path& path, const std::string& content, const std::string& what) {
  const struct stat status = LinkStatus(path);
  EXPECT_TRUE(S_ISREG(status.st_mode)) << what << ": " << path.filename();
  EXPECT_EQ(status.st_nlink, 1u) << what << ": " << path.filename();
  if (S_ISREG(status.st_mode)) {
    const std::string actual = ReadFile(path);
    EXPECT_TRUE(actual == content) << what << ": " << path.filename() << " holds " << actual.size()
                                   << " bytes, not its " << content.size();
  }
}

// A device like the system's null device, made inside the test folder so
// that a faulty run can never replace the system's own. Without the right
// to make devices, a link to the system's null device serves: such a run
// cannot replace it either.
fs::path MakeNullDevice(const TempDir& dir) {
  const fs::path device = dir / "null-device";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return device;
  EXPECT_NE(geteuid(), 0u) << "root could not make a device";
  fs::create_symlink("/dev/null", device);
  return device;
}

void MakeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  ASSERT_LT(text.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", text.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// Every run of these tests fails rather than hangs when it blocks.
std::vector<FileCreation> Modes() {
  std::vector<FileCreation> modes = FileCreations();
  for (FileCreation& mode : modes) mode.options.alarm_seconds = 60;
  return modes;
}

struct OutputCase {
  const char* what;
  std::function<void(const TempDir&)> prepare;
  std::function<void(const TempDir&)> check_untouched = [](const TempDir&) {};
};

TEST(ExtractOutputs, WhateverStandsAtAnOutputNameIsReplacedAndWhatItLedToIsKept) {
  VORK_SKIP_ON_WINDOWS("makes FIFOs, sockets and device nodes, which Windows has not");
  const auto entries = SampleEntries();
  const OutputCase cases[] = {
      {"entry name hard-linked to a file of the user's",
       [](const TempDir& dir) {
         WriteFile(dir / "keep.wav", "the user's sound");
         fs::create_hard_link(dir / "keep.wav", dir / "SFX_0001.wav");
       },
       [](const TempDir& dir) { EXPECT_EQ(ReadFile(dir / "keep.wav"), "the user's sound"); }},
      {"entry name a symbolic link to main.txt",
       [](const TempDir& dir) { fs::create_symlink("main.txt", dir / "SFX_0001.wav"); }},
      {"entry name a symbolic link to an edited sound elsewhere",
       [](const TempDir& dir) {
         fs::create_directory(dir / "edits");
         WriteFile(dir / "edits/door.wav", "an edited door");
         fs::create_symlink("edits/door.wav", dir / "SFX_0002.wav");
       },
       [](const TempDir& dir) { EXPECT_EQ(ReadFile(dir / "edits/door.wav"), "an edited door"); }},
      {"entry name a dangling symbolic link",
       [](const TempDir& dir) {
         fs::create_directory(dir / "kept");
         fs::create_symlink("kept/second.wav", dir / "SFX_0001.wav");
       },
       [](const TempDir& dir) { EXPECT_EQ(ListDir(dir / "kept"), ""); }},
      {"entry name a FIFO",
       [](const TempDir& dir) { ASSERT_EQ(mkfifo((dir / "SFX_0001.wav").c_str(), 0666), 0); }},
      {"entry name a socket", [](const TempDir& dir) { MakeSocket(dir / "SFX_0003.wav"); }},
      {"entry names a device and a link to one",
       [](const TempDir& dir) {
         const fs::path device = MakeNullDevice(dir);
         if (fs::is_symlink(device)) {
           fs::create_symlink("/dev/null", dir / "SFX_0001.wav");
         } else {
           ASSERT_EQ(mknod((dir / "SFX_0001.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         }
         fs::create_symlink(device.filename(), dir / "SFX_0002.wav");
       },
       [](const TempDir& dir) {
         const struct stat status = LinkStatus(dir / "null-device");
         EXPECT_TRUE(S_ISCHR(status.st_mode) || S_ISLNK(status.st_mode));
       }},
      {"main.txt a FIFO",
       [](const TempDir& dir) { ASSERT_EQ(mkfifo((dir / "main.txt").c_str(), 0666), 0); }},
      {"main.txt a symbolic link to the user's notes",
       [](const TempDir& dir) {
         WriteFile(dir / "notes.txt", "the user's notes");
         fs::create_symlink("notes.txt", dir / "main.txt");
       },
       [](const TempDir& dir) { EXPECT_EQ(ReadFile(dir / "notes.txt"), "the user's notes"); }},
      {"main.txt hard-linked to the user's notes",
       [](const TempDir& dir) {
         WriteFile(dir / "notes.txt", "the user's notes");
         fs::create_hard_link(dir / "notes.txt", dir / "main.txt");
       },
       [](const TempDir& dir) { EXPECT_EQ(ReadFile(dir / "notes.txt"), "the user's notes"); }},
  };
  for (const FileCreation& mode : Modes()) {
    for (const auto& c : cases) {
      const std::string what = std::string(mode.name) + ", " + c.what;
      TempDir dir;
      WriteFile(dir / "main.sfx", Concatenate(entries));
      c.prepare(dir);

      const RunResult run = RunVork(dir.path, {"-x"}, mode.options);

      EXPECT_EQ(run.out, kBanner + kExtracting + "Total WAV extracted:4\r\n") << what;
      EXPECT_EQ(run.term_signal, 0) << what;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        ExpectOwnFile(dir / EntryName(i), entries[i], what);
      }
      ExpectOwnFile(dir / "main.txt", ExtractedManifest(entries.size()), what);
      EXPECT_TRUE(ReadFile(dir / "main.sfx") == Concatenate(entries)) << what;
      c.check_untouched(dir);
    }
  }
}

// Identical sounds hard-linked to save space, then a new archive extracted
// over them: each entry must arrive under its own name, and a build after it
// must still find every entry.
TEST(ExtractOutputs, EntryNamesHardLinkedToEachOtherEachGetTheirOwnEntry) {
  const std::string a = MakeWav(1, 8, 101, 1);
  const std::string b = MakeWav(1, 8, 202, 2);
  const std::string c = MakeWav(1, 8, 303, 3);
  for (const FileCreation& mode : Modes()) {
    TempDir dir;
    WriteFile(dir / "main.sfx", a + b + a);
    ASSERT_EQ(RunVork(dir.path, {"-x"}, mode.options).exit_code, 0) << mode.name;
    fs::remove(dir / "SFX_0002.wav");
    fs::create_hard_link(dir / "SFX_0000.wav", dir / "SFX_0002.wav");
    WriteFile(dir / "main.sfx", a + b + c);

    const RunResult extract = RunVork(dir.path, {"-x"}, mode.options);

    EXPECT_EQ(extract.out, kBanner + kExtracting + "Total WAV extracted:3\r\n") << mode.name;
    ExpectOwnFile(dir / "SFX_0000.wav", a, mode.name);
    ExpectOwnFile(dir / "SFX_0001.wav", b, mode.name);
    ExpectOwnFile(dir / "SFX_0002.wav", c, mode.name);
    ASSERT_EQ(RunVork(dir.path, {"-b"}).exit_code, 0) << mode.name;
    EXPECT_EQ(ReadFile(dir / "main.sfx"), a + b + c) << mode.name;
  }
}

// Only the permission bits: as root, another user's set-ID file at an
// output name must not become a root-owned set-ID file of sound data.
TEST(ExtractOutputs, AReplacedPlainFileKeepsItsPermissionBits) {
  VORK_SKIP_ON_WINDOWS("checks POSIX permission bits, which Windows files do not have");
  const auto entries = SampleEntries();
  const unsigned mask = CurrentUmask();
  for (const FileCreation& mode : Modes()) {
    TempDir dir;
    WriteFile(dir / "main.sfx", Concatenate(entries));
    for (const auto& [name, bits] :
         {std::pair{"main.txt", 0640u}, {"SFX_0001.wav", 04600u}, {"SFX_0002.wav", 06664u}}) {
      WriteFile(dir / name, "earlier");
      // Before the mode: a change of owner clears set-ID bits.
      if (geteuid() == 0 && std::string_view(name) == "SFX_0002.wav") {
        ASSERT_EQ(chown((dir / name).c_str(), 65534, 65534), 0);
      }
      ASSERT_EQ(chmod((dir / name).c_str(), bits), 0);
    }
    fs::create_symlink("elsewhere.wav", dir / "SFX_0003.wav");

    ASSERT_EQ(RunVork(dir.path, {"-x"}, mode.options).exit_code, 0) << mode.name;

    EXPECT_EQ(PermissionBits(dir / "main.txt"), 0640u) << mode.name;
    EXPECT_EQ(PermissionBits(dir / "SFX_0001.wav"), 0600u) << mode.name;
    EXPECT_EQ(PermissionBits(dir / "SFX_0002.wav"), 0664u) << mode.name;
    EXPECT_EQ(PermissionBits(dir / "SFX_0000.wav"), 0666u & ~mask) << mode.name;
    EXPECT_EQ(PermissionBits(dir / "SFX_0003.wav"), 0666u & ~mask) << mode.name;
    ExpectOwnFile(dir / "SFX_0001.wav", entries[1], mode.name);
  }
}

}  // namespace
}  // namespace vork::testing
