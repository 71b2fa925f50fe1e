// A disk whose every write and flush is recorded: a FUSE file system of
// one file, "disk", backed by an image file, that logs what it is sent
// (see disk_log.h) before it answers. It can also fail chosen writes. A loop device over that file
// gives a real file system a block device to write to.

#ifndef VORK_TESTS_POWER_LOSS_RECORDING_DISK_H_
#define VORK_TESTS_POWER_LOSS_RECORDING_DISK_H_

#include <sys/types.h>

#include <filesystem>

namespace vork::testing {

class RecordingDisk {
 public:
  /// Serves `image` as `mount_point`/disk from a child process, logging to
  /// `log`; returns once the file can be opened.
  RecordingDisk(const std::filesystem::path& image, const std::filesystem::path& log,
                const std::filesystem::path& mount_point);
  /// Unmounts the file system and waits for its server to end.
  ~RecordingDisk();
  RecordingDisk(const RecordingDisk&) = delete;
  RecordingDisk& operator=(const RecordingDisk&) = delete;

  std::filesystem::path DiskPath() const { return mount_point_ / "disk"; }
  /// Writing "first count" here makes the writes number first to first +
  /// count - 1 from then on fail with EIO, unrecorded; the file's size is
  /// the number of writes failed since.
  std::filesystem::path FailuresPath() const { return mount_point_ / "failures"; }

 private:
  std::filesystem::path mount_point_;
  pid_t server_ = -1;
};

}  // namespace vork::testing

#endif  // VORK_TESTS_POWER_LOSS_RECORDING_DISK_H_
