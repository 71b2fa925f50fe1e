#pragma once
// Files: every open, read, write and close the tool makes. Each call is
// checked where it returns and a failure is thrown as EInOutError carrying
// the caller's site. A call the system interrupts is made again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/failure.h"

namespace vork {

/// What the port knows an open file by; only the port looks inside.
enum class NativeHandle : std::intptr_t { kNone = -1 };

/// An open file. The destructor closes it without a check, as a safety net
/// on the failure path; the success path calls Close().
struct FileHandle {
  NativeHandle native = NativeHandle::kNone;

  FileHandle() = default;
  explicit FileHandle(NativeHandle handle) : native(handle) {}
  FileHandle(FileHandle&& other) noexcept : native(other.native) {
    other.native = NativeHandle::kNone;
  }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  bool IsOpen() const { return native != NativeHandle::kNone; }
};

/// Removes a file on the failure path; never throws, never checks.
void RemoveFileQuietly(const std::string& path) noexcept;

/// A name that shows a file this run is writing, removed again unless the
/// run commits it. Its states: no name (nothing to remove); armed, with the
/// name of a file that is this run's and is removed when the guard goes out
/// of scope; committed (the file stays). Arm it only once the file at the
/// name is this run's, so that a file the run never touched is never
/// removed.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(PendingFile&& other) noexcept
      : name_(std::move(other.name_)), state_(std::exchange(other.state_, State::kNoName)) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (state_ == State::kArmed) RemoveFileQuietly(name_);
  }

  /// The file now showing at `name` is this run's: removed unless
  /// committed. Arming again moves the guard to the file's new name.
  void Arm(std::string name) {
    name_ = std::move(name);
    state_ = State::kArmed;
  }
  /// The file is complete where it shows: it stays.
  void Commit() { state_ = State::kCommitted; }

  /// Whether the file shows under Name(), removed there or committed.
  bool HasName() const { return state_ != State::kNoName; }
  /// The name the file shows under, "" while it has none.
  const std::string& Name() const { return name_; }

 private:
  enum class State { kNoName, kArmed, kCommitted };
  std::string name_;
  State state_ = State::kNoName;
};

/// The size of `path` if it names an existing plain file, after following
/// links. A directory, a device, a pipe, a name with a byte 0 in it, and a
/// failure of the check itself all count as missing.
std::optional<std::uint64_t> RegularFileSize(std::string_view path);

inline bool IsExistingFile(std::string_view path) { return RegularFileSize(path).has_value(); }

/// What other programs may do with a file while the run reads it, on
/// systems that enforce it (POSIX systems do not).
enum class OthersMay {
  kReadAndWrite,  ///< Inputs the run only copies from.
  kOnlyRead,      ///< The manifest, whose lines must not change under the run.
};

/// Opens an existing file for reading only.
FileHandle OpenForReading(const std::string& path, OthersMay others, Site site);

/// What tells one file from every other on the system. The port fills the
/// words from what its system identifies a file by (a device and an inode
/// number, a volume serial and a file index), so that equal words mean the
/// same file; only SameFile looks inside.
struct FileIdentity {
  std::uint64_t opaque[2] = {};

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// True when `a` and `b` were taken from the same file.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) { return a == b; }

/// What an open file is, and its size.
struct FileStatus {
  std::uint64_t size = 0;
  FileIdentity identity;
};

FileStatus StatusOf(const FileHandle& file, Site site);

/// Reads until `size` bytes have come or the file ends; returns the count.
std::size_t ReadUpTo(const FileHandle& file, std::byte* data, std::size_t size, Site site);

/// Writes all `size` bytes, continuing short writes. A write that moves
/// nothing is reported as "Disk full".
void WriteAll(const FileHandle& file, const std::byte* data, std::size_t size, Site site);
void WriteAll(const FileHandle& file, const std::string& text, Site site);

/// What a copy inside the kernel did.
struct KernelCopy {
  std::uint64_t copied = 0;  ///< Bytes copied, and the positions moved on by as much.
  bool refused = false;      ///< The kernel cannot copy between these two files.
};

/// Copies up to `size` bytes from the current position of `in` to that of
/// `out` inside the kernel, without passing them through user memory. Stops
/// short where `in` ends, or where the system cannot copy between these two
/// files (another file system, an old kernel, a special file, a system
/// without such a copy): the caller then copies the rest through its
/// buffer, from where this stopped.
KernelCopy CopyInKernel(const FileHandle& in, const FileHandle& out, std::uint64_t size, Site site);

/// Closes the file and reports a failed close like a failed write.
void Close(FileHandle& file, Site site);

}  // namespace vork
