#pragma once
// Inside the POSIX port only: the single mapping from errno to the tool's
// I/O code and message.

#include "platform/failure.h"

namespace vork {

/// The failure for a call that failed with `error_number` (errno), detected at
/// `site`. ENOSPC/EDQUOT become "Disk full"; errors without a name of their own
/// keep the system's number, as "I/O error N".
EInOutError FailureFromErrno(int error_number, Site site);

}  // namespace vork
