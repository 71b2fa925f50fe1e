#pragma once
// What the GoogleTest cases share beyond the samples: assertions on what
// extraction made.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_vork.h"
#include "tests/support/samples.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {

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

/// The names of sounds a manifest names beyond ASCII, as they lie on disk
/// (UTF-8): "a.wav", "é.wav" and "日本.wav".
inline const std::vector<std::string> kNamesBeyondAscii = {"a.wav", "\xC3\xA9.wav",
                                                           "\xE6\x97\xA5\xE6\x9C\xAC.wav"};

/// Builds in `dir` from `manifest`, over an old archive, with `sounds`
/// under kNamesBeyondAscii; what the build printed, its status and the
/// archive it left are then the caller's to check.
inline RunResult BuildNamedSounds(const TempDir& dir, const std::vector<std::string>& sounds,
                                  const std::string& manifest) {
  for (std::size_t i = 0; i < sounds.size(); ++i) WriteFile(dir / kNamesBeyondAscii[i], sounds[i]);
  WriteFile(dir / "main.txt", manifest);
  WriteFile(dir / "main.sfx", kOldArchive);
  return RunVork(dir.path, {"-b"});
}

}  // namespace vork::testing
