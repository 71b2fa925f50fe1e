#include "platform/posix/permissions.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/system_call.h"

namespace vork {

void KeepPermissions(int fd, unsigned mode, Site site) {
  if (RetryingInterrupts([&] { return ::fchmod(fd, static_cast<mode_t>(mode)); }) == 0) return;
  const int error = errno;
  if (error == ENOSYS || error == EOPNOTSUPP) return;
  if (error == EPERM) {
    // EPERM is also what a file of another owner gives: only on the run's
    // own file is it the file system's refusal.
    struct stat status {};
    if (RetryingInterrupts([&] { return ::fstat(fd, &status); }) != 0) ThrowErrno(errno, site);
    if (status.st_uid == ::geteuid()) return;
  }
  ThrowErrno(error, site);
}

}  // namespace vork
