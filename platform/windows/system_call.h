#pragma once
// Inside the Windows port only: how a failed call becomes the run's
// failure, and what a FileHandle holds here.

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/failure.h"
#include "platform/file.h"

namespace vork {

/// The failure for a call that failed with `error` (GetLastError), detected
/// at `site`. Disk-full errors become "Disk full"; errors without a name
/// of their own keep the system's number, as "I/O error N".
EInOutError FailureFromSystemError(DWORD error, Site site);

/// The failure of the call that just failed, detected at `site`.
[[noreturn]] inline void ThrowLastError(Site site) {
  throw FailureFromSystemError(::GetLastError(), site);
}

[[noreturn]] inline void ThrowError(DWORD error, Site site) {
  throw FailureFromSystemError(error, site);
}

/// Throws Interrupted once the user has pressed Ctrl-C or Ctrl-Break. Every
/// file and console call of the port checks this first.
void ThrowIfInterrupted();

/// True once the user has asked the run to stop.
bool InterruptRequested();

inline HANDLE HandleOf(const FileHandle& file) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file.native));
}

/// Takes ownership of an open handle; INVALID_HANDLE_VALUE gives a handle
/// that is not open.
inline FileHandle AdoptHandle(HANDLE handle) {
  return FileHandle(static_cast<NativeHandle>(reinterpret_cast<std::intptr_t>(handle)));
}

/// Writes all `size` bytes to `handle`, continuing short writes. Returns 0,
/// or the error of the failure: ERROR_DISK_FULL for a write that moved
/// nothing.
DWORD WriteFully(HANDLE handle, const std::byte* data, std::size_t size);

/// What the port asks of an open file.
struct HandleInformation {
  FileIdentity identity;
  std::uint64_t size = 0;
  DWORD attributes = 0;
};

/// False, with the error for GetLastError, where the system cannot tell.
bool InformationOf(HANDLE handle, HandleInformation& information);

/// A handle on `name` for its attributes only, which conflicts with no
/// holder's sharing and opens folders and devices too; not open, with the
/// error for GetLastError, where the system refuses.
FileHandle OpenForAttributes(const std::wstring& name);

/// Closes `file`, which is then not open: false, with the error for
/// GetLastError, where the system reports a failure. Every close the port
/// makes goes through here; Close() throws on the false.
bool TryClose(FileHandle& file);

}  // namespace vork
