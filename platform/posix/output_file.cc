#include "platform/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/new_file_mode.h"
#include "platform/posix/paths.h"
#include "platform/posix/steps.h"
#include "platform/posix/system_call.h"
#include "platform/posix/unnamed_file.h"

namespace vork {
namespace {

using namespace posix_steps;

// Another process may take a name between its removal and its new link;
// after this many rounds of that, the run gives up.
constexpr int kMaxAttempts = 16;

// What stands at an output name that may be replaced.
struct Existing {
  bool exists = false;
  std::optional<unsigned> plain_mode;  ///< The permission bits of a plain file.
};

// Throws where what stands at `path` must not be replaced.
Existing Examine(const std::string& path, const FileIdentity& input) {
  const Site site = kExamineOutputName;
  struct stat status {};
  if (RetryingInterrupts([&] { return ::lstat(path.c_str(), &status); }) != 0) {
    if (errno == ENOENT) return {};
    ThrowErrno(errno, site);
  }
  if (S_ISDIR(status.st_mode)) ThrowErrno(EISDIR, site);
  if (S_ISLNK(status.st_mode)) {
    struct stat target {};
    if (RetryingInterrupts([&] { return ::stat(path.c_str(), &target); }) != 0) {
      // A link that dangles or loops leads to nothing that could be the input.
      if (errno != ENOENT && errno != ELOOP) ThrowErrno(errno, site);
    } else if (SameFile(IdentityOf(target), input)) {
      ThrowErrno(EACCES, site);
    }
    return {true, std::nullopt};
  }
  if (SameFile(IdentityOf(status), input)) ThrowErrno(EACCES, site);
  if (!S_ISREG(status.st_mode)) return {true, std::nullopt};
  // A plain file made read-only stays protected, whatever other names it has.
  CheckMayBeWritten(path, site);
  return {true, status.st_mode & 07777};
}

// False where the name may not be removed (EPERM: another user's file in a
// sticky folder) although its plain file may be written.
bool RemoveOldName(const std::string& path, const Existing& existing) {
  if (RetryingInterrupts([&] { return ::unlink(path.c_str()); }) == 0 || errno == ENOENT) {
    return true;
  }
  if (errno == EPERM && existing.plain_mode) return false;
  ThrowErrno(errno, kRemoveOutputName);
}

FileHandle OpenInPlace(const std::string& path) {
  // Never through a link put there meanwhile, never blocked on a FIFO.
  const int fd = RetryingInterrupts([&] {
    return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  });
  if (fd < 0) ThrowErrno(errno, kOverwriteOutputInPlace);
  return AdoptDescriptor(fd);
}

// Gives a new file the permission bits of the plain file it replaces. Always
// set: a default ACL of the folder, not the umask, may have made its own.
void SetMode(const FileHandle& file, unsigned mode) {
  const int fd = DescriptorOf(file);
  if (RetryingInterrupts([&] { return ::fchmod(fd, static_cast<mode_t>(mode)); }) != 0) {
    ThrowErrno(errno, kSetOutputMode);
  }
}

// Copies the complete unnamed file over the plain file that could not be
// replaced. Rare, so it is done in the kernel, without a buffer of its own.
void OverwriteInPlace(OutputFile& output) {
  const Site site = kOverwriteOutputInPlace;
  FileHandle old = OpenInPlace(output.target);
  output.pending.Arm(output.target);
  const std::uint64_t size = StatusOf(output.file, site).size;
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < size) {
    const ssize_t sent = RetryingInterrupts([&] {
      return ::sendfile(DescriptorOf(old), DescriptorOf(output.file), &offset,
                        size - static_cast<std::uint64_t>(offset));
    });
    if (sent < 0) ThrowErrno(errno, site);
    if (sent == 0) throw ReadBeyondEndOfFile(site);
  }
  Close(old, site);
}

}  // namespace

FileHandle ReplaceWithEmptyFile(const std::string& path, const FileIdentity& input, Site site) {
  for (int attempt = 0;; ++attempt) {
    const Existing existing = Examine(path, input);
    if (existing.exists && !RemoveOldName(path, existing)) return OpenInPlace(path);
    const int fd = RetryingInterrupts(
        [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode); });
    if (fd >= 0) {
      FileHandle file = AdoptDescriptor(fd);
      PendingFile created;  // Not left behind half made.
      created.Arm(path);
      if (existing.plain_mode) SetMode(file, *existing.plain_mode);
      created.Commit();
      return file;
    }
    if (errno != EEXIST || attempt == kMaxAttempts) ThrowErrno(errno, site);
  }
}

OutputFile BeginOutput(const std::string& path, const FileIdentity& input, Site site) {
  OutputFile output{FileHandle(), PendingFile(), path};
  if (auto unnamed = OpenUnnamed(DirectoryOf(path), site)) {
    output.file = std::move(*unnamed);
    return output;
  }
  output.file = ReplaceWithEmptyFile(path, input, site);
  output.pending.Arm(path);
  return output;
}

void NameOutput(OutputFile& output, const FileIdentity& input, Site site) {
  if (output.pending.IsArmed()) return;  // Under its name from the start.
  const std::string& path = output.target;
  for (int attempt = 0;; ++attempt) {
    if (LinkUnnamed(output.file, path)) {
      output.pending.Arm(path);
      return;
    }
    if (errno != EEXIST || attempt == kMaxAttempts) ThrowErrno(errno, site);
    const Existing existing = Examine(path, input);
    if (!existing.exists) continue;
    if (existing.plain_mode) SetMode(output.file, *existing.plain_mode);
    if (!RemoveOldName(path, existing)) {
      OverwriteInPlace(output);
      return;
    }
  }
}

}  // namespace vork
