/*
 * Maps Windows errors to I/O failures: six named errors get fixed codes and messages, with both
 * disk-full errors sharing kIoDiskFull, and any other error keeps its own number with no message.
 */
#include "platform/windows/system_call.h"

namespace vork {

EInOutError FailureFromSystemError(DWORD error, Site site) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return {site, 2, "File not found"};
    case ERROR_PATH_NOT_FOUND: return {site, 3, "Invalid filename"};
    case ERROR_TOO_MANY_OPEN_FILES: return {site, 4, "Too many open files"};
    case ERROR_ACCESS_DENIED: return {site, 5, "File access denied"};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return {site, kIoDiskFull, "Disk full"};
    default: return {site, static_cast<int>(error), nullptr};
  }
}

}  // namespace vork
