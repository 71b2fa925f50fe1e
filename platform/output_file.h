#pragma once
// The files extraction writes under fixed names. Each one is a new file of
// its own: whatever stood at the name before (a plain file, a name sharing
// its data with others, a link, a pipe, a device) is replaced, never opened
// for writing and never followed, and what it led to or shared data with
// stays as it was.
//
// Refused with "File access denied", with nothing written to that name:
// the input itself under that name (links followed: the one check that
// follows them), a directory, and a plain file the user may not write.
//
// The site a caller passes marks the call's own step (creating the file,
// giving it its name); the port's steps around it have codes of its own.

#include <string>

#include "platform/failure.h"
#include "platform/file.h"

namespace vork {

/// A file being written for a name.
struct OutputFile {
  FileHandle file;
  /// The name that shows this run's unfinished file, removed again on the
  /// failure path; none while the file shows under none. Once the file is
  /// named, it is `target`, until the caller commits it.
  PendingFile pending;
  std::string target;
};

/// Replaces what stands at `path` by a new empty file at once, for a file
/// that grows in view. A plain file that may be written but not removed
/// (another user's file in a shared folder) is emptied and written in
/// place instead. A replaced plain file's permissions are kept. `input` is
/// the file the run reads, which is never replaced.
FileHandle ReplaceWithEmptyFile(const std::string& path, const FileIdentity& input, Site site);

/// Starts the file for `path`. Where the system allows, the file shows
/// under no name until NameOutput, so nothing at `path` changes before its
/// data is complete, and a run killed meanwhile leaves nothing. Elsewhere
/// it is ReplaceWithEmptyFile, and the name is removed again on the
/// failure path.
OutputFile BeginOutput(const std::string& path, const FileIdentity& input, Site site);

/// Gives the complete file its name, replacing what stands there as
/// ReplaceWithEmptyFile does. The name is removed again on the failure path
/// until the caller commits `pending`.
void NameOutput(OutputFile& output, const FileIdentity& input, Site site);

}  // namespace vork
