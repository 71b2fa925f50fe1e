#pragma once
// Small archives of real WAV files, and what extraction makes of them.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_vork.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav.h"

namespace vork::testing {

/// WAVs of different kinds: 8-bit mono with an odd data length, 16-bit
/// stereo, 24-bit mono, and a bare header with ChunkSize 0.
inline std::vector<std::string> SampleEntries() {
  return {MakeWav(1, 8, 1001, 1), MakeWav(2, 16, 700, 2), MakeWav(1, 24, 333, 3),
          std::string("RIFF\0\0\0\0", 8)};
}

/// The seed of a test's random moments, printed so that a failure can be
/// replayed with VORK_TEST_SEED.
inline std::uint32_t TestSeed() {
  const char* text = std::getenv("VORK_TEST_SEED");
  const std::uint32_t seed =
      text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 20261211u;
  std::printf("seed: %u (set VORK_TEST_SEED to replay)\n", seed);
  return seed;
}

inline std::string Concatenate(const std::vector<std::string>& parts) {
  std::string all;
  for (const auto& part : parts) all += part;
  return all;
}

/// What a build must leave standing when it fails.
inline const std::string kOldArchive = "the old archive, which must survive";

/// The permission bits of the file at `path` itself (a link's own, not
/// its target's); 0 where there is none.
inline unsigned PermissionBits(const std::filesystem::path& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

/// The mask the tests' runs create new files with.
inline unsigned CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

/// The file extraction writes the entry `index` to.
inline std::string EntryName(std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "SFX_%04zu.wav", index);
  return name;
}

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

/// The manifest extraction writes for `count` entries.
inline std::string ExtractedManifest(std::size_t count) {
  std::string manifest;
  for (std::size_t i = 0; i < count; ++i) {
    manifest += EntryName(i) + ";";
    if (i == 0) manifest += "This is a comment, write any info you need after the \";\"";
    manifest += "\r\n";
  }
  return manifest;
}

inline const std::string kExtracting = "Extracting WAV files...\r\n";
inline const std::string kBuilding = "Building MAIN.SFX...\r\n";

/// The ways a run can be made to create its files: unnamed until complete,
/// and (where the fault injector is built, so not under the sanitizers)
/// unnamed but linked through /proc, as on kernels before 6.10; named at
/// once, as on a file system without unnamed files; and named at once
/// because no way of linking works. So every fallback is tested end to end.
struct FileCreation {
  const char* name;
  RunOptions options;
  bool unnamed;
};

inline std::vector<FileCreation> FileCreations() {
  // Windows has one way: a file kept out of sight under a temporary name.
  if (TargetUnderTest().windows) return {{"files out of sight until complete", {}, true}};
  std::vector<FileCreation> ways = {{"unnamed files", {}, true}};
  // The other ways are forced by a preloaded library, which reaches no
  // binary that an emulator runs.
  if (TargetUnderTest().emulated) return ways;
#ifdef VORK_INJECT_LIBRARY
  // A copy in a world-readable folder, which a run as nobody can load
  // wherever the build lives.
  static const TempDir library_dir;
  static const std::filesystem::path library = [] {
    const std::filesystem::path copy = library_dir / "libvork_inject.so";
    std::filesystem::copy_file(VORK_INJECT_LIBRARY, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy;
  }();
  const auto way = [](const char* name, const char* setting, bool unnamed) {
    FileCreation creation{name, {}, unnamed};
    creation.options.environment = {"LD_PRELOAD=" + library.string(), setting};
    return creation;
  };
  ways.push_back(way("unnamed files linked through /proc", "VORK_FAULT_LINK_BY=proc", true));
  ways.push_back(way("named files", "VORK_FAULT_NO_TMPFILE=1", false));
  ways.push_back(way("named files, for want of a link", "VORK_FAULT_LINK_BY=nothing", false));
#endif
  return ways;
}

}  // namespace vork::testing
