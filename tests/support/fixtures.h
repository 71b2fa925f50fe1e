#pragma once
// Small archives of real WAV files, and what extraction makes of them.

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

inline std::string Concatenate(const std::vector<std::string>& parts) {
  std::string all;
  for (const auto& part : parts) all += part;
  return all;
}

/// The manifest extraction writes for `count` entries.
inline std::string ExtractedManifest(std::size_t count) {
  std::string manifest;
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "SFX_%04zu.wav;", i);
    manifest += name;
    if (i == 0) manifest += "This is a comment, write any info you need after the \";\"";
    manifest += "\r\n";
  }
  return manifest;
}

inline const std::string kExtracting = "Extracting WAV files...\r\n";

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
  std::vector<FileCreation> ways = {{"unnamed files", {}, true}};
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
