// A run of vork.exe under Wine with the fault hook loaded into it from
// outside, in a fresh folder that `operation` prepares.

#ifndef VORK_TESTS_FAULTS_HOOKED_RUN_H_
#define VORK_TESTS_FAULTS_HOOKED_RUN_H_

#include <cstddef>
#include <string>
#include <vector>

#include "tests/faults/fault_checks.h"

namespace vork::testing {

/// `settings` are the hook's NAME=value settings (VORK_FAULT_...). The
/// hook reports every run it was loaded into, however vork.exe ends,
/// unless vork.exe crashes or the hook ends it. A run with no report, no
/// output (vork.exe writes its banner first) and exit status 1 is one that
/// Wine, now and then under load, did not start: it says nothing of
/// vork.exe, so it is started again in a fresh folder, up to three times
/// in all, and each restart is shown. A crash is returned as it is, to fail
/// its checks.
Outcome RunHooked(const Operation& operation, const std::vector<std::string>& settings);

/// How many runs RunHooked has started again so far.
std::size_t HookedRestarts();

/// How many hooked calls a run made, all functions together.
long TotalCalls(const Outcome& outcome);

}  // namespace vork::testing

#endif  // VORK_TESTS_FAULTS_HOOKED_RUN_H_
