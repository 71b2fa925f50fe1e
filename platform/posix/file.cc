#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/system_call.h"

namespace vork {
namespace {

// Linux moves at most this much in one read or write.
constexpr std::size_t kMaxTransfer = 0x7ffff000;

// What copy_file_range answers where it cannot copy between two files,
// although a read and a write would: other file systems, old kernels,
// special files.
bool IsKernelCopyUnsupported(int error_number) {
  switch (error_number) {
    case ENOSYS:
    case EXDEV:
    case EINVAL:
    case EOPNOTSUPP:
    case EBADF:
    case ETXTBSY: return true;
    default: return false;
  }
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) ::close(DescriptorOf(*this));
    native = other.native;
    other.native = NativeHandle::kNone;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (IsOpen()) ::close(DescriptorOf(*this));
}

std::optional<std::uint64_t> RegularFileSize(std::string_view path) {
  // The system would read such a name only up to its first byte 0, which
  // names another file.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(path);
  struct stat status {};
  if (RetryingInterrupts([&] { return ::stat(terminated.c_str(), &status); }) != 0 ||
      !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

FileHandle OpenForReading(const std::string& path, OthersMay /*others*/, Site site) {
  const int fd = RetryingInterrupts([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) ThrowErrno(errno, site);
  return AdoptDescriptor(fd);
}

void CheckMayBeWritten(const std::string& path, Site site) {
  if (RetryingInterrupts([&] { return ::access(path.c_str(), W_OK); }) != 0) {
    ThrowErrno(errno, site);
  }
}

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{{status.st_dev, status.st_ino}};
}

FileStatus StatusOf(const FileHandle& file, Site site) {
  struct stat status {};
  if (RetryingInterrupts([&] { return ::fstat(DescriptorOf(file), &status); }) != 0) {
    ThrowErrno(errno, site);
  }
  return FileStatus{static_cast<std::uint64_t>(status.st_size), IdentityOf(status)};
}

std::size_t ReadUpTo(const FileHandle& file, std::byte* data, std::size_t size, Site site) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t want = std::min(size - done, kMaxTransfer);
    const ssize_t got =
        RetryingInterrupts([&] { return ::read(DescriptorOf(file), data + done, want); });
    if (got < 0) ThrowErrno(errno, site);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

int WriteFully(int fd, const std::byte* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t want = std::min(size - done, kMaxTransfer);
    const ssize_t put = RetryingInterrupts([&] { return ::write(fd, data + done, want); });
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;  // A device that takes nothing more is full.
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

void WriteAll(const FileHandle& file, const std::byte* data, std::size_t size, Site site) {
  if (const int error_number = WriteFully(DescriptorOf(file), data, size)) {
    ThrowErrno(error_number, site);
  }
}

void WriteAll(const FileHandle& file, const std::string& text, Site site) {
  WriteAll(file, reinterpret_cast<const std::byte*>(text.data()), text.size(), site);
}

KernelCopy CopyInKernel(const FileHandle& in, const FileHandle& out, std::uint64_t size,
                        Site site) {
  // Each call is capped, as some kernels mishandle larger requests.
  constexpr std::uint64_t kMaxKernelCopy = std::uint64_t{1} << 30;
  const int from = DescriptorOf(in);
  const int to = DescriptorOf(out);
  KernelCopy result;
  while (result.copied < size) {
    const std::size_t want = std::min(size - result.copied, kMaxKernelCopy);
    const ssize_t copied =
        RetryingInterrupts([&] { return ::copy_file_range(from, nullptr, to, nullptr, want, 0); });
    if (copied < 0) {
      // A refusal moves nothing, so what came before stands.
      if (IsKernelCopyUnsupported(errno)) {
        result.refused = true;
        return result;
      }
      ThrowErrno(errno, site);
    }
    if (copied == 0) break;
    result.copied += static_cast<std::uint64_t>(copied);
  }
  return result;
}

void Close(FileHandle& file, Site site) {
  const int fd = DescriptorOf(file);
  file.native = NativeHandle::kNone;
  // Linux releases the descriptor even when close reports EINTR, so it is
  // done; a retry could close a descriptor opened meanwhile.
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno, site);
}

void RemoveFileQuietly(const std::string& path) noexcept { ::unlink(path.c_str()); }

}  // namespace vork
