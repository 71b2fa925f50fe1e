#pragma once
// Buffers for file data: each allocated once per run, bounded, never sized
// from a file.

#include <cstddef>
#include <memory>

#include "platform/failure.h"

namespace vork {

/// Gives a buffer's memory back the way the port allocated it.
struct FreeBuffer {
  void operator()(std::byte* data) const noexcept;
};

struct Buffer {
  std::unique_ptr<std::byte[], FreeBuffer> data;
  std::size_t size = 0;
};

/// A buffer of `size` bytes, aligned to the system's page so that the
/// kernel can move data to and from it whole pages at a time; throws
/// EOutOfMemory at `site`.
Buffer AllocateBuffer(std::size_t size, Site site);

}  // namespace vork
