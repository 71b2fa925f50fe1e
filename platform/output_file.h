#pragma once
// The files extraction writes under fixed names. Each one is a new file of
// its own: whatever stood at the name before (a plain file, a name sharing
// its data with others, a link, a pipe, a device) is replaced, never opened
// for writing and never followed, and what it led to or shared data with
// stays as it was. A file that stood at the name is replaced in one step,
// once the new one is complete: a run that fails or is interrupted at any
// point leaves the old file there as it was, or the complete new one.
//
// Refused with "File access denied", with nothing written to that name:
// the input itself under that name (links followed: the one check that
// follows them), a directory, a plain file the user may not write, and a
// file the user may write but not replace (another user's, in a sticky
// folder such as /tmp).
//
// The site a caller passes marks the call's own step (creating the file,
// giving it its name, closing it); the port's steps around it have codes
// of its own.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/guarded_file.h"

namespace vork {

/// A file being written for a name: unnamed, under that name, or under a
/// temporary name beside it until FinishOutput.
using OutputFile = GuardedFile;

/// Starts a file that grows in view where `path` is free: it takes the
/// name at once and keeps it whatever happens, so that it always shows
/// what was written to it. Where something stands at `path`, that is
/// checked as FinishOutput would (so that a file that may not be replaced
/// fails here, before any work), and the new file is started out of sight
/// as BeginOutput does: what stood there stays until FinishOutput.
OutputFile BeginGrowingOutput(const std::string& path, const FileIdentity& input, Site site);

/// Starts the file for `path`, out of sight where something stands there:
/// where the system allows, under no name; elsewhere under `path` where
/// that is free, or a temporary name beside it.
OutputFile BeginOutput(const std::string& path, const FileIdentity& input, Site site);

/// The folder a run writes its files in, and the files finished there
/// whose data may not be on disk yet, oldest first, each held by a
/// descriptor that hears of any write error of its data: those whose
/// writeback is under way, and the latest few whose writeback is still to
/// start, with the bytes written to these (POSIX; Windows keeps nothing
/// here).
struct OutputFolder {
  FileHandle handle;
  std::deque<FileHandle> unsettled;
  std::vector<FileHandle> unstarted;
  std::uint64_t unstarted_bytes = 0;
};

/// The current folder, opened before the run's first output.
OutputFolder OpenOutputFolder(Site site);

/// Gives the complete file its name and closes it. Where the name was
/// free, the file takes it and is removed again on the failure path until
/// the caller commits it. Where a file stood there, the new one gets
/// that file's permissions, is closed (where the system moves files by
/// name) and only then moved over it in one step; from then on it stays.
/// POSIX systems keep the file in `folder` for MakeOutputsDurable and
/// start writing its data to disk without waiting, in bursts of several
/// small files or at once for `written` bytes of a large one; past a few
/// files under way, the oldest is waited for. A file that took a free
/// name is closed only then, once its data is on the disk, and a failed
/// close is reported there.
void FinishOutput(OutputFile& output, std::uint64_t written, const FileIdentity& input,
                  OutputFolder& folder, Site name_site, Site close_site);

/// Waits until the data written to `output` is on the disk (POSIX), so
/// that once it takes its name no power loss can show it unfinished there;
/// on Windows, which promises nothing across a power loss, nothing.
void WaitForOutputData(OutputFile& output, Site site);

/// Puts the files the run wrote in `folder`, and their names, on disk, so
/// that they survive a power loss from then on, and reports any write
/// error of theirs. POSIX systems wait for each file's own data, not for
/// what other programs left unwritten, then sync the folder; on Windows
/// nothing is done (flushing every file would cost about three times the
/// extraction there).
void MakeOutputsDurable(OutputFolder& folder, Site site);

}  // namespace vork
