#include "platform/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/new_file_mode.h"
#include "platform/paths.h"
#include "platform/system_call.h"
#include "platform/unnamed_file.h"

namespace vork {
namespace {

// Another process may take a name between its removal and its new link;
// after this many rounds of that, the run gives up.
constexpr int kMaxAttempts = 16;

// What stands at an output name that may be replaced.
struct Existing {
  bool exists = false;
  std::optional<unsigned> plain_mode;  ///< The permission bits of a plain file.
};

bool IsInput(const struct stat& status, const FileStatus& input) {
  return status.st_dev == input.device && status.st_ino == input.inode;
}

// Throws where what stands at `path` must not be replaced.
Existing Examine(const std::string& path, const FileStatus& input, Site site) {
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
    } else if (IsInput(target, input)) {
      ThrowErrno(EACCES, site);
    }
    return {true, std::nullopt};
  }
  if (IsInput(status, input)) ThrowErrno(EACCES, site);
  if (!S_ISREG(status.st_mode)) return {true, std::nullopt};
  // A plain file made read-only stays protected, whatever other names it has.
  if (RetryingInterrupts([&] { return ::access(path.c_str(), W_OK); }) != 0) {
    ThrowErrno(errno, site);
  }
  return {true, status.st_mode & 07777};
}

// False where the name may not be removed (EPERM: another user's file in a
// sticky folder) although its plain file may be written.
bool RemoveOldName(const std::string& path, const Existing& existing, Site site) {
  if (RetryingInterrupts([&] { return ::unlink(path.c_str()); }) == 0 || errno == ENOENT) {
    return true;
  }
  if (errno == EPERM && existing.plain_mode) return false;
  ThrowErrno(errno, site);
}

FileHandle OpenInPlace(const std::string& path, Site site) {
  // Never through a link put there meanwhile, never blocked on a FIFO.
  const int fd = RetryingInterrupts([&] {
    return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  });
  if (fd < 0) ThrowErrno(errno, site);
  return FileHandle(fd);
}

// Gives a new file the permission bits of the plain file it replaces. Always
// set: a default ACL of the folder, not the umask, may have made its own.
void SetMode(const FileHandle& file, unsigned mode, Site site) {
  if (RetryingInterrupts([&] { return ::fchmod(file.fd, static_cast<mode_t>(mode)); }) != 0) {
    ThrowErrno(errno, site);
  }
}

// Copies the complete unnamed file over the plain file that could not be
// replaced. Rare, so it is done in the kernel, without a buffer of its own.
void OverwriteInPlace(OutputFile& output, const OutputSites& sites) {
  FileHandle old = OpenInPlace(output.named.path, sites.overwrite);
  output.named.Arm();
  const std::uint64_t size = StatusOf(output.file, sites.overwrite).size;
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < size) {
    const ssize_t sent = RetryingInterrupts([&] {
      return ::sendfile(old.fd, output.file.fd, &offset, size - static_cast<std::uint64_t>(offset));
    });
    if (sent < 0) ThrowErrno(errno, sites.overwrite);
    if (sent == 0) throw ReadBeyondEndOfFile(sites.overwrite);
  }
  Close(old, sites.overwrite);
}

}  // namespace

FileHandle ReplaceWithEmptyFile(const std::string& path, const FileStatus& input,
                                const OutputSites& sites) {
  for (int attempt = 0;; ++attempt) {
    const Existing existing = Examine(path, input, sites.check);
    if (existing.exists && !RemoveOldName(path, existing, sites.remove)) {
      return OpenInPlace(path, sites.overwrite);
    }
    const int fd = RetryingInterrupts([&] {
      return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode);
    });
    if (fd >= 0) {
      FileHandle file(fd);
      PendingFile created(path);  // Not left behind half made.
      created.Arm();
      if (existing.plain_mode) SetMode(file, *existing.plain_mode, sites.set_mode);
      created.Commit();
      return file;
    }
    if (errno != EEXIST || attempt == kMaxAttempts) ThrowErrno(errno, sites.create);
  }
}

OutputFile BeginOutput(const std::string& path, const FileStatus& input, Naming& naming,
                       const OutputSites& sites) {
  OutputFile output{FileHandle(), PendingFile(path), Naming::kNamedAtOnce};
  if (auto unnamed = OpenUnnamed(DirectoryOf(path), naming, sites.create)) {
    output.file = std::move(*unnamed);
    output.naming = naming;
    return output;
  }
  output.file = ReplaceWithEmptyFile(path, input, sites);
  output.named.Arm();
  return output;
}

void NameOutput(OutputFile& output, const FileStatus& input, const OutputSites& sites) {
  if (output.naming == Naming::kNamedAtOnce) return;  // Under its name already.
  const std::string& path = output.named.path;
  for (int attempt = 0;; ++attempt) {
    if (LinkUnnamed(output.file, output.naming, path)) {
      output.named.Arm();
      return;
    }
    if (errno != EEXIST || attempt == kMaxAttempts) ThrowErrno(errno, sites.link);
    const Existing existing = Examine(path, input, sites.check);
    if (!existing.exists) continue;
    if (existing.plain_mode) SetMode(output.file, *existing.plain_mode, sites.set_mode);
    if (!RemoveOldName(path, existing, sites.remove)) {
      OverwriteInPlace(output, sites);
      return;
    }
  }
}

}  // namespace vork
