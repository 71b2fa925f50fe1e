#include "tests/power_loss/recording_disk.h"

#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <linux/falloc.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/power_loss/disk_log.h"

namespace vork::testing {
namespace {

// The server's state: it runs in a child process of its own, one request
// at a time, so the log's order is the order the disk answered in.
int g_image = -1;
int g_log = -1;
off_t g_image_size = 0;
// Writes failed on request (see ArmFailures): which ones, counted from
// the arming, and how many have failed.
long g_writes_since_armed = 0;
long g_fail_first = 0;  // 0: none fails.
long g_fail_count = 0;
long g_failed = 0;

constexpr const char* kDiskName = "/disk";
constexpr const char* kFailuresName = "/failures";

int GetAttributes(const char* path, struct stat* status, fuse_file_info*) {
  std::memset(status, 0, sizeof *status);
  if (std::strcmp(path, "/") == 0) {
    status->st_mode = S_IFDIR | 0755;
    status->st_nlink = 2;
    return 0;
  }
  status->st_mode = S_IFREG | 0600;
  status->st_nlink = 1;
  if (std::strcmp(path, kFailuresName) == 0) {
    status->st_size = g_failed;
    return 0;
  }
  if (std::strcmp(path, kDiskName) != 0) return -ENOENT;
  status->st_size = g_image_size;
  return 0;
}

int ReadFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, kDiskName + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, kFailuresName + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int Open(const char* path, fuse_file_info* file) {
  if (std::strcmp(path, kFailuresName) == 0) {
    file->direct_io = 1;  // Each write reaches the server at once.
    return 0;
  }
  return std::strcmp(path, kDiskName) == 0 ? 0 : -ENOENT;
}

// "first count" written to the failures file: from now on, the writes
// number first to first + count - 1 fail with EIO, unrecorded.
int ArmFailures(const char* data, size_t size) {
  const std::string text(data, size);
  if (std::sscanf(text.c_str(), "%ld %ld", &g_fail_first, &g_fail_count) != 2) return -EINVAL;
  g_writes_since_armed = 0;
  g_failed = 0;
  return static_cast<int>(size);
}

int Truncate(const char* path, off_t, fuse_file_info*) {
  return std::strcmp(path, kFailuresName) == 0 ? 0 : -EPERM;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  const ssize_t got = pread(g_image, buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

// Recorded, then done, then answered: what the disk acknowledged is in
// the log.
int Write(const char* path, const char* data, size_t size, off_t offset, fuse_file_info*) {
  if (std::strcmp(path, kFailuresName) == 0) return ArmFailures(data, size);
  if (offset < 0 || offset + static_cast<off_t>(size) > g_image_size) return -ENOSPC;
  if (g_fail_first > 0) {
    ++g_writes_since_armed;
    if (g_writes_since_armed >= g_fail_first &&
        g_writes_since_armed < g_fail_first + g_fail_count) {
      ++g_failed;
      return -EIO;
    }
  }
  try {
    AppendDiskRecord(g_log, {DiskEvent::kWrite, static_cast<std::uint64_t>(offset), size,
                             std::string(data, size)});
  } catch (const std::exception&) {
    return -EIO;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t put =
        pwrite(g_image, data + done, size - done, offset + static_cast<off_t>(done));
    if (put < 0) return -errno;
    done += static_cast<size_t>(put);
  }
  return static_cast<int>(size);
}

int Flush(const char*, int, fuse_file_info*) {
  try {
    AppendDiskRecord(g_log, {DiskEvent::kFlush, 0, 0, {}});
  } catch (const std::exception&) {
    return -EIO;
  }
  return 0;
}

// A loop device turns both a discard and a write of zeros into this; the
// range reads back as zeros either way.
int Allocate(const char*, int mode, off_t offset, off_t size, fuse_file_info*) {
  if ((mode & (FALLOC_FL_PUNCH_HOLE | FALLOC_FL_ZERO_RANGE)) == 0) return -EOPNOTSUPP;
  const DiskRecord record{
      DiskEvent::kZero, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(size), {}};
  try {
    AppendDiskRecord(g_log, record);
    ApplyDiskRecord(g_image, record);
  } catch (const std::exception&) {
    return -EIO;
  }
  return 0;
}

// Closing the file is no flush of the disk's cache.
int Release(const char*, fuse_file_info*) { return 0; }

[[noreturn]] void Serve(const std::filesystem::path& image, const std::filesystem::path& log,
                        const std::filesystem::path& mount_point, int ready) {
  g_image = open(image.c_str(), O_RDWR | O_CLOEXEC);
  g_log = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  struct stat status {};
  if (g_image < 0 || g_log < 0 || fstat(g_image, &status) != 0) _exit(3);
  g_image_size = status.st_size;

  fuse_operations operations{};
  operations.getattr = GetAttributes;
  operations.readdir = ReadFolder;
  operations.open = Open;
  operations.read = Read;
  operations.write = Write;
  operations.fsync = Flush;
  operations.fallocate = Allocate;
  operations.release = Release;
  operations.truncate = Truncate;
  // The failures file's size is asked anew each time (no cached
  // attributes): it counts the writes failed so far.
  operations.init = [](fuse_conn_info*, fuse_config* config) -> void* {
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
  };
  char program[] = "recording_disk";
  char* arguments[] = {program, nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, arguments);
  fuse* server = fuse_new(&args, &operations, sizeof operations, nullptr);
  if (server == nullptr || fuse_mount(server, mount_point.c_str()) != 0) _exit(4);
  // Mounted: from here on the kernel queues requests for fuse_loop.
  // The kernel ends the connection when the file system is unmounted,
  // which libfuse may report as an error: nothing to show. A request that
  // fails reaches the file system above as an I/O error, and shows there.
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (quiet < 0 || dup2(quiet, 2) < 0) _exit(5);
  const char byte = 'r';
  if (write(ready, &byte, 1) != 1) _exit(5);
  close(ready);
  const int result = fuse_loop(server);
  fuse_unmount(server);
  fuse_destroy(server);
  _exit(result == 0 ? 0 : 6);
}

}  // namespace

RecordingDisk::RecordingDisk(const std::filesystem::path& image, const std::filesystem::path& log,
                             const std::filesystem::path& mount_point)
    : mount_point_(mount_point) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  server_ = fork();
  if (server_ < 0) throw std::runtime_error("fork failed");
  if (server_ == 0) {
    close(pipe_ends[0]);
    Serve(image, log, mount_point, pipe_ends[1]);
  }
  close(pipe_ends[1]);
  char byte = 0;
  ssize_t got;
  do {
    got = read(pipe_ends[0], &byte, 1);
  } while (got < 0 && errno == EINTR);
  close(pipe_ends[0]);
  if (got != 1) {
    int status = 0;
    waitpid(server_, &status, 0);
    throw std::runtime_error("the recording disk did not start (status " +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                             "): is /dev/fuse there?");
  }
}

RecordingDisk::~RecordingDisk() {
  // Ends fuse_loop in the server, which then exits.
  if (umount2(mount_point_.c_str(), 0) != 0) {
    std::fprintf(stderr, "unmounting %s: %s\n", mount_point_.c_str(), std::strerror(errno));
    kill(server_, SIGTERM);
  }
  int status = 0;
  while (waitpid(server_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace vork::testing
