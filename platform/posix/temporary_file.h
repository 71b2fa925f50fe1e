#pragma once
// Inside the POSIX port only: a new version of a file written beside it
// under a temporary name and moved over it in one step once complete, so
// that the name shows the old file or the complete new one, never neither.

#include <string>

#include "platform/failure.h"
#include "platform/file.h"

struct stat;

namespace vork {

/// Refuses, with "File access denied", a file the run may not replace
/// although it may write it: another user's, in a sticky folder such as
/// /tmp. A copy into it in place could not be undone. `existing` is what
/// lstat found at `path`.
void CheckMayBeReplaced(const std::string& path, const struct stat& existing, Site site);

/// A new file beside `target` under a temporary name, open for writing,
/// with `mode` less the umask; `temp` armed with its name.
FileHandle CreateBeside(const std::string& target, unsigned mode, PendingFile& temp, Site site);

/// Gives the unnamed `file` a temporary name beside `target`; `temp` armed
/// with it.
void LinkBeside(const FileHandle& file, const std::string& target, PendingFile& temp, Site site);

/// Moves the file `temp` names over `target` in one step and commits
/// `temp`: from then on the new version stands at `target`, whatever fails
/// later.
void MoveOver(PendingFile& temp, const std::string& target, Site site);

/// The same for a file that is not made durable first: the two names are
/// exchanged in one step, then the old file's name removed. ext4 and btrfs
/// write a file's data out at once when it is renamed over another, as a
/// guard for programs that never sync; an exchange costs no such write.
/// Where the system cannot exchange names, the file is moved over.
void SwapInto(PendingFile& temp, const std::string& target, Site site);

}  // namespace vork
