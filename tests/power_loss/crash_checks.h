// What a disk caught by a power loss must hold, against a clean run of the
// same operation: the check the power-loss driver makes of every crash
// state it mounts.

#ifndef VORK_TESTS_POWER_LOSS_CRASH_CHECKS_H_
#define VORK_TESTS_POWER_LOSS_CRASH_CHECKS_H_

#include <set>
#include <string>
#include <vector>

#include "tests/faults/fault_checks.h"

namespace vork::testing {

/// A clean run: the folder before and after it, and what it printed.
struct Expected {
  bool extraction = true;
  Files before, after;
  std::string output;
};

/// What the run writes: main.txt and the entries it lists (extraction),
/// or main.sfx (building).
std::set<std::string> OutputsOf(const Expected& expected);

/// The problems of the folder `now`, found after a power loss before the
/// run printed its total (`after_mark` false) or after it:
///   - always: main.sfx the old archive (extraction) or the old or the
///     complete new one (building), every file that is not one of the
///     run's outputs as it was;
///   - before the total: an earlier main.txt old or new; each other
///     output name where a file stood before holds the old file, the
///     complete new one, or the new one unfinished (empty, a head of it,
///     zeros where its data had not reached the disk); an output name that
///     was free may also be free still; under temporary names, a new
///     main.txt beside an earlier one and one entry at most;
///   - after it: everything as after the clean run.
std::vector<std::string> CheckState(const Expected& expected, const Files& now, bool after_mark);

}  // namespace vork::testing

#endif  // VORK_TESTS_POWER_LOSS_CRASH_CHECKS_H_
