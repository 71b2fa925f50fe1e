#pragma once
// Inside the Windows port only: new files kept out of sight until complete.
// Each is made under a temporary name beside its target and marked for
// deletion on close, so that a killed run leaves nothing; the mark is
// cleared only just before the file is moved over its target.

#include <string>

#include "platform/failure.h"
#include "platform/file.h"

namespace vork {

/// Refuses, with "File access denied", what may not be replaced at `path`:
/// a directory, a device, a file with the read-only attribute, and `input`.
/// An existing file is opened for writing, without truncation, so that a
/// file another program holds open fails with its sharing error.
void CheckReplaceable(const std::string& path, const FileIdentity* input);

/// A new empty file beside `target`, marked for deletion on close; its
/// temporary name goes to `temp`, armed.
FileHandle CreateOutOfSight(const std::string& target, PendingFile& temp, Site site);

/// Puts the complete file's data on disk, clears its mark, and moves it
/// over `target`; the move's failure is reported at `site`. The file stays
/// open.
void MoveIntoPlace(const FileHandle& file, const std::string& target, Site site);

}  // namespace vork
