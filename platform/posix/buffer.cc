#include "platform/buffer.h"

#include <cstdlib>
#include <unistd.h>

namespace vork {

void FreeBuffer::operator()(std::byte* data) const noexcept { std::free(data); }

Buffer AllocateBuffer(std::size_t size, Site site) {
  static const std::size_t page = [] {
    const long reported = ::sysconf(_SC_PAGESIZE);
    // Alignment only speeds transfers up: where the system cannot tell, the
    // smallest page of the systems vork runs on serves.
    return reported > 0 ? static_cast<std::size_t>(reported) : std::size_t{4096};
  }();
  const std::size_t rounded = (size + page - 1) / page * page;
  auto* data = static_cast<std::byte*>(std::aligned_alloc(page, rounded));
  if (data == nullptr) throw EOutOfMemory{site};
  return Buffer{std::unique_ptr<std::byte[], FreeBuffer>(data), size};
}

}  // namespace vork
