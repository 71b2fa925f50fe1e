// The disks a power loss may leave, from the record of what a run sent to
// its disk: every prefix of the record, as a disk that writes in order
// leaves it, and, between two flushes, states with writes not yet flushed
// lost or reordered, as a disk cache may lose and reorder them: each write
// lost alone, each the only one kept, and seeded choices applied in a
// shuffled order. A flush is the promise that all before it is kept.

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
/// `shuffles` is the number of seeded choices per stretch between flushes;
/// each write of a stretch is lost alone and kept alone where it holds no
/// more than `singles` writes, else a seeded sample of `singles` of them.
std::vector<CrashState> CrashStates(const std::vector<DiskEvent>& events, std::size_t mark,
                                    std::uint32_t seed, int shuffles, std::size_t singles);

}  // namespace vork::testing

#endif  // VORK_TESTS_POWER_LOSS_CRASH_STATES_H_
