// Test helper: starts a program with the fault hook loaded into it, from
// outside, so that the binary under test is the one shipped.
//
// usage: launch_hooked HOOK_DLL PROGRAM [ARGUMENT...]
// Creates PROGRAM suspended, with this process's standard handles, has it
// load HOOK_DLL on a thread of its own (the system resolves the program's
// imports first, which the hook then redirects), resumes it and exits with
// its exit code; 2 where it cannot be started, 3 where the hook cannot be
// loaded.

#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/windows/start_program.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string hook = argv[1];
  std::string command_line = std::string("\"") + argv[2] + "\"";
  for (int i = 3; i < argc; ++i) command_line += std::string(" ") + argv[i];
  PROCESS_INFORMATION process{};
  if (!vork::testing::StartWithOurHandles(argv[2], command_line, CREATE_SUSPENDED, process)) {
    std::fprintf(stderr, "launch_hooked: cannot start %s (error %lu)\n", argv[2], ::GetLastError());
    return 2;
  }
  void* remote_name = ::VirtualAllocEx(process.hProcess, nullptr, hook.size() + 1,
                                       MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  const auto load_library = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "LoadLibraryA")));
  HANDLE loader = nullptr;
  if (remote_name != nullptr && load_library != nullptr &&
      ::WriteProcessMemory(process.hProcess, remote_name, hook.c_str(), hook.size() + 1, nullptr)) {
    loader =
        ::CreateRemoteThread(process.hProcess, nullptr, 0, load_library, remote_name, 0, nullptr);
  }
  DWORD module = 0;
  if (loader != nullptr) {
    ::WaitForSingleObject(loader, INFINITE);
    ::GetExitCodeThread(loader, &module);
  }
  if (module == 0) {
    std::fprintf(stderr, "launch_hooked: %s was not loaded (error %lu)\n", hook.c_str(),
                 ::GetLastError());
    ::TerminateProcess(process.hProcess, 3);
    return 3;
  }
  ::ResumeThread(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 2;
  ::GetExitCodeProcess(process.hProcess, &exit_code);
  return static_cast<int>(exit_code);
}
