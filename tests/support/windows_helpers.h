// Where the Windows cases find their helper programs, and how a Windows
// program under Wine names a Linux file.

#ifndef VORK_TESTS_SUPPORT_WINDOWS_HELPERS_H_
#define VORK_TESTS_SUPPORT_WINDOWS_HELPERS_H_

#include <filesystem>
#include <string>

#include "tests/support/run_vork.h"

namespace vork::testing {

/// A helper built beside vork.exe: "vork_<name>.exe", or `file` as named.
inline std::string WindowsHelper(const std::string& file) {
  return (std::filesystem::path(TargetUnderTest().binary).parent_path() / file).string();
}

/// The path as a Windows program names a Linux file under Wine.
inline std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

}  // namespace vork::testing

#endif  // VORK_TESTS_SUPPORT_WINDOWS_HELPERS_H_
