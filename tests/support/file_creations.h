#pragma once
// The ways a run can be made to create its files. Included only where the
// build says where the fault injector is (VORK_INJECT_LIBRARY), or that it
// is not built: the test binary and the Linux fault driver.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_vork.h"
#include "tests/support/temp_dir.h"

namespace vork::testing {

/// The ways a run can be made to create its files: unnamed until complete,
/// and (where the fault injector is built, so not under the sanitizers)
/// unnamed but linked through /proc, as on kernels before 6.10; named at
/// once and moved over the file they replace, as on a file system without
/// unnamed files or the exchange of two names (NTFS, exFAT, FAT through
/// FUSE); and named at once because no way of linking works. So every
/// fallback is tested end to end.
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
  static const std::filesystem::path library = ReachableCopy(VORK_INJECT_LIBRARY);
  const auto way = [](const char* name, std::vector<std::string> settings, bool unnamed) {
    FileCreation creation{name, {}, unnamed};
    creation.options.environment = {"LD_PRELOAD=" + library.string()};
    for (auto& setting : settings) creation.options.environment.push_back(std::move(setting));
    return creation;
  };
  ways.push_back(way("unnamed files linked through /proc", {"VORK_FAULT_LINK_BY=proc"}, true));
  ways.push_back(
      way("named files", {"VORK_FAULT_NO_TMPFILE=1", "VORK_FAULT_NO_EXCHANGE=1"}, false));
  ways.push_back(way("named files, for want of a link", {"VORK_FAULT_LINK_BY=nothing"}, false));
#endif
  return ways;
}

}  // namespace vork::testing
