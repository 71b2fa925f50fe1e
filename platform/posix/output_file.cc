#include "platform/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/portable/path_names.h"
#include "platform/posix/new_file_mode.h"
#include "platform/posix/permissions.h"
#include "platform/posix/steps.h"
#include "platform/posix/system_call.h"
#include "platform/posix/temporary_file.h"
#include "platform/posix/unnamed_file.h"

namespace vork {
namespace {

using namespace posix_steps;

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
    CheckMayBeReplaced(path, status, site);
    return {true, std::nullopt};
  }
  if (SameFile(IdentityOf(status), input)) ThrowErrno(EACCES, site);
  CheckMayBeReplaced(path, status, site);
  if (!S_ISREG(status.st_mode)) return {true, std::nullopt};
  // A plain file made read-only stays protected, whatever other names it has.
  CheckMayBeWritten(path, site);
  return {true, status.st_mode & 07777};
}

// Gives a new file the permission bits of the plain file it replaces. Always
// set: a default ACL of the folder, not the umask, may have made its own.
void KeepMode(const FileHandle& file, const Existing& existing) {
  if (existing.plain_mode)
    KeepPermissions(DescriptorOf(file), *existing.plain_mode, kSetOutputMode);
}

// A new file at `path` where that is free. Where something stands there
// that may be replaced, nothing is made and `existing` says what it is.
std::optional<FileHandle> CreateWhereFree(const std::string& path, const FileIdentity& input,
                                          Existing& existing, Site site) {
  for (int attempt = 0;; ++attempt) {
    const int fd = RetryingInterrupts(
        [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode); });
    if (fd >= 0) return AdoptDescriptor(fd);
    if (errno != EEXIST || attempt == kMaxNameAttempts) ThrowErrno(errno, site);
    existing = Examine(path, input);
    if (existing.exists) return std::nullopt;
    // Gone meanwhile: the name is free again.
  }
}

// Starts `output` under a temporary name beside what stands at its target.
void StartBeside(OutputFile& output, const Existing& existing, Site site) {
  output.File() = CreateBeside(output.Target(), kCreateMode, output.Guard(), site);
  KeepMode(output.File(), existing);
}

// Starts the file for `path` under a name: `path` itself where it is free,
// a temporary name beside it where something stands there.
OutputFile BeginNamed(const std::string& path, const FileIdentity& input, Site site) {
  OutputFile output(path);
  Existing existing;
  if (auto file = CreateWhereFree(path, input, existing, site)) {
    output.File() = std::move(*file);
    output.Guard().Arm(path);
  } else {
    StartBeside(output, existing, site);
  }
  return output;
}

// Names the complete unnamed file: `target` itself where that is free, a
// temporary name beside it where something stands there.
void NameUnnamed(OutputFile& output, const FileIdentity& input, Site site) {
  const std::string& path = output.Target();
  for (int attempt = 0;; ++attempt) {
    if (LinkUnnamed(output.File(), path)) {
      output.Guard().Arm(path);
      return;
    }
    if (errno != EEXIST || attempt == kMaxNameAttempts) ThrowErrno(errno, site);
    const Existing existing = Examine(path, input);
    if (!existing.exists) continue;  // Gone meanwhile: the name is free again.
    KeepMode(output.File(), existing);
    LinkBeside(output.File(), path, output.Guard(), site);
    return;
  }
}

}  // namespace

OutputFile BeginGrowingOutput(const std::string& path, const FileIdentity& input, Site site) {
  OutputFile output(path);
  Existing existing;
  if (auto file = CreateWhereFree(path, input, existing, site)) {
    output.File() = std::move(*file);
    output.Guard().Arm(path);
    output.Commit();
  } else if (auto unnamed = OpenUnnamed(FolderOf(path, kPosixSeparators), site)) {
    output.File() = std::move(*unnamed);
  } else {
    StartBeside(output, existing, site);
  }
  return output;
}

OutputFile BeginOutput(const std::string& path, const FileIdentity& input, Site site) {
  if (auto unnamed = OpenUnnamed(FolderOf(path, kPosixSeparators), site)) {
    OutputFile output(path);
    output.File() = std::move(*unnamed);
    return output;
  }
  return BeginNamed(path, input, site);
}

void FinishOutput(OutputFile& output, const FileIdentity& input, Site name_site, Site close_site) {
  // The complete entry's data starts on its way to the disk now, while the
  // next ones are copied, so that the one sync before the total has little
  // left to wait for: a third to a half less time for extraction than
  // syncing alone at the end, measured.
  if (RetryingInterrupts([&] {
        return ::sync_file_range(DescriptorOf(output.File()), 0, 0, SYNC_FILE_RANGE_WRITE);
      }) != 0) {
    ThrowErrno(errno, kStartOutputWriteback);
  }
  if (!output.IsNamed()) NameUnnamed(output, input, name_site);
  Close(output.File(), close_site);
  if (output.IsBesideTarget()) SwapInto(output.Guard(), output.Target(), name_site);
}

FileHandle OpenOutputFolder(Site site) {
  FileHandle folder = AdoptDescriptor(
      RetryingInterrupts([] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!folder.IsOpen()) ThrowErrno(errno, site);
  return folder;
}

namespace {

// Where another program's sync wrote the run's names and sizes to ext4's
// journal and that write failed, the journal is closed, but syncs after it
// find nothing left to commit and succeed. The next change of the file
// system finds out and makes it read-only, and the sync after that change
// fails (EROFS). The folder's times, which the run changed anyway, are
// that change. A file system that will not set them (some FUSE servers)
// leaves the question open; xfs and btrfs stop at once after such a
// failure, and their syncs say so.
void TouchFolder(int folder, Site site) {
  if (RetryingInterrupts([&] { return ::futimens(folder, nullptr); }) == 0) return;
  const int error = errno;
  if (error == ENOSYS || error == EOPNOTSUPP || error == EPERM || error == EACCES) return;
  ThrowErrno(error, site);
}

}  // namespace

// One syncfs writes out what is left of every file and name of the
// folder's file system and waits: cheaper than an fsync per entry, which
// would wait for each in turn, and it covers main.txt and the names in the
// folder alike. It reports a write error to every descriptor opened before
// it, hence the folder opened before the first output. FUSE servers
// (ntfs-3g, exfat-fuse) hear nothing of a syncfs: the data reaches their
// device, but only the folder's fsync makes them flush it. The first
// fsync also waits for a commit another program's sync has under way; the
// touch and the second fsync then tell whether any commit failed.
void MakeOutputsDurable(FileHandle& folder, Site site) {
  const int fd = DescriptorOf(folder);
  const auto sync_folder = [&] {
    if (RetryingInterrupts([&] { return ::fsync(fd); }) != 0) ThrowErrno(errno, site);
  };
  if (RetryingInterrupts([&] { return ::syncfs(fd); }) != 0) ThrowErrno(errno, site);
  sync_folder();
  TouchFolder(fd, site);
  sync_folder();
  Close(folder, site);
}

}  // namespace vork
