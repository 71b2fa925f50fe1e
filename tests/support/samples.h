#pragma once
// Small archives of real WAV files, and what extraction makes of them.
// Free of GoogleTest: the fault drivers, which are plain programs, use it.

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

}  // namespace vork::testing
