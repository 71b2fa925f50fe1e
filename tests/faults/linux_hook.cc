// A test-only LD_PRELOAD library: makes the Nth call of one chosen function
// fail with a chosen errno, and counts the calls of every function it wraps.
//
//   VORK_FAULT_FUNCTION    the function family to fail (open, read, write, ...)
//   VORK_FAULT_CALL        which call of it fails, counted from 1
//   VORK_FAULT_ERRNO       the error number it fails with
//   VORK_FAULT_SHORT_CALL  a call of the same family that moves fewer bytes
//                          than asked (half, at least one): a short transfer
//   VORK_FAULT_NO_TMPFILE  if set, every open of an unnamed file (O_TMPFILE)
//                          fails with EOPNOTSUPP, as on file systems without
//                          them; not counted as a fault
//   VORK_FAULT_NO_EXCHANGE if set, every exchange of two names (renameat2
//                          with RENAME_EXCHANGE) fails with EINVAL, as on
//                          file systems without it; not counted as a fault
//   VORK_FAULT_LINK_BY     "proc": a link of a descriptor itself (linkat with
//                          AT_EMPTY_PATH) fails with ENOENT, as before Linux
//                          6.10 without CAP_DAC_READ_SEARCH; "nothing": so
//                          does a link through /proc/self/fd, as without /proc
//   VORK_FAULT_PAUSE_CALL  the process stops itself (SIGSTOP) before this
//                          call of any family, counted from 1 over all of
//                          them, so that a driver can act on the system
//                          between two calls (and then send SIGCONT)
//   VORK_FAULT_SIZE_AT_PRINT  a file whose size is taken before each write
//                          to standard output and reported as "print
//                          <size>": how much another process had logged
//                          there by the time the user saw each line
//   VORK_FAULT_REPORT      a file that receives, at exit, a line per family
//                          "name count", "faulted <path>" for the call that
//                          failed, naming the file it concerned, and a line
//                          "step <call> <file>" for each call that moves a
//                          file towards the disk or under a name, in order.
//
// An injected failure does nothing, except close, which releases the
// descriptor and then reports the error, as Linux does. Files are named as
// opened; "<unnamed in D>" is an unnamed file in folder D, "<folder D>" an
// open folder.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

enum Family {
  kOpen,
  kRead,
  kPread,
  kWrite,
  kPwrite,
  kCopyFileRange,
  kSendfile,
  kLseek,
  kStat,
  kFstat,
  kLstat,
  kFstatat,
  kFsync,
  kFdatasync,
  kSyncfs,
  kSyncFileRange,
  kFchmod,
  kFtruncate,
  kRename,
  kClose,
  kUnlink,
  kLink,
  kAccess,
  kReadlink,
  kFamilies
};

const char* const kNames[kFamilies] = {"open",     "read",
                                       "pread",    "write",
                                       "pwrite",   "copy_file_range",
                                       "sendfile", "lseek",
                                       "stat",     "fstat",
                                       "lstat",    "fstatat",
                                       "fsync",    "fdatasync",
                                       "syncfs",   "sync_file_range",
                                       "fchmod",   "ftruncate",
                                       "rename",   "close",
                                       "unlink",   "link",
                                       "access",   "readlink"};

long g_calls[kFamilies];
int g_fault_family = -1;
long g_fault_call = 0;
long g_short_call = 0;
int g_fault_errno = 0;
bool g_no_tmpfile = false;
bool g_no_exchange = false;
bool g_no_empty_path_link = false;
bool g_no_proc_link = false;
long g_all_calls = 0;
long g_pause_call = 0;
const char* g_size_at_print = nullptr;
constexpr int kMaxPrints = 64;
long g_print_sizes[kMaxPrints];
int g_print_count = 0;
bool g_faulted = false;
char g_faulted_path[4096];

// The calls that move data to the disk or files under names, in order.
constexpr int kMaxSteps = 256;
char g_steps[kMaxSteps][300];
int g_step_count = 0;

// Which file each descriptor opened through here names.
constexpr int kMaxTracked = 1024;
char g_fd_paths[kMaxTracked][256];

void Remember(int fd, const char* path, int flags) {
  if (fd < 0 || fd >= kMaxTracked) return;
  const char* before = "";
  const char* after = "";
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    before = "<unnamed in ";
    after = ">";
  } else if (flags & O_DIRECTORY) {
    before = "<folder ";
    after = ">";
  }
  snprintf(g_fd_paths[fd], sizeof g_fd_paths[fd], "%s%s%s", before, path, after);
}

const char* PathOf(int fd) {
  if (fd == 1) return "<stdout>";
  return fd >= 0 && fd < kMaxTracked && g_fd_paths[fd][0] ? g_fd_paths[fd] : "<unknown>";
}

__attribute__((constructor)) void Configure() {
  g_no_tmpfile = getenv("VORK_FAULT_NO_TMPFILE") != nullptr;
  g_no_exchange = getenv("VORK_FAULT_NO_EXCHANGE") != nullptr;
  g_pause_call = atol(getenv("VORK_FAULT_PAUSE_CALL") ? getenv("VORK_FAULT_PAUSE_CALL") : "0");
  g_size_at_print = getenv("VORK_FAULT_SIZE_AT_PRINT");
  if (const char* link_by = getenv("VORK_FAULT_LINK_BY")) {
    g_no_empty_path_link = strcmp(link_by, "proc") == 0 || strcmp(link_by, "nothing") == 0;
    g_no_proc_link = strcmp(link_by, "nothing") == 0;
  }
  const char* family = getenv("VORK_FAULT_FUNCTION");
  if (family == nullptr) return;
  for (int i = 0; i < kFamilies; ++i) {
    if (strcmp(family, kNames[i]) == 0) g_fault_family = i;
  }
  g_fault_call = atol(getenv("VORK_FAULT_CALL") ? getenv("VORK_FAULT_CALL") : "0");
  g_short_call = atol(getenv("VORK_FAULT_SHORT_CALL") ? getenv("VORK_FAULT_SHORT_CALL") : "0");
  g_fault_errno = atoi(getenv("VORK_FAULT_ERRNO") ? getenv("VORK_FAULT_ERRNO") : "0");
}

__attribute__((destructor)) void Report() {
  const char* path = getenv("VORK_FAULT_REPORT");
  if (path == nullptr) return;
  long calls[kFamilies];  // Before fopen adds calls of its own.
  memcpy(calls, g_calls, sizeof calls);
  g_fault_family = -1;
  FILE* out = fopen(path, "w");
  if (out == nullptr) return;
  for (int i = 0; i < kFamilies; ++i) fprintf(out, "%s %ld\n", kNames[i], calls[i]);
  if (g_faulted) fprintf(out, "faulted %s\n", g_faulted_path);
  for (int i = 0; i < g_step_count; ++i) fprintf(out, "step %s\n", g_steps[i]);
  for (int i = 0; i < g_print_count; ++i) fprintf(out, "print %ld\n", g_print_sizes[i]);
  fclose(out);
}

void Step(const char* call, const char* path) {
  if (g_step_count < kMaxSteps) {
    snprintf(g_steps[g_step_count++], sizeof g_steps[0], "%s %s", call, path);
  }
}

// Counts the call; true when this is the one to fail, with errno set.
bool Inject(Family family, const char* path) {
  if (++g_all_calls == g_pause_call) raise(SIGSTOP);
  const long call = ++g_calls[family];
  if (family != g_fault_family || call != g_fault_call) return false;
  g_faulted = true;
  snprintf(g_faulted_path, sizeof g_faulted_path, "%s", path ? path : "<none>");
  errno = g_fault_errno;
  return true;
}

// The size to pass on: half of it (at least one byte) for the short call.
size_t Shortened(Family family, size_t size) {
  if (family != g_fault_family || g_calls[family] != g_short_call || size < 2) return size;
  return size / 2;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int OpenCommon(const char* real, int dirfd, const char* path, int flags, mode_t mode) {
  if (g_no_tmpfile && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (Inject(kOpen, path)) return -1;
  int fd;
  if (dirfd == AT_FDCWD && strncmp(real, "openat", 6) != 0) {
    fd = Next<int (*)(const char*, int, ...)>(real)(path, flags, mode);
  } else {
    fd = Next<int (*)(int, const char*, int, ...)>(real)(dirfd, path, flags, mode);
  }
  Remember(fd, path, flags);
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("open", AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("open64", AT_FDCWD, path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("openat", dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("openat64", dirfd, path, flags, mode);
}
int __open_2(const char* path, int flags) { return OpenCommon("open", AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) {
  return OpenCommon("open64", AT_FDCWD, path, flags, 0);
}
int __openat_2(int dirfd, const char* path, int flags) {
  return OpenCommon("openat", dirfd, path, flags, 0);
}
int __openat64_2(int dirfd, const char* path, int flags) {
  return OpenCommon("openat64", dirfd, path, flags, 0);
}

ssize_t read(int fd, void* data, size_t size) {
  if (Inject(kRead, PathOf(fd))) return -1;
  return Next<ssize_t (*)(int, void*, size_t)>("read")(fd, data, Shortened(kRead, size));
}
ssize_t __read_chk(int fd, void* data, size_t size, size_t) { return read(fd, data, size); }
ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  if (Inject(kPread, PathOf(fd))) return -1;
  return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, data, size, offset);
}
ssize_t pread64(int fd, void* data, size_t size, off_t offset) {
  return pread(fd, data, size, offset);
}
ssize_t write(int fd, const void* data, size_t size) {
  if (Inject(kWrite, PathOf(fd))) return -1;
  // Taken after a pause before this call, just before the line shows.
  if (g_size_at_print != nullptr && fd == 1 && g_print_count < kMaxPrints) {
    struct stat status {};  // Straight to the kernel: neither counted nor failed.
    const long got = syscall(SYS_newfstatat, AT_FDCWD, g_size_at_print, &status, 0);
    g_print_sizes[g_print_count++] = got == 0 ? status.st_size : -1;
  }
  const ssize_t result =
      Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, Shortened(kWrite, size));
  // What the user sees, in order with what reaches the disk.
  if (result > 0 && fd == 1) Step("write", "<stdout>");
  return result;
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  if (Inject(kPwrite, PathOf(fd))) return -1;
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, size, offset);
}
ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  return pwrite(fd, data, size, offset);
}
ssize_t copy_file_range(int in, loff_t* in_offset, int out, loff_t* out_offset, size_t size,
                        unsigned flags) {
  if (Inject(kCopyFileRange, PathOf(out))) return -1;
  return Next<ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned)>("copy_file_range")(
      in, in_offset, out, out_offset, Shortened(kCopyFileRange, size), flags);
}
ssize_t sendfile(int out, int in, off_t* offset, size_t size) {
  if (Inject(kSendfile, PathOf(out))) return -1;
  return Next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile")(out, in, offset,
                                                                 Shortened(kSendfile, size));
}
ssize_t sendfile64(int out, int in, off_t* offset, size_t size) {
  return sendfile(out, in, offset, size);
}
off_t lseek(int fd, off_t offset, int whence) {
  if (Inject(kLseek, PathOf(fd))) return -1;
  return Next<off_t (*)(int, off_t, int)>("lseek")(fd, offset, whence);
}
off_t lseek64(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }

int stat(const char* path, struct stat* status) {
  if (Inject(kStat, path)) return -1;
  return Next<int (*)(const char*, struct stat*)>("stat")(path, status);
}
int stat64(const char* path, struct stat64* status) {
  if (Inject(kStat, path)) return -1;
  return Next<int (*)(const char*, struct stat64*)>("stat64")(path, status);
}
int fstat(int fd, struct stat* status) {
  if (Inject(kFstat, PathOf(fd))) return -1;
  return Next<int (*)(int, struct stat*)>("fstat")(fd, status);
}
int fstat64(int fd, struct stat64* status) {
  if (Inject(kFstat, PathOf(fd))) return -1;
  return Next<int (*)(int, struct stat64*)>("fstat64")(fd, status);
}
int lstat(const char* path, struct stat* status) {
  if (Inject(kLstat, path)) return -1;
  return Next<int (*)(const char*, struct stat*)>("lstat")(path, status);
}
int lstat64(const char* path, struct stat64* status) {
  if (Inject(kLstat, path)) return -1;
  return Next<int (*)(const char*, struct stat64*)>("lstat64")(path, status);
}
int fstatat(int dirfd, const char* path, struct stat* status, int flags) {
  if (Inject(kFstatat, path)) return -1;
  return Next<int (*)(int, const char*, struct stat*, int)>("fstatat")(dirfd, path, status, flags);
}
int fstatat64(int dirfd, const char* path, struct stat64* status, int flags) {
  if (Inject(kFstatat, path)) return -1;
  return Next<int (*)(int, const char*, struct stat64*, int)>("fstatat64")(dirfd, path, status,
                                                                           flags);
}

int fsync(int fd) {
  if (Inject(kFsync, PathOf(fd))) return -1;
  const int result = Next<int (*)(int)>("fsync")(fd);
  if (result == 0) Step("fsync", PathOf(fd));
  return result;
}
int fdatasync(int fd) {
  if (Inject(kFdatasync, PathOf(fd))) return -1;
  const int result = Next<int (*)(int)>("fdatasync")(fd);
  if (result == 0) Step("fdatasync", PathOf(fd));
  return result;
}
int syncfs(int fd) {
  if (Inject(kSyncfs, PathOf(fd))) return -1;
  const int result = Next<int (*)(int)>("syncfs")(fd);
  if (result == 0) Step("syncfs", PathOf(fd));
  return result;
}
int sync_file_range(int fd, off64_t offset, off64_t size, unsigned flags) {
  if (Inject(kSyncFileRange, PathOf(fd))) return -1;
  const int result =
      Next<int (*)(int, off64_t, off64_t, unsigned)>("sync_file_range")(fd, offset, size, flags);
  // A wait for a file's data: the data is on the disk from here on.
  if (result == 0 && (flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0) Step("waited", "<data>");
  return result;
}
int fchmod(int fd, mode_t mode) {
  if (Inject(kFchmod, PathOf(fd))) return -1;
  return Next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}
int ftruncate(int fd, off_t size) {
  if (Inject(kFtruncate, PathOf(fd))) return -1;
  return Next<int (*)(int, off_t)>("ftruncate")(fd, size);
}
int ftruncate64(int fd, off_t size) { return ftruncate(fd, size); }
int rename(const char* from, const char* to) {
  if (Inject(kRename, to)) return -1;
  const int result = Next<int (*)(const char*, const char*)>("rename")(from, to);
  if (result == 0) Step("rename", to);
  return result;
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (Inject(kRename, to)) return -1;
  const int result =
      Next<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
  if (result == 0) Step("rename", to);
  return result;
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (g_no_exchange && (flags & RENAME_EXCHANGE) != 0) {
    errno = EINVAL;
    return -1;
  }
  if (Inject(kRename, to)) return -1;
  const int result = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      from_dir, from, to_dir, to, flags);
  if (result == 0) Step("rename", to);
  return result;
}
int unlink(const char* path) {
  if (Inject(kUnlink, path)) return -1;
  return Next<int (*)(const char*)>("unlink")(path);
}
int unlinkat(int dirfd, const char* path, int flags) {
  if (Inject(kUnlink, path)) return -1;
  return Next<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}
int link(const char* from, const char* to) {
  if (Inject(kLink, to)) return -1;
  const int result = Next<int (*)(const char*, const char*)>("link")(from, to);
  if (result == 0) Step("link", to);
  return result;
}
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (Inject(kLink, to)) return -1;
  if ((g_no_empty_path_link && (flags & AT_EMPTY_PATH)) ||
      (g_no_proc_link && strncmp(from, "/proc/", 6) == 0)) {
    errno = ENOENT;
    return -1;
  }
  const int result = Next<int (*)(int, const char*, int, const char*, int)>("linkat")(
      from_dir, from, to_dir, to, flags);
  if (result == 0) Step("link", to);
  return result;
}
int access(const char* path, int mode) {
  if (Inject(kAccess, path)) return -1;
  return Next<int (*)(const char*, int)>("access")(path, mode);
}
int faccessat(int dirfd, const char* path, int mode, int flags) {
  if (Inject(kAccess, path)) return -1;
  return Next<int (*)(int, const char*, int, int)>("faccessat")(dirfd, path, mode, flags);
}

ssize_t readlink(const char* path, char* target, size_t size) {
  if (Inject(kReadlink, path)) return -1;
  return Next<ssize_t (*)(const char*, char*, size_t)>("readlink")(path, target, size);
}

int close(int fd) {
  const bool fail = Inject(kClose, PathOf(fd));
  const int saved = errno;
  const int result = Next<int (*)(int)>("close")(fd);
  if (fd >= 0 && fd < kMaxTracked) g_fd_paths[fd][0] = '\0';
  if (fail) {
    errno = saved;  // Released, and yet reported as failed.
    return -1;
  }
  return result;
}

}  // extern "C"
