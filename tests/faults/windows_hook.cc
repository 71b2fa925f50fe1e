// Test helper: a DLL that launch_hooked loads into vork.exe before it
// starts. It points vork.exe's own import table at the hooks below, so
// that the shipped binary, unchanged, meets faults at the Win32 calls it
// makes on files and the console:
//
//   VORK_FAULT_FUNCTION, VORK_FAULT_CALL, VORK_FAULT_ERROR: the Nth call
//     of that function fails with that Win32 error;
//   VORK_FAULT_SHORT_CALL: that call of ReadFile or WriteFile (the one
//     named by VORK_FAULT_FUNCTION) moves half the bytes asked for;
//   VORK_FAULT_AT with VORK_FAULT_ACTION "kill" or "ctrl-c": before the
//     Nth hooked call of any function, the process is ended with
//     TerminateProcess, or Ctrl-C arrives as the system delivers it (the
//     handler runs on a thread of its own, the run goes on);
//   VORK_FAULT_REPORT: where to write, at exit, each function's number of
//     calls, what the failed call concerned, and the flushes and moves
//     made, in order.
// Calls that the system DLLs make among themselves are not counted.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

enum Family {
  kCreateFileW,
  kReadFile,
  kWriteFile,
  kCloseHandle,
  kGetFileInformationByHandle,
  kGetFileType,
  kSetFileInformationByHandle,
  kFlushFileBuffers,
  kDeleteFileW,
  kGetFullPathNameW,
  kMultiByteToWideChar,
  kGetStdHandle,
  kSetConsoleCtrlHandler,
  kMessageBeep,
  kGetModuleFileNameA,
  kFamilies
};

const char* const kNames[kFamilies] = {"CreateFileW",
                                       "ReadFile",
                                       "WriteFile",
                                       "CloseHandle",
                                       "GetFileInformationByHandle",
                                       "GetFileType",
                                       "SetFileInformationByHandle",
                                       "FlushFileBuffers",
                                       "DeleteFileW",
                                       "GetFullPathNameW",
                                       "MultiByteToWideChar",
                                       "GetStdHandle",
                                       "SetConsoleCtrlHandler",
                                       "MessageBeep",
                                       "GetModuleFileNameA"};

// The functions the hooks stand for, as the import table held them.
void* g_real[kFamilies];

template <typename Function>
Function Real(Family family) {
  return reinterpret_cast<Function>(g_real[family]);
}

long g_calls[kFamilies];
long g_total_calls = 0;
int g_fault_family = -1;
long g_fault_call = 0;
DWORD g_fault_error = 0;
long g_short_call = 0;
long g_act_at = 0;
bool g_act_kill = false;
std::string g_report;
std::string g_faulted;
PHANDLER_ROUTINE g_handler = nullptr;
std::map<HANDLE, std::string> g_handle_names;
std::vector<std::string> g_steps;  // "flush <file>", "move <file>", in order.

constexpr UINT kControlCExit = 0xC000013A;

std::string Setting(const char* name) {
  char value[1024];
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

long Number(const char* name) { return std::strtol(Setting(name).c_str(), nullptr, 10); }

// The last part of a name, in UTF-8, to say what a call concerned.
std::string Describe(const wchar_t* name) {
  if (name == nullptr) return "<none>";
  const wchar_t* last = name;
  for (const wchar_t* at = name; *at != 0; ++at) {
    if (*at == L'\\' || *at == L'/') last = at + 1;
  }
  char text[512];
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, last, -1, text, sizeof text, nullptr, nullptr);
  return length > 0 ? std::string(text) : "<unnamed>";
}

std::string Describe(HANDLE handle) {
  const auto found = g_handle_names.find(handle);
  return found == g_handle_names.end() ? "<handle>" : found->second;
}

DWORD WINAPI DeliverControlC(void*) {
  g_handler(CTRL_C_EVENT);
  return 0;
}

// Ctrl-C as the system delivers it: on a new thread, to the handler the
// program set, or, where it set none yet, ending the program.
void ControlC() {
  if (g_handler == nullptr) ::ExitProcess(kControlCExit);
  HANDLE thread = ::CreateThread(nullptr, 0, DeliverControlC, nullptr, 0, nullptr);
  if (thread == nullptr) std::abort();
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
}

// Counts the call; true where it is the one to fail, its error set.
bool Fails(Family family, const std::string& what) {
  ++g_calls[family];
  if (++g_total_calls == g_act_at) {
    if (g_act_kill) ::TerminateProcess(::GetCurrentProcess(), 9);
    else ControlC();
  }
  if (family != g_fault_family || g_calls[family] != g_fault_call) return false;
  g_faulted = what;
  ::SetLastError(g_fault_error);
  return true;
}

DWORD Shortened(Family family, DWORD size) {
  const bool cut = family == g_fault_family && g_calls[family] == g_short_call && size > 1;
  return cut ? size / 2 : size;
}

HANDLE WINAPI HookCreateFileW(LPCWSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE template_file) {
  const std::string what = Describe(name);
  if (Fails(kCreateFileW, what)) return INVALID_HANDLE_VALUE;
  const HANDLE handle = Real<decltype(&::CreateFileW)>(kCreateFileW)(
      name, access, share, security, disposition, flags, template_file);
  // A handle only to read attributes has nothing to lose when it closes.
  const bool attributes_only = (access & ~(FILE_READ_ATTRIBUTES | SYNCHRONIZE)) == 0;
  if (handle != INVALID_HANDLE_VALUE) {
    g_handle_names[handle] = attributes_only ? what + " (attributes only)" : what;
  }
  return handle;
}

BOOL WINAPI HookReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD done, LPOVERLAPPED overlap) {
  if (Fails(kReadFile, Describe(file))) return FALSE;
  return Real<decltype(&::ReadFile)>(kReadFile)(file, data, Shortened(kReadFile, size), done,
                                                overlap);
}

BOOL WINAPI HookWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD done,
                          LPOVERLAPPED overlap) {
  if (Fails(kWriteFile, Describe(file))) return FALSE;
  return Real<decltype(&::WriteFile)>(kWriteFile)(file, data, Shortened(kWriteFile, size), done,
                                                  overlap);
}

BOOL WINAPI HookCloseHandle(HANDLE handle) {
  if (Fails(kCloseHandle, Describe(handle))) return FALSE;
  g_handle_names.erase(handle);
  return Real<decltype(&::CloseHandle)>(kCloseHandle)(handle);
}

BOOL WINAPI HookGetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  if (Fails(kGetFileInformationByHandle, Describe(file))) return FALSE;
  return Real<decltype(&::GetFileInformationByHandle)>(kGetFileInformationByHandle)(file,
                                                                                    information);
}

DWORD WINAPI HookGetFileType(HANDLE file) {
  if (Fails(kGetFileType, Describe(file))) return FILE_TYPE_UNKNOWN;
  return Real<decltype(&::GetFileType)>(kGetFileType)(file);
}

const char* InformationClassName(FILE_INFO_BY_HANDLE_CLASS information_class) {
  switch (static_cast<int>(information_class)) {
    case FileBasicInfo: return "attributes";
    case FileRenameInfo: return "move";
    case FileDispositionInfo: return "deletion mark";
    case 22: return "move with POSIX semantics";  // FileRenameInfoEx
  }
  return "other";
}

BOOL WINAPI HookSetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS information_class,
                                           LPVOID information, DWORD size) {
  const std::string what = Describe(file) + " (" + InformationClassName(information_class) + ")";
  if (Fails(kSetFileInformationByHandle, what)) return FALSE;
  const BOOL done = Real<decltype(&::SetFileInformationByHandle)>(kSetFileInformationByHandle)(
      file, information_class, information, size);
  const bool move =
      information_class == FileRenameInfo || static_cast<int>(information_class) == 22;
  if (done && move) g_steps.push_back("move " + Describe(file));
  return done;
}

BOOL WINAPI HookFlushFileBuffers(HANDLE file) {
  if (Fails(kFlushFileBuffers, Describe(file))) return FALSE;
  const BOOL done = Real<decltype(&::FlushFileBuffers)>(kFlushFileBuffers)(file);
  if (done) g_steps.push_back("flush " + Describe(file));
  return done;
}

BOOL WINAPI HookDeleteFileW(LPCWSTR name) {
  if (Fails(kDeleteFileW, Describe(name))) return FALSE;
  return Real<decltype(&::DeleteFileW)>(kDeleteFileW)(name);
}

DWORD WINAPI HookGetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part) {
  if (Fails(kGetFullPathNameW, Describe(name))) return 0;
  return Real<decltype(&::GetFullPathNameW)>(kGetFullPathNameW)(name, size, buffer, file_part);
}

int WINAPI HookMultiByteToWideChar(UINT code_page, DWORD flags, LPCCH text, int length, LPWSTR wide,
                                   int wide_length) {
  if (Fails(kMultiByteToWideChar, "<name>")) return 0;
  return Real<decltype(&::MultiByteToWideChar)>(kMultiByteToWideChar)(code_page, flags, text,
                                                                      length, wide, wide_length);
}

HANDLE WINAPI HookGetStdHandle(DWORD which) {
  if (Fails(kGetStdHandle, "<console>")) return INVALID_HANDLE_VALUE;
  const HANDLE handle = Real<decltype(&::GetStdHandle)>(kGetStdHandle)(which);
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) g_handle_names[handle] = "<console>";
  return handle;
}

BOOL WINAPI HookSetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (Fails(kSetConsoleCtrlHandler, "<console>")) return FALSE;
  const BOOL done = Real<decltype(&::SetConsoleCtrlHandler)>(kSetConsoleCtrlHandler)(handler, add);
  if (done && add) g_handler = handler;
  return done;
}

BOOL WINAPI HookMessageBeep(UINT type) {
  if (Fails(kMessageBeep, "<alert>")) return FALSE;
  return reinterpret_cast<BOOL(WINAPI*)(UINT)>(g_real[kMessageBeep])(type);
}

DWORD WINAPI HookGetModuleFileNameA(HMODULE module, LPSTR name, DWORD size) {
  if (Fails(kGetModuleFileNameA, "<module>")) return 0;
  return Real<decltype(&::GetModuleFileNameA)>(kGetModuleFileNameA)(module, name, size);
}

void* const kHooks[kFamilies] = {reinterpret_cast<void*>(&HookCreateFileW),
                                 reinterpret_cast<void*>(&HookReadFile),
                                 reinterpret_cast<void*>(&HookWriteFile),
                                 reinterpret_cast<void*>(&HookCloseHandle),
                                 reinterpret_cast<void*>(&HookGetFileInformationByHandle),
                                 reinterpret_cast<void*>(&HookGetFileType),
                                 reinterpret_cast<void*>(&HookSetFileInformationByHandle),
                                 reinterpret_cast<void*>(&HookFlushFileBuffers),
                                 reinterpret_cast<void*>(&HookDeleteFileW),
                                 reinterpret_cast<void*>(&HookGetFullPathNameW),
                                 reinterpret_cast<void*>(&HookMultiByteToWideChar),
                                 reinterpret_cast<void*>(&HookGetStdHandle),
                                 reinterpret_cast<void*>(&HookSetConsoleCtrlHandler),
                                 reinterpret_cast<void*>(&HookMessageBeep),
                                 reinterpret_cast<void*>(&HookGetModuleFileNameA)};

// Points each import of the program's own module that a hook stands for
// at that hook; a function the program does not import, it never calls.
// False where the table cannot be written.
bool HookImports() {
  auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; name->u1.AddressOfData != 0; ++name, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
      const char* function = reinterpret_cast<const char*>(
          reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData)->Name);
      for (int family = 0; family < kFamilies; ++family) {
        if (std::strcmp(function, kNames[family]) != 0) continue;
        DWORD protection;
        if (!::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE,
                              &protection)) {
          return false;
        }
        g_real[family] = reinterpret_cast<void*>(slot->u1.Function);
        slot->u1.Function = reinterpret_cast<ULONG_PTR>(kHooks[family]);
        ::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
      }
    }
  }
  return true;
}

void Configure() {
  const std::string function = Setting("VORK_FAULT_FUNCTION");
  for (int family = 0; family < kFamilies; ++family) {
    if (function == kNames[family]) g_fault_family = family;
  }
  g_fault_call = Number("VORK_FAULT_CALL");
  g_fault_error = static_cast<DWORD>(Number("VORK_FAULT_ERROR"));
  g_short_call = Number("VORK_FAULT_SHORT_CALL");
  g_act_at = Number("VORK_FAULT_AT");
  g_act_kill = Setting("VORK_FAULT_ACTION") == "kill";
  g_report = Setting("VORK_FAULT_REPORT");
}

void WriteReport() {
  if (g_report.empty()) return;
  std::string text;
  for (int family = 0; family < kFamilies; ++family) {
    text += std::string(kNames[family]) + " " + std::to_string(g_calls[family]) + "\n";
  }
  if (!g_faulted.empty()) text += "faulted " + g_faulted + "\n";
  for (const std::string& step : g_steps) text += "step " + step + "\n";
  const HANDLE file = ::CreateFileA(g_report.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    Configure();
    return HookImports() ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) WriteReport();
  return TRUE;
}
