#pragma once
// Inside the POSIX port only: a new file takes the permission bits of the
// one it replaces, on file systems that keep them.

#include "platform/failure.h"

namespace vork {

/// Gives the open file `fd` the permission bits `mode`. Where the file
/// system keeps no modes (fusefat: ENOSYS; some FUSE servers: EOPNOTSUPP),
/// or refuses one it cannot represent (the kernel's FAT and exFAT drivers:
/// EPERM, on a file the run owns), the file keeps the mode the file system
/// gives every file, and that is no failure.
void KeepPermissions(int fd, unsigned mode, Site site);

}  // namespace vork
