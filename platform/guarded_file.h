#pragma once
// A new file a run writes for a name: its handle, the name it shows under
// meanwhile, and the guard that removes that name again, on the failure
// path, unless the file was committed.

#include <string>
#include <utility>

#include "platform/file.h"

namespace vork {

class GuardedFile {
 public:
  explicit GuardedFile(std::string target) : target_(std::move(target)) {}
  GuardedFile(GuardedFile&& other) noexcept = default;
  GuardedFile& operator=(GuardedFile&&) = delete;
  GuardedFile(const GuardedFile&) = delete;
  GuardedFile& operator=(const GuardedFile&) = delete;
  /// Closes the file before the guard removes its name, whatever order the
  /// members stand in: Windows removes no name whose file is still open.
  ~GuardedFile() { file_ = FileHandle(); }

  /// The name the file is written for.
  const std::string& Target() const { return target_; }
  /// The file, open for writing until the port closes it.
  FileHandle& File() { return file_; }

  /// Whether the file shows under a name yet: its target, or a temporary
  /// name beside it.
  bool IsNamed() const { return guard_.HasName(); }
  /// Whether it shows under a temporary name beside its target, to be
  /// moved over what stands there.
  bool IsBesideTarget() const { return IsNamed() && guard_.Name() != target_; }

  /// The file is complete where it shows: it stays.
  void Commit() { guard_.Commit(); }

  /// For the ports: the guard they arm as the file takes a name.
  PendingFile& Guard() { return guard_; }

 private:
  std::string target_;
  FileHandle file_;
  PendingFile guard_;
};

}  // namespace vork
