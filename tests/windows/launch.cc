// Test helper: starts a program with a command line exactly as given, as
// a Windows shell or script would, which Wine's own start-up cannot do (it
// quotes every argument again).
//
// usage: launch PROGRAM "COMMAND LINE"
// Runs PROGRAM with COMMAND LINE through CreateProcessA, with this
// process's standard handles, and exits with its exit code; 2 where it
// cannot be started.

#include <windows.h>

#include <string>

#include "tests/windows/start_program.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string command_line = argv[2];
  PROCESS_INFORMATION process{};
  if (!vork::testing::StartWithOurHandles(argv[1], command_line, 0, process)) return 2;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 2;
  ::GetExitCodeProcess(process.hProcess, &exit_code);
  return static_cast<int>(exit_code);
}
