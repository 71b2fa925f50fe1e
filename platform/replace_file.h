#pragma once
// Replacing a file so that a crash, a power loss, a failure or a kill leaves
// either the old version or the complete new one, never a mix: the new
// version is written beside the old, made durable, and renamed over it.
// Where the file system allows, it is written unnamed and linked to its
// temporary name only once complete and on disk, so that a killed run
// leaves nothing behind.

#include <string>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/output_file.h"

namespace vork {

struct Replacement {
  std::string target;  ///< The file replaced: the path, or the file its links lead to.
  unsigned mode = 0;   ///< Permission bits the new version gets.
  PendingFile temp;    ///< The temporary name, empty while the new version has none.
  FileHandle file;     ///< The new version, open for writing.
  Naming naming = Naming::kNamedAtOnce;
};

struct BeginSites {
  Site resolve;  ///< Following the links of the path.
  Site check;    ///< Opening an existing target for writing, to see that it may be replaced.
  Site create;   ///< Creating the new version.
};

struct CommitSites {
  Site set_mode;
  Site sync;
  Site link;  ///< Linking an unnamed new version to its temporary name.
  Site close;
  Site rename;
  Site sync_directory;
};

/// Starts replacing `path`. A symbolic link stays and the file it leads to
/// is replaced (created, where the link dangles). An existing target that
/// may not be written, or is not a regular file, fails here, untouched. The
/// temporary name is `.<name>.<pid>.tmp` beside the target, for a new file
/// of mode 0600; a stale one of that name is left alone and another name
/// used.
Replacement BeginReplacement(const std::string& path, const BeginSites& sites);

/// Gives the new version the old one's permission bits (or 0666 less the
/// umask), puts its data on disk, links it to its temporary name where it
/// has none, closes it and renames it over the target, then makes the
/// rename durable. A failure before the rename leaves the
/// target as it was and removes the temporary file; a failure after it (of
/// the directory sync) leaves the complete new version in place.
void CommitReplacement(Replacement& replacement, const CommitSites& sites);

}  // namespace vork
