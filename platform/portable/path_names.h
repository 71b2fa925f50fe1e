#pragma once
// The parts of a path, and the temporary name a new version of a file is
// written under beside it: one rule for every port and for the tests. Each
// port says which bytes separate a path's components on its system. Pure
// code, built on every system.

#include <cstdint>
#include <string>
#include <string_view>

namespace vork {

/// What separates a path's components: "/" on POSIX systems; "\\/" on
/// Windows, which takes both.
inline constexpr std::string_view kPosixSeparators = "/";
inline constexpr std::string_view kWindowsSeparators = "\\/";

/// The last component of `path`: all of it when it has no separator.
std::string_view BaseNameOf(std::string_view path, std::string_view separators);

/// What comes before the last component, its final separator included: ""
/// for a bare name.
std::string_view FolderPartOf(std::string_view path, std::string_view separators);

/// The folder holding `path`, as a path the system opens: its folder part,
/// or "." for a bare name.
std::string FolderOf(std::string_view path, std::string_view separators);

/// How often a name is tried again where another process took it between
/// two looks (a stale temporary file, a file made meanwhile) before the run
/// gives up with the system's own error: both ports, every name they try.
inline constexpr int kMaxNameAttempts = 16;

/// `.<name>.<process id>.tmp` beside `target`, or with "-<attempt>" before
/// ".tmp" from the second attempt on, where a stale file has the name.
/// Hidden where the system hides names with a leading dot, and telling
/// whose it is.
std::string TemporaryNameFor(std::string_view target, std::uint64_t process_id, int attempt,
                             std::string_view separators);

}  // namespace vork
