#include "platform/posix/temporary_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/portable/path_names.h"
#include "platform/posix/system_call.h"
#include "platform/posix/unnamed_file.h"

namespace vork {
namespace {

// Tries the temporary names beside `target` in turn until `make` takes one
// (true), fails (false, with errno other than EEXIST), or the attempts run
// out; arms `temp` with the name taken.
template <typename Make>
void TakeTemporaryName(const std::string& target, PendingFile& temp, Site site, Make make) {
  static const pid_t process_id = ::getpid();  // The process never forks.
  for (int attempt = 0;; ++attempt) {
    std::string name = TemporaryNameFor(target, process_id, attempt, kPosixSeparators);
    if (make(name)) {
      temp.Arm(std::move(name));
      return;
    }
    if (errno != EEXIST || attempt == kMaxNameAttempts) ThrowErrno(errno, site);
  }
}

// On overlay, exchanging names with a file of the lower layer first copies
// that file up, and syncs it, only for it to be removed: twice the writes
// and three times the time of a plain rename, measured.
bool ExchangeCopiesUp(const std::string& target, Site site) {
  constexpr decltype(statfs::f_type) kOverlayMagic = 0x794c7630;  // OVERLAYFS_SUPER_MAGIC
  const std::string folder = FolderOf(target, kPosixSeparators);
  struct statfs status {};
  if (RetryingInterrupts([&] { return ::statfs(folder.c_str(), &status); }) != 0) {
    ThrowErrno(errno, site);
  }
  return status.f_type == kOverlayMagic;
}

}  // namespace

void CheckMayBeReplaced(const std::string& path, const struct stat& existing, Site site) {
  // Only the file's owner, the folder's owner and root may remove or
  // replace a file in a sticky folder.
  static const uid_t me = ::geteuid();
  if (me == 0 || existing.st_uid == me) return;
  const std::string folder_path = FolderOf(path, kPosixSeparators);
  struct stat folder {};
  if (RetryingInterrupts([&] { return ::stat(folder_path.c_str(), &folder); }) != 0) {
    ThrowErrno(errno, site);
  }
  if ((folder.st_mode & S_ISVTX) != 0 && folder.st_uid != me) ThrowErrno(EACCES, site);
}

FileHandle CreateBeside(const std::string& target, unsigned mode, PendingFile& temp, Site site) {
  int fd = -1;
  TakeTemporaryName(target, temp, site, [&](const std::string& name) {
    fd = RetryingInterrupts([&] {
      return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    });
    return fd >= 0;
  });
  return AdoptDescriptor(fd);
}

void LinkBeside(const FileHandle& file, const std::string& target, PendingFile& temp, Site site) {
  TakeTemporaryName(target, temp, site,
                    [&](const std::string& name) { return LinkUnnamed(file, name); });
}

void SwapInto(PendingFile& temp, const std::string& target, Site site) {
  // The run's outputs all lie in one folder: asked once.
  static bool exchange_refused = ExchangeCopiesUp(target, site);
  const char* from = temp.Name().c_str();
  if (!exchange_refused) {
    if (RetryingInterrupts([&] {
          return ::renameat2(AT_FDCWD, from, AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
        }) == 0) {
      // The temporary name now shows the replaced file, which the guard
      // also removes on the failure path: the new one stands in its place.
      if (RetryingInterrupts([&] { return ::unlink(from); }) != 0) ThrowErrno(errno, site);
      temp.Commit();
      return;
    }
    // Refused by the file system or the kernel: from now on moved over.
    // Nothing at `target` (gone meanwhile): moved there.
    const bool refused = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    if (!refused && errno != ENOENT) ThrowErrno(errno, site);
    exchange_refused = refused;
  }
  MoveOver(temp, target, site);
}

void MoveOver(PendingFile& temp, const std::string& target, Site site) {
  const char* from = temp.Name().c_str();
  if (RetryingInterrupts([&] { return ::rename(from, target.c_str()); }) != 0) {
    ThrowErrno(errno, site);
  }
  temp.Commit();
}

}  // namespace vork
