#pragma once
// Inside the POSIX port only: the steps of its routines that can fail,
// beyond the one the caller's site marks, with the codes the failure
// report prints for them. This port's range is 0x0004nnnn. One list makes
// both the constants and the uniqueness check.

#include <array>
#include <cstdint>

#include "platform/failure.h"

// X(name, code)
#define VORK_POSIX_STEPS(X)                                                           \
  /* Outputs: examining what stands at the name, the permissions. */                  \
  X(kExamineOutputName, 0x00040001)                                                   \
  X(kSetOutputMode, 0x00040003)                                                       \
  X(kStartOutputWriteback, 0x0004000C)                                                \
  X(kKeepOutput, 0x0004000D)                                                          \
  X(kSettleOutput, 0x0004000E)                                                        \
  /* Replacement: finding and checking the target, making the new version durable. */ \
  X(kFollowTargetLinks, 0x00040005)                                                   \
  X(kCheckTarget, 0x00040006)                                                         \
  X(kSetReplacementMode, 0x00040007)                                                  \
  X(kSyncReplacement, 0x00040008)                                                     \
  X(kLinkReplacementTemporary, 0x00040009)                                            \
  X(kCloseReplacement, 0x0004000A)                                                    \
  X(kSyncTargetDirectory, 0x0004000B)

namespace vork::posix_steps {

VORK_DEFINE_SITES(VORK_POSIX_STEPS)

static_assert(CodesUniqueWithin(kAllCodes, 0x00040000, 0x00050000),
              "two POSIX steps share a code, or one is out of this port's range");

}  // namespace vork::posix_steps
