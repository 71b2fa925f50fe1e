#pragma once
// Replacing a file so that a crash, a power loss, a failure or a kill leaves
// either the old version or the complete new one, never a mix: the new
// version is written beside the old, made durable, and moved over it. Where
// the system allows, it shows under no name until complete and on disk, so
// that a killed run leaves nothing behind.
//
// The site a caller passes marks the call's own step (creating the new
// version, moving it into place); the port's steps around it have codes
// of its own.

#include <cstdint>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/guarded_file.h"

namespace vork {

/// A new version being written for a file.
class Replacement {
 public:
  /// `target`: the path, or the file its links lead to. `kept_attributes`:
  /// what the new version takes over from the old one (its permission
  /// bits, or its hidden and system attributes), in the port's own terms.
  Replacement(std::string target, std::uint32_t kept_attributes)
      : version_(std::move(target)), kept_attributes_(kept_attributes) {}

  /// The new version, open for writing.
  FileHandle& File() { return version_.File(); }
  /// For the ports: the new version with its name and guard.
  GuardedFile& NewVersion() { return version_; }
  std::uint32_t KeptAttributes() const { return kept_attributes_; }

 private:
  GuardedFile version_;
  std::uint32_t kept_attributes_;
};

/// Starts replacing `path`. A symbolic link there: on POSIX systems the
/// link stays and the file it leads to is replaced (created, where the
/// link leads nowhere); on Windows the link itself is replaced, as a move
/// by handle does, and what it led to stays. An existing target that may
/// not be written or replaced, or is not a plain file, fails here,
/// untouched.
/// A temporary name is chosen beside the target; a stale file of that name
/// is left alone and another name used.
Replacement BeginReplacement(const std::string& path, Site site);

/// Gives the new version the old one's permissions (or the defaults for a
/// new file), puts its data on disk, closes it and moves it over the
/// target, then makes the move durable. A failure before the move leaves
/// the target as it was and removes the new version; a failure after it
/// leaves the complete new version in place.
void CommitReplacement(Replacement& replacement, Site site);

}  // namespace vork
