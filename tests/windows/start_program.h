#pragma once
// Starting a program from the Windows test helpers, as a user's shell
// would: this process's standard handles, a command line of our choosing.

#include <windows.h>

#include <string>

namespace vork::testing {

/// Starts `program` with `command_line` through CreateProcessA, handing it
/// this process's standard handles; `flags` as CreateProcessA takes them.
/// On a loaded machine Wine's process start fails now and then with
/// ERROR_INTERNAL_ERROR: a failure of the harness, not of the program under
/// test, so it is tried again, five times at most. False, with the error
/// for GetLastError, where the program cannot be started.
inline bool StartWithOurHandles(const char* program, std::string command_line, DWORD flags,
                                PROCESS_INFORMATION& process) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessA(program, command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                         nullptr, &startup, &process)) {
      return true;
    }
    if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == kAttempts) return false;
  }
}

}  // namespace vork::testing
