// Disk images as real file systems: made with the system's mkfs, copied
// without their holes, attached to loop devices and mounted as a
// distribution mounts them.

#ifndef VORK_TESTS_POWER_LOSS_BLOCK_DEVICE_H_
#define VORK_TESTS_POWER_LOSS_BLOCK_DEVICE_H_

#include <cstdint>
#include <filesystem>
#include <string>

namespace vork::testing {

/// A new image of `size` bytes at `image` (sparse), made a `type` file
/// system ("ext4", "xfs", "btrfs", "ntfs", "exfat", "vfat": FAT32) by its
/// mkfs with default options.
void MakeFileSystem(const std::string& type, const std::filesystem::path& image,
                    std::uint64_t size);

/// `to` made a copy of `from`, all-zero stretches left as holes.
void CopyImage(const std::filesystem::path& from, const std::filesystem::path& to);

/// A file attached to a free loop device, detached again on destruction.
class LoopDevice {
 public:
  explicit LoopDevice(const std::filesystem::path& file);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

/// A file system mounted with its defaults (journal replay included),
/// unmounted on destruction. Unmount() does it now and reports a failure.
/// NTFS, exFAT and FAT are served by their FUSE servers (ntfs-3g,
/// exfat-fuse, fusefat); `options` go to the kernel's own file systems
/// (tmpfs, overlay: `device` is then only a name).
class Mount {
 public:
  Mount(const std::string& device, const std::filesystem::path& at, const std::string& type,
        const std::string& options = "");
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  void Unmount();

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace vork::testing

#endif  // VORK_TESTS_POWER_LOSS_BLOCK_DEVICE_H_
