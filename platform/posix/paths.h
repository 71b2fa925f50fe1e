#pragma once
// Inside the POSIX port only: the parts of a path.

#include <string>

namespace vork {

/// The folder part of `path`: "." for a bare name, "/" for a name in the root.
inline std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace vork
