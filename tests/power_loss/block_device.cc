/*
 * Builds real file systems on image files and makes them usable as disks. MakeFileSystem creates a
 * sparse image and runs the matching mkfs through Run, which forks, collects the child's output in
 * a temporary file and throws with that output if the child fails. CopyImage copies an image
 * extent by extent and skips all-zero chunks, so the copy stays sparse. LoopDevice attaches an
 * image file to a free loop device, and Mount mounts a device either with the mount system call or
 * through a FUSE helper run by Run. Both undo their work in their destructors.
 */
#include "tests/power_loss/block_device.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vork::testing {
namespace {

// Reads errno when called, so it must be built before any other call can change errno.
std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Owns one descriptor and closes it on scope exit, so every throw below still closes what was
// opened. A negative value from a failed open is held but never closed. Copying is deleted so that
// two owners never close the same descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Mount points whose source cannot be examined: a FUSE mount's server
// gone ("Transport endpoint is not connected"), a source the system
// hides. mkfs.btrfs refuses to run while any such mount is listed, though
// none concerns the image it makes.
std::vector<std::string> UnexaminableMounts() {
  // Each mount table line begins with the source and the mount point, separated by whitespace; the
  // later fields are not read.
  std::ifstream table("/proc/self/mounts");
  std::vector<std::string> found;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string source, at;
    fields >> source >> at;
    struct stat ignored {};
    if (source.empty() || at.empty() || stat(source.c_str(), &ignored) == 0) continue;
    // Sources that are not paths, such as "proc" or "tmpfs", fail with ENOENT or ENOTDIR and are
    // skipped. Any other error, such as ENOTCONN from a FUSE mount whose server is gone, marks the
    // mount point to hide.
    if (errno == ENOENT || errno == ENOTDIR) continue;
    std::fprintf(stderr, "(%s, mounted from %s, is left out of mkfs's view: %s)\n", at.c_str(),
                 source.c_str(), std::strerror(errno));
    found.push_back(at);
  }
  return found;
}

// Runs `command`; `hidden` mount points are detached from its view only
// (a mount namespace of its own), never from the system's.
void Run(const std::vector<std::string>& command, const std::vector<std::string>& hidden = {}) {
  // execvp needs a null-terminated array of char pointers; these point into `command`, which lives
  // until the exec.
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // What it prints is shown only where it fails.
  FILE* said = std::tmpfile();
  if (said == nullptr) throw SystemError("tmpfile");
  const pid_t child = fork();
  if (child < 0) throw SystemError("fork");
  if (child == 0) {
    dup2(fileno(said), 1);
    dup2(fileno(said), 2);
    if (!hidden.empty()) {
      // Making every mount private keeps the detaches below from propagating to the parent's
      // namespace through shared mount peers.
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "a mount namespace of its own: %s\n", std::strerror(errno));
        // _exit skips the atexit handlers and stdio buffers copied from the parent; 127 is the
        // status shells use for a command that could not be run.
        _exit(127);
      }
      // Reverse table order detaches a mount listed later, possibly nested under an earlier one,
      // first.
      for (auto at = hidden.rbegin(); at != hidden.rend(); ++at) {
        if (umount2(at->c_str(), MNT_DETACH) != 0) {
          std::fprintf(stderr, "detaching %s: %s\n", at->c_str(), std::strerror(errno));
          _exit(127);
        }
      }
    }
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  // Only EINTR is retried.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw SystemError("waitpid");
  }
  std::string output;
  // The child's writes moved the shared offset to the end, so reading starts over from the
  // beginning.
  std::rewind(said);
  for (int c; (c = std::fgetc(said)) != EOF;) output += static_cast<char>(c);
  std::fclose(said);
  // A child killed by a signal also fails. The reported status is the raw waitpid value, not the
  // exit code: an exit code of 1 shows as 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(command[0] + " failed (status " + std::to_string(status) +
                             "): " + output);
  }
}

}  // namespace

void MakeFileSystem(const std::string& type, const std::filesystem::path& image,
                    std::uint64_t size) {
  {
    // Scoped so the descriptor is closed before mkfs opens the image. ftruncate on the emptied
    // file leaves `size` bytes of hole with no blocks allocated.
    Descriptor file(open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.Get() < 0) throw SystemError("creating " + image.string());
    if (ftruncate(file.Get(), static_cast<off_t>(size)) != 0) throw SystemError("ftruncate");
  }
  if (type == "ext4") {
    Run({"mkfs.ext4", "-q", "-F", image.string()});
  } else if (type == "xfs") {
    Run({"mkfs.xfs", "-q", "-f", image.string()});
  } else if (type == "btrfs") {
    // Only the btrfs mkfs runs with unexaminable mounts hidden from its view.
    Run({"mkfs.btrfs", "-q", "-f", image.string()}, UnexaminableMounts());
  } else if (type == "ntfs") {
    Run({"mkfs.ntfs", "-q", "-F", "-f", image.string()});
  } else if (type == "exfat") {
    Run({"mkfs.exfat", image.string()});
  } else if (type == "vfat") {
    // "-F 32" selects FAT32.
    Run({"mkfs.vfat", "-F", "32", image.string()});
  } else {
    throw std::runtime_error("no such file system type: " + type);
  }
}

void CopyImage(const std::filesystem::path& from, const std::filesystem::path& to) {
  Descriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) throw SystemError("opening " + from.string());
  Descriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.Get() < 0) throw SystemError("creating " + to.string());
  // The copy is given its full size first, so trailing holes and skipped zero chunks read back as
  // zeros.
  const off_t size = lseek(in.Get(), 0, SEEK_END);
  if (size < 0 || ftruncate(out.Get(), size) != 0) throw SystemError("sizing " + to.string());
  std::vector<char> buffer(1 << 20);
  off_t at = 0;
  while (at < size) {
    // Walks data extents with SEEK_DATA and SEEK_HOLE. For example, with 1.5 MiB of data followed
    // by a hole, the extent is 0 to 1.5 MiB and is read as 1 MiB and then 0.5 MiB. The next
    // SEEK_DATA gives ENXIO and the loop ends.
    const off_t data = lseek(in.Get(), at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // Nothing but a hole to the end.
    if (data < 0) throw SystemError("seeking data in " + from.string());
    off_t hole = lseek(in.Get(), data, SEEK_HOLE);
    if (hole < 0) throw SystemError("seeking a hole in " + from.string());
    for (off_t offset = data; offset < hole;) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<off_t>(static_cast<off_t>(buffer.size()), hole - offset));
      const ssize_t got = pread(in.Get(), buffer.data(), want, offset);
      // A zero-byte read inside an extent would never advance `offset`, so it throws like an
      // error.
      if (got <= 0) throw SystemError("reading " + from.string());
      const bool zeros =
          std::all_of(buffer.begin(), buffer.begin() + got, [](char byte) { return byte == 0; });
      // An all-zero chunk is not written and stays a hole in the presized copy.
      if (!zeros &&
          pwrite(out.Get(), buffer.data(), static_cast<std::size_t>(got), offset) != got) {
        throw SystemError("writing " + to.string());
      }
      offset += got;
    }
    at = hole;
  }
}

LoopDevice::LoopDevice(const std::filesystem::path& file) {
  Descriptor control(open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  if (control.Get() < 0) throw SystemError("opening /dev/loop-control");
  Descriptor backing(open(file.c_str(), O_RDWR | O_CLOEXEC));
  if (backing.Get() < 0) throw SystemError("opening " + file.string());
  // Another process may take the free device first: ask again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Returns the number of a free device; the kernel may create a new one.
    const int number = ioctl(control.Get(), LOOP_CTL_GET_FREE);
    if (number < 0) throw SystemError("LOOP_CTL_GET_FREE");
    path_ = "/dev/loop" + std::to_string(number);
    // Without udev, a device the kernel just made has no node yet.
    if (mknod(path_.c_str(), S_IFBLK | 0660, makedev(7, static_cast<unsigned>(number))) != 0 &&
        errno != EEXIST) {
      throw SystemError("making " + path_);
    }
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw SystemError("opening " + path_);
    loop_config config{};
    config.fd = static_cast<std::uint32_t>(backing.Get());
    // On success fd_ stays open for the destructor. The backing descriptor closes on return, and
    // the attached device keeps its own reference to the file.
    if (ioctl(fd_, LOOP_CONFIGURE, &config) == 0) return;
    const int error = errno;
    close(fd_);
    fd_ = -1;
    // EBUSY means another process attached this device between the two ioctls, so the loop asks
    // for a free one again, up to 16 times.
    if (error != EBUSY) {
      errno = error;
      throw SystemError("LOOP_CONFIGURE " + path_);
    }
  }
  throw std::runtime_error("no free loop device");
}

LoopDevice::~LoopDevice() {
  // Where the device is still open elsewhere, the kernel detaches it once
  // the last user closes it.
  if (ioctl(fd_, LOOP_CLR_FD) != 0 && errno != ENXIO) {
    std::fprintf(stderr, "detaching %s: %s\n", path_.c_str(), std::strerror(errno));
  }
  close(fd_);
}

// For the FUSE types, `options` are not used, and the device and mount point go to the helper as
// arguments.
Mount::Mount(const std::string& device, const std::filesystem::path& at, const std::string& type,
             const std::string& options)
    : at_(at) {
  // The kernel here has no NTFS, exFAT or FAT driver: FUSE servers serve
  // them, as on many Linux systems.
  if (type == "ntfs") {
    Run({"mount", "-t", "ntfs-3g", device, at.string()});
  } else if (type == "exfat") {
    Run({"mount.exfat-fuse", device, at.string()});
  } else if (type == "vfat") {
    Run({"fusefat", "-o", "rw+", device, at.string()});
  } else if (mount(device.c_str(), at.c_str(), type.c_str(), 0,
                   options.empty() ? nullptr : options.c_str()) != 0) {
    throw SystemError("mounting " + device + " (" + type + ")");
  }
  // Set only once the mount succeeded, so the destructor never unmounts something that was never
  // mounted.
  mounted_ = true;
}

void Mount::Unmount() {
  if (!mounted_) return;
  // Cleared before the call, so a failure thrown here is not retried by the destructor.
  mounted_ = false;
  if (umount2(at_.c_str(), 0) != 0) throw SystemError("unmounting " + at_.string());
}

Mount::~Mount() {
  // A destructor cannot throw, so a failure is only printed.
  if (mounted_ && umount2(at_.c_str(), 0) != 0) {
    std::fprintf(stderr, "unmounting %s: %s\n", at_.c_str(), std::strerror(errno));
  }
}

}  // namespace vork::testing
