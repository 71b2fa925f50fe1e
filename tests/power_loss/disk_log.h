// The record of what a file system sent to its disk: every write (data at
// an offset), every zeroing (a range the disk was told to zero or discard)
// and every flush (from then on, all that came before is on the platter),
// in the order the disk received them.

#ifndef VORK_TESTS_POWER_LOSS_DISK_LOG_H_
#define VORK_TESTS_POWER_LOSS_DISK_LOG_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vork::testing {

enum class DiskEvent : char { kWrite = 'W', kZero = 'Z', kFlush = 'F' };

struct DiskRecord {
  DiskEvent event = DiskEvent::kFlush;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string data;  ///< A write's bytes.
};

/// Appends one record to the open log `fd`; throws where it cannot.
void AppendDiskRecord(int fd, const DiskRecord& record);

/// Every record of the log at `path`, and where each one ends in it, so
/// that a log size read in the middle of a run counts the records before.
struct DiskLog {
  std::vector<DiskRecord> records;
  std::vector<std::uint64_t> ends;

  /// How many records lie wholly within the first `bytes` of the log.
  std::size_t RecordsWithin(std::uint64_t bytes) const;
};
DiskLog ReadDiskLog(const std::filesystem::path& path);

/// Does to the image open as `fd` what the record did to the disk.
void ApplyDiskRecord(int fd, const DiskRecord& record);

}  // namespace vork::testing

#endif  // VORK_TESTS_POWER_LOSS_DISK_LOG_H_
