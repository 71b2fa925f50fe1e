#include "platform/posix/unnamed_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/new_file_mode.h"
#include "platform/posix/system_call.h"

namespace vork {
namespace {

// How this process gives its unnamed files a name.
enum class Naming {
  kUndecided,
  kEmptyPath,    // Linked through their descriptor.
  kProcSelfFd,   // Linked through /proc/self/fd.
  kNamedAtOnce,  // No unnamed files here: every file is named from the start.
};

Naming g_naming = Naming::kUndecided;

// What open answers where the file system (some network and FUSE ones) or
// an old kernel has no unnamed files.
bool IsUnnamedUnsupported(int error_number) {
  return error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL;
}

bool Link(const FileHandle& file, Naming naming, const std::string& path) {
  const int fd = DescriptorOf(file);
  if (naming == Naming::kEmptyPath) {
    return RetryingInterrupts(
               [&] { return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH); }) == 0;
  }
  const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
  return RetryingInterrupts([&] {
           return ::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
         }) == 0;
}

// A link to "." is always refused with EEXIST, but only after the file to
// link was found and may be linked that way: so EEXIST says this way works,
// and nothing is made.
bool CanLink(const FileHandle& file, Naming naming) {
  return !Link(file, naming, ".") && errno == EEXIST;
}

Naming DecideNaming(const FileHandle& file) {
  // The descriptor itself needs CAP_DAC_READ_SEARCH before Linux 6.10;
  // /proc/self/fd needs /proc.
  if (CanLink(file, Naming::kEmptyPath)) return Naming::kEmptyPath;
  if (CanLink(file, Naming::kProcSelfFd)) return Naming::kProcSelfFd;
  return Naming::kNamedAtOnce;
}

}  // namespace

std::optional<FileHandle> OpenUnnamed(const std::string& directory, Site site) {
  if (g_naming == Naming::kNamedAtOnce) return std::nullopt;
  const int fd = RetryingInterrupts(
      [&] { return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kCreateMode); });
  if (fd < 0) {
    if (!IsUnnamedUnsupported(errno)) ThrowErrno(errno, site);
    g_naming = Naming::kNamedAtOnce;
    return std::nullopt;
  }
  FileHandle file = AdoptDescriptor(fd);
  if (g_naming == Naming::kUndecided) g_naming = DecideNaming(file);
  if (g_naming == Naming::kNamedAtOnce) {
    // Of no use where no way links it; its close is still checked.
    Close(file, site);
    return std::nullopt;
  }
  return file;
}

bool LinkUnnamed(const FileHandle& file, const std::string& path) {
  return Link(file, g_naming, path);
}

}  // namespace vork
