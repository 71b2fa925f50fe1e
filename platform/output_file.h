#pragma once
// The files extraction writes under fixed names. Each one is a new file of
// its own: whatever stood at the name before (a plain file, a name sharing
// its data with others, a symbolic link, a FIFO, a socket, a device) is
// replaced, never opened for writing and never followed, and what it led
// to or shared data with stays as it was.
//
// Refused with "File access denied", with nothing written to that name:
// the input itself under that name (links followed: the one check that
// follows them), a directory, and a plain file the user may not write.

#include <string>

#include "platform/failure.h"
#include "platform/file.h"

namespace vork {

/// How this run gives its files their names; decided with its first file.
enum class Naming {
  kUndecided,
  kEmptyPath,    ///< Unnamed files, linked through their descriptor.
  kProcSelfFd,   ///< Unnamed files, linked through /proc/self/fd.
  kNamedAtOnce,  ///< Named from the start: no unnamed files here.
};

struct OutputSites {
  Site check;      ///< Examining what stands at the name.
  Site remove;     ///< Removing the old name.
  Site create;     ///< Creating the new file.
  Site set_mode;   ///< Giving it the permission bits of the plain file it replaces.
  Site link;       ///< Giving an unnamed file its name.
  Site overwrite;  ///< Writing over a plain file that may not be removed.
};

/// A file being written for a name.
struct OutputFile {
  FileHandle file;
  PendingFile named;  ///< The name; armed while it shows this run's unfinished file.
  Naming naming = Naming::kNamedAtOnce;  ///< Any other way: unnamed until NameOutput.
};

/// Replaces what stands at `path` by a new empty file at once, for a file
/// that grows in view. A plain file that may be written but not removed
/// (another user's file in a sticky folder) is emptied and written in
/// place instead. A replaced plain file's permission bits are kept.
FileHandle ReplaceWithEmptyFile(const std::string& path, const FileStatus& input,
                                const OutputSites& sites);

/// Starts the file for `path`. Where the file system allows, the file has
/// no name until NameOutput, so nothing at `path` changes before its data
/// is complete, and a run killed meanwhile leaves nothing. Elsewhere it is
/// ReplaceWithEmptyFile, and the name is removed again on the failure path.
OutputFile BeginOutput(const std::string& path, const FileStatus& input, Naming& naming,
                       const OutputSites& sites);

/// Gives the complete file its name, replacing what stands there as
/// ReplaceWithEmptyFile does. The name is removed again on the failure path
/// until the caller commits `named`.
void NameOutput(OutputFile& output, const FileStatus& input, const OutputSites& sites);

}  // namespace vork
