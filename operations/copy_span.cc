/*
 * Copies a span by the kernel while the copier allows it and the rest exceeds the buffer,
 * otherwise through the buffer; a refusal turns kernel copies off for the rest of the run.
 */
#include "operations/copy_span.h"

#include <algorithm>

namespace vork {

void CopySpan(const FileHandle& in, const FileHandle& out, std::uint64_t size, Copier& copier,
              const CopySites& sites) {
  std::uint64_t left = size;
  while (left > 0) {
    if (copier.kernel_copy && left > copier.buffer.size) {
      const KernelCopy copy = CopyInKernel(in, out, left, sites.kernel_copy);
      left -= copy.copied;
      if (!copy.refused) {
        // An unrefused copy stops short only where the input ended.
        if (left > 0) throw ReadBeyondEndOfFile(sites.input_ended);
        return;
      }
      // Continues by buffer from where the kernel stopped.
      copier.kernel_copy = false;
      continue;
    }
    const std::size_t want = std::min<std::uint64_t>(left, copier.buffer.size);
    std::byte* data = copier.buffer.data.get();
    const std::size_t got = ReadUpTo(in, data, want, sites.read);
    if (got < want) throw ReadBeyondEndOfFile(sites.input_ended);
    WriteAll(out, data, got, sites.write);
    left -= got;
  }
}

}  // namespace vork
