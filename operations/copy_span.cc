#include "operations/copy_span.h"

#include <algorithm>

namespace vork {

void CopySpan(const FileHandle& in, const FileHandle& out, std::uint64_t size, CopyPath& path,
              const CopySites& sites) {
  std::uint64_t left = size;
  while (left > 0) {
    if (path.kernel_copy && left > path.buffer.size) {
      const KernelCopy copy = CopyInKernel(in, out, left, sites.kernel_copy);
      left -= copy.copied;
      if (!copy.refused) {
        if (left > 0) throw ReadBeyondEndOfFile(sites.input_ended);
        return;
      }
      path.kernel_copy = false;
      continue;
    }
    const std::size_t want = std::min<std::uint64_t>(left, path.buffer.size);
    std::byte* data = path.buffer.data.get();
    const std::size_t got = ReadUpTo(in, data, want, sites.read);
    if (got < want) throw ReadBeyondEndOfFile(sites.input_ended);
    WriteAll(out, data, got, sites.write);
    left -= got;
  }
}

}  // namespace vork
