#pragma once
// Inside the Windows port only: the steps of its routines that can fail,
// beyond the one the caller's site marks, with the codes the failure
// report prints for them. This port's range is 0x0005nnnn. One list makes
// both the constants and the uniqueness check.

#include <array>
#include <cstdint>

#include "platform/failure.h"

// X(name, code)
#define VORK_WINDOWS_STEPS(X)                                       \
  /* Outputs and replacements: checking what stands at the name. */ \
  X(kCheckExistingFile, 0x00050001)                                 \
  /* A new file: keeping it out of sight until it is complete. */   \
  X(kMarkForDeletion, 0x00050002)                                   \
  X(kFlushNewFile, 0x00050003)                                      \
  X(kKeepNewFile, 0x00050004)                                       \
  X(kCloseNewFile, 0x00050005)                                      \
  X(kCarryAttributes, 0x00050006)

namespace vork::windows_steps {

VORK_DEFINE_SITES(VORK_WINDOWS_STEPS)

static_assert(CodesUniqueWithin(kAllCodes, 0x00050000, 0x00060000),
              "two Windows steps share a code, or one is out of this port's range");

}  // namespace vork::windows_steps
