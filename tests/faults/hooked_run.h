// A run of vork.exe under Wine with the fault hook loaded into it from
// outside, in a fresh folder that `operation` prepares.

#ifndef VORK_TESTS_FAULTS_HOOKED_RUN_H_
#define VORK_TESTS_FAULTS_HOOKED_RUN_H_

#include <string>
#include <vector>

#include "tests/faults/fault_checks.h"

namespace vork::testing {

/// `settings` are the hook's NAME=value settings (VORK_FAULT_...).
Outcome RunHooked(const Operation& operation, const std::vector<std::string>& settings);

/// How many hooked calls a run made, all functions together.
long TotalCalls(const Outcome& outcome);

}  // namespace vork::testing

#endif  // VORK_TESTS_FAULTS_HOOKED_RUN_H_
