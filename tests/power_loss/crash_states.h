// The disks a power loss may leave, from the record of what a run sent to
// its disk: every prefix of the record, as a disk that writes in order
// leaves it, and, between two flushes, seeded choices of the writes not
// yet flushed, applied in a shuffled order, as a disk cache may lose and
// reorder them. A flush is the promise that all before it is kept.

#ifndef VORK_TESTS_POWER_LOSS_CRASH_STATES_H_
#define VORK_TESTS_POWER_LOSS_CRASH_STATES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/power_loss/disk_log.h"

namespace vork::testing {

struct CrashState {
  /// The disk holds the first `prefix` records, then `extra` (indices of
  /// later records, in the order applied).
  std::size_t prefix = 0;
  std::vector<std::size_t> extra;
  /// The power was lost after the run printed the line at the mark: all
  /// that was flushed before that line is on the disk.
  bool after_mark = false;
  std::string Describe() const;
};

/// The crash states of `events`, ordered by `prefix`. `mark` is the count
/// of records received before the run printed its last line (or none);
/// `shuffles` is the number of seeded choices per stretch between flushes.
std::vector<CrashState> CrashStates(const std::vector<DiskEvent>& events, std::size_t mark,
                                    std::uint32_t seed, int shuffles);

}  // namespace vork::testing

#endif  // VORK_TESTS_POWER_LOSS_CRASH_STATES_H_
