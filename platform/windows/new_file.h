#pragma once
// Inside the Windows port only: new files, and moving them over what
// stands at their names. A file the run must not leave behind is marked
// for deletion on close at once, so that a killed run leaves nothing; the
// mark is cleared only once the file is complete.

#include <windows.h>

#include <string>

#include "platform/failure.h"
#include "platform/file.h"

namespace vork {

/// What a new version takes over from the file it replaces: the hidden
/// and system attributes, as permission bits are kept elsewhere.
inline constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

/// Refuses, with "File access denied", what may not be replaced at `path`:
/// a directory, a device, a file with the read-only attribute, and `input`.
/// A file another program holds is not refused here: only the move can
/// tell whether the system lets it be replaced. Returns the attributes
/// among kKeptAttributes of what stands there, 0 where nothing does.
DWORD ExamineTarget(const std::string& path, const FileIdentity* input);

/// A new empty file at `path` where nothing stands there yet; a handle
/// that is not open where something does. With `guard`, the file is marked
/// for deletion on close and `guard` armed with its name.
FileHandle CreateIfFree(const std::string& path, PendingFile* guard, Site site);

/// A new empty file beside `target`, marked for deletion on close; its
/// temporary name goes to `temp`, armed.
FileHandle CreateOutOfSight(const std::string& target, PendingFile& temp, Site site);

/// Clears the file's mark for deletion on close: it is complete.
void KeepFile(const FileHandle& file);

enum class Flush { kNo, kBeforeMove };

/// Gives the complete file the `kept_attributes` of the file it replaces,
/// puts its data on disk where asked, clears its mark, and moves it over
/// `target`. A move the system refuses while another program holds the
/// target fails with error 32 (a sharing violation), any other with its
/// own error, at `site`. The file stays open.
void MoveIntoPlace(const FileHandle& file, const std::string& target, DWORD kept_attributes,
                   Flush flush, Site site);

}  // namespace vork
