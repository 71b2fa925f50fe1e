#pragma once
// Inside the POSIX port only: files written without a name and given one
// only once their data is complete, so that no name ever shows a partial
// file, not even after SIGKILL. Linux calls them O_TMPFILE files.

#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/file.h"

namespace vork {

/// An unnamed file in `directory`, open for reading and writing, or nothing
/// where this process names its files at once: the file system refuses
/// unnamed files, or the process cannot link them. How the process links
/// them is decided with its first unnamed file.
std::optional<FileHandle> OpenUnnamed(const std::string& directory, Site site);

/// Gives the unnamed `file` the name `path`; false, with errno set, where
/// that fails (EEXIST where the name is taken).
bool LinkUnnamed(const FileHandle& file, const std::string& path);

}  // namespace vork
