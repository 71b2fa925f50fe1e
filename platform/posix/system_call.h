#pragma once
// Inside the POSIX port only: how every system call is made, how its
// failure becomes the run's failure, and what a FileHandle holds here.

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/posix/interrupt.h"
#include "platform/posix/io_codes.h"

struct stat;

namespace vork {

/// Makes the call, again while it reports EINTR. A termination signal that
/// has arrived ends the run before the call instead. Returns the call's
/// result; on failure errno is as the call left it.
template <typename Call>
auto RetryingInterrupts(Call call) {
  for (;;) {
    ThrowIfInterrupted();
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

/// The failure of a call that set `error_number`, detected at `site`.
[[noreturn]] inline void ThrowErrno(int error_number, Site site) {
  throw FailureFromErrno(error_number, site);
}

inline int DescriptorOf(const FileHandle& file) { return static_cast<int>(file.native); }

/// Takes ownership of an open descriptor; -1 gives a handle that is not open.
inline FileHandle AdoptDescriptor(int fd) {
  return FileHandle(fd < 0 ? NativeHandle::kNone : static_cast<NativeHandle>(fd));
}

/// Refuses, at `site`, a file the run may not write (its permission bits, a
/// read-only file system): the one check for every file vork replaces, made
/// by asking the system, never by opening the user's file for writing.
void CheckMayBeWritten(const std::string& path, Site site);

/// The identity of the file `status` describes, as SameFile compares it.
FileIdentity IdentityOf(const struct stat& status);

/// Writes all `size` bytes to `fd`, continuing short writes. Returns 0, or
/// the errno of the failure: ENOSPC for a write that moved nothing.
int WriteFully(int fd, const std::byte* data, std::size_t size);

}  // namespace vork
