#pragma once
// Copies a span of one file into another: in the kernel where it can,
// through the run's copy buffer where it cannot.

#include <cstdint>

#include "platform/buffer.h"
#include "platform/file.h"

namespace vork {

/// The run's copy buffer, and whether the kernel still copies for it.
struct Copier {
  Buffer buffer;
  bool kernel_copy = true;  ///< Until the kernel says it cannot copy between these files.
};

struct CopySites {
  Site kernel_copy;
  Site read;
  Site write;
  Site input_ended;  ///< The input ended before the span did.
};

/// Copies the next `size` bytes of `in` to `out`, from their current
/// positions. A rest longer than the buffer is copied by the kernel, and
/// when the kernel says it cannot copy between these two files, by the
/// buffer from where the kernel stopped, and by the buffer for the rest of
/// the run. An input that ends early is "Read beyond end of file". Uses the
/// buffer as scratch: whatever it held is gone.
void CopySpan(const FileHandle& in, const FileHandle& out, std::uint64_t size, Copier& copier,
              const CopySites& sites);

}  // namespace vork
