#include "platform/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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
  // Permission bits only: a set-ID or sticky bit is never passed on.
  return {true, status.st_mode & 0777};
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
  // Once a name was found taken, the run is most likely extracting over
  // earlier outputs: each name is then looked at before a link is tried,
  // which saves a link that fails per entry.
  static bool expect_taken = false;
  const std::string& path = output.Target();
  for (int attempt = 0;; ++attempt) {
    Existing existing;
    if (expect_taken) existing = Examine(path, input);
    if (!existing.exists) {
      if (LinkUnnamed(output.File(), path)) {
        output.Guard().Arm(path);
        return;
      }
      if (errno != EEXIST || attempt == kMaxNameAttempts) ThrowErrno(errno, site);
      expect_taken = true;
      existing = Examine(path, input);
      if (!existing.exists) continue;  // Gone meanwhile: the name is free again.
    }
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

namespace {

// Outputs whose writeback is under way and not yet waited for, at most: a
// few dozen descriptors, well within any limit, and enough writes under
// way to keep the disk busy.
constexpr std::size_t kMostUnsettled = 32;

// Writeback starts for a burst of files at once: one submission after
// another lets the disk take them together. Started one at a time, 20,000
// small files cost a notification of the disk and an interrupt each (on a
// virtual disk, a fifth of extraction's time). A burst is this many files,
// or fewer holding this much data, so that a large file starts at once.
constexpr std::size_t kBurstFiles = 16;
constexpr std::uint64_t kBurstBytes = 4 << 20;

// Waits until the file's own data is on the disk: not what other programs
// left unwritten, which a sync of the whole file system would also wait
// for. Reports a write error of that data, whoever else heard of it.
void WaitForData(const FileHandle& file, Site site) {
  constexpr unsigned kWriteAndWait =
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (RetryingInterrupts(
          [&] { return ::sync_file_range(DescriptorOf(file), 0, 0, kWriteAndWait); }) != 0) {
    ThrowErrno(errno, site);
  }
}

void SettleOldest(OutputFolder& folder, Site site) {
  WaitForData(folder.unsettled.front(), site);
  Close(folder.unsettled.front(), site);
  folder.unsettled.pop_front();
}

// Starts the writeback of the files kept unstarted, oldest first, without
// waiting, so that it goes on while the next ones are copied and little is
// left to wait for at the end.
void StartWriteback(OutputFolder& folder, Site site) {
  for (FileHandle& file : folder.unstarted) {
    const int fd = DescriptorOf(file);
    if (RetryingInterrupts([&] { return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }) !=
        0) {
      ThrowErrno(errno, site);
    }
    folder.unsettled.push_back(std::move(file));
  }
  folder.unstarted.clear();
  folder.unstarted_bytes = 0;
}

// Keeps the finished file for the wait for its data.
void Keep(OutputFolder& folder, FileHandle file, std::uint64_t written) {
  folder.unstarted.push_back(std::move(file));
  folder.unstarted_bytes += written;
  if (folder.unstarted.size() < kBurstFiles && folder.unstarted_bytes < kBurstBytes) return;
  StartWriteback(folder, kStartOutputWriteback);
  while (folder.unsettled.size() > kMostUnsettled) SettleOldest(folder, kSettleOutput);
}

}  // namespace

void WaitForOutputData(OutputFile& output, Site site) { WaitForData(output.File(), site); }

void FinishOutput(OutputFile& output, std::uint64_t written, const FileIdentity& input,
                  OutputFolder& folder, Site name_site, Site close_site) {
  if (!output.IsNamed()) NameUnnamed(output, input, name_site);
  if (!output.IsBesideTarget()) {
    // At its own name the file replaces nothing: its descriptor is kept for
    // the wait and closed, checked, after it. That saves a descriptor and a
    // close per file, most of all when extracting into an empty folder.
    Keep(folder, std::move(output.File()), written);
    return;
  }
  // A second descriptor keeps the file for the wait; the first is closed
  // here, checked, before the file is moved over an earlier one.
  const int fd = DescriptorOf(output.File());
  FileHandle kept =
      AdoptDescriptor(RetryingInterrupts([&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }));
  if (!kept.IsOpen()) ThrowErrno(errno, kKeepOutput);
  Close(output.File(), close_site);
  SwapInto(output.Guard(), output.Target(), name_site);
  Keep(folder, std::move(kept), written);
}

OutputFolder OpenOutputFolder(Site site) {
  OutputFolder folder;
  folder.handle = AdoptDescriptor(
      RetryingInterrupts([] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!folder.handle.IsOpen()) ThrowErrno(errno, site);
  return folder;
}

namespace {

// btrfs logs a folder's fsync without the data of the small files new in
// it (seen: entries empty after a power loss). There one commit of the
// file system's transaction puts all of the run on disk; it writes no
// data of other programs.
bool CommitBtrfs(int folder, Site site) {
  constexpr decltype(statfs::f_type) kBtrfsMagic = 0x9123683E;  // BTRFS_SUPER_MAGIC
  struct statfs status {};
  if (RetryingInterrupts([&] { return ::fstatfs(folder, &status); }) != 0) {
    ThrowErrno(errno, site);
  }
  if (status.f_type != kBtrfsMagic) return false;
  __u64 transaction = 0;
  for (const unsigned long request : {BTRFS_IOC_START_SYNC, BTRFS_IOC_WAIT_SYNC}) {
    if (RetryingInterrupts([&] { return ::ioctl(folder, request, &transaction); }) != 0) {
      ThrowErrno(errno, site);
    }
  }
  return true;
}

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

// Each output's own data is waited for; then the folder's fsync commits
// what the file system keeps of them all (ext4 commits its whole journal
// for a folder; FUSE servers such as ntfs-3g and exfat-fuse flush their
// device), after a commit another program's sync may have under way. The
// touch and the second fsync tell whether any commit failed, and on xfs
// put every earlier change of the log on disk with the folder's latest.
void MakeOutputsDurable(OutputFolder& folder, Site site) {
  StartWriteback(folder, site);
  while (!folder.unsettled.empty()) SettleOldest(folder, site);
  const int fd = DescriptorOf(folder.handle);
  const auto sync_folder = [&] {
    if (RetryingInterrupts([&] { return ::fsync(fd); }) != 0) ThrowErrno(errno, site);
  };
  if (!CommitBtrfs(fd, site)) sync_folder();
  TouchFolder(fd, site);
  sync_folder();
  Close(folder.handle, site);
}

}  // namespace vork
