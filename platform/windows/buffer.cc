/*
 * Allocates page-aligned buffers rounded up to whole pages, which FreeBuffer releases with
 * _aligned_free, while the buffer keeps the caller's own size.
 */
#include "platform/buffer.h"

#include <windows.h>

#include <malloc.h>

namespace vork {

void FreeBuffer::operator()(std::byte* data) const noexcept { _aligned_free(data); }

Buffer AllocateBuffer(std::size_t size, Site site) {
  static const std::size_t page = [] {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwPageSize);
  }();
  // With 4096-byte pages, 5000 becomes 8192; 0 stays 0, so one page is allocated instead.
  const std::size_t rounded = (size + page - 1) / page * page;
  auto* data = static_cast<std::byte*>(_aligned_malloc(rounded == 0 ? page : rounded, page));
  if (data == nullptr) throw EOutOfMemory{site};
  return Buffer{std::unique_ptr<std::byte[], FreeBuffer>(data), size};
}

}  // namespace vork
