#include "platform/replace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/portable/path_names.h"
#include "platform/posix/new_file_mode.h"
#include "platform/posix/permissions.h"
#include "platform/posix/steps.h"
#include "platform/posix/system_call.h"
#include "platform/posix/temporary_file.h"
#include "platform/posix/unnamed_file.h"

namespace vork {
namespace {

using namespace posix_steps;

constexpr int kMaxLinkHops = 40;  // As the kernel allows before ELOOP.
// Until it takes the old version's permissions, only the run may read it.
constexpr unsigned kTempMode = 0600;

// The file the links starting at `path` lead to, which need not exist.
std::string FollowLinks(std::string path) {
  const Site site = kFollowTargetLinks;
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (RetryingInterrupts([&] { return ::lstat(path.c_str(), &status); }) != 0) {
      if (errno == ENOENT) return path;
      ThrowErrno(errno, site);
    }
    if (!S_ISLNK(status.st_mode)) return path;
    if (hops == kMaxLinkHops) ThrowErrno(ELOOP, site);
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length =
        RetryingInterrupts([&] { return ::readlink(path.c_str(), target.data(), target.size()); });
    if (length < 0) ThrowErrno(errno, site);
    // A link that grew since lstat is read again on the next round.
    if (static_cast<std::size_t>(length) >= target.size()) continue;
    target.resize(static_cast<std::size_t>(length));
    const bool relative = !target.starts_with('/') && path.find('/') != std::string::npos;
    path = relative ? std::string(FolderPartOf(path, kPosixSeparators)) + target : target;
  }
}

// The mode an existing target passes on, after checking that it may be
// written; the default mode when there is none.
unsigned CheckTarget(const std::string& target) {
  const Site site = kCheckTarget;
  struct stat status {};
  if (RetryingInterrupts([&] { return ::stat(target.c_str(), &status); }) != 0) {
    if (errno == ENOENT) return NewFileMode();
    ThrowErrno(errno, site);
  }
  // Renaming over a directory, device or FIFO would never be what was meant.
  if (!S_ISREG(status.st_mode)) ThrowErrno(S_ISDIR(status.st_mode) ? EISDIR : EACCES, site);
  CheckMayBeReplaced(target, status, site);
  CheckMayBeWritten(target, site);
  // Permission bits only: a set-ID or sticky bit is never passed on.
  return status.st_mode & 0777;
}

void SyncDirectoryOf(const std::string& path) {
  const Site site = kSyncTargetDirectory;
  const std::string directory_path = FolderOf(path, kPosixSeparators);
  FileHandle directory = AdoptDescriptor(RetryingInterrupts(
      [&] { return ::open(directory_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!directory.IsOpen()) ThrowErrno(errno, site);
  if (RetryingInterrupts([&] { return ::fsync(DescriptorOf(directory)); }) != 0) {
    ThrowErrno(errno, site);
  }
  Close(directory, site);
}

}  // namespace

Replacement BeginReplacement(const std::string& path, Site site) {
  std::string target = FollowLinks(path);
  const unsigned mode = CheckTarget(target);
  Replacement replacement(std::move(target), mode);
  GuardedFile& version = replacement.NewVersion();
  if (auto unnamed = OpenUnnamed(FolderOf(version.Target(), kPosixSeparators), site)) {
    version.File() = std::move(*unnamed);
  } else {
    version.File() = CreateBeside(version.Target(), kTempMode, version.Guard(), site);
  }
  return replacement;
}

void CommitReplacement(Replacement& replacement, Site site) {
  GuardedFile& version = replacement.NewVersion();
  const int fd = DescriptorOf(version.File());
  KeepPermissions(fd, replacement.KeptAttributes(), kSetReplacementMode);
  if (RetryingInterrupts([&] { return ::fsync(fd); }) != 0) ThrowErrno(errno, kSyncReplacement);
  if (!version.IsNamed()) {
    LinkBeside(version.File(), version.Target(), version.Guard(), kLinkReplacementTemporary);
  }
  Close(version.File(), kCloseReplacement);
  MoveOver(version.Guard(), version.Target(), site);
  // The rename itself reaches the disk with the directory.
  SyncDirectoryOf(version.Target());
}

}  // namespace vork
