#include "platform/process.h"

#include <windows.h>

#include <string_view>

#include "platform/portable/command_line.h"
#include "platform/portable/path_names.h"
#include "platform/windows/system_call.h"

namespace vork {
namespace {

// What the system reports for a program ended by Ctrl-C.
constexpr UINT kControlCExit = 0xC000013A;

volatile LONG g_interrupted = 0;

// Runs on a thread of its own: the run notices at its next file or console
// call, unwinds, and FinishProcess ends it.
BOOL WINAPI RecordInterrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    ::InterlockedExchange(&g_interrupted, 1);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void PrepareProcess(Site site) {
  // Failures are reported by the run, never in a dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  if (!::SetConsoleCtrlHandler(RecordInterrupt, TRUE)) ThrowLastError(site);
}

void ThrowIfInterrupted() {
  if (InterruptRequested()) throw Interrupted{};
}

bool InterruptRequested() { return ::InterlockedCompareExchange(&g_interrupted, 0, 0) != 0; }

// The C runtime's argv follows other quoting rules; the tool's are its own.
std::string FirstArgument(int /*argc*/, char** /*argv*/) {
  const char* line = ::GetCommandLineA();
  return FirstArgumentOf(line == nullptr ? "" : line);
}

std::string ProgramFileName(int argc, char** argv) {
  char path[MAX_PATH + 1];
  const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
  if (length > 0 && length < sizeof path) {
    return std::string(BaseNameOf({path, length}, kWindowsSeparators));
  }
  return std::string(BaseNameOf(argc > 0 ? argv[0] : "", kWindowsSeparators));
}

int FinishProcess(int exit_status) {
  if (InterruptRequested()) ::ExitProcess(kControlCExit);
  return exit_status;
}

}  // namespace vork
