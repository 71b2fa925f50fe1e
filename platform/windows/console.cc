#include "platform/console.h"

#include <string>

#include "platform/windows/system_call.h"

namespace vork {
namespace {

// No handle at all, or one that is not open: the process has no standard
// output.
bool IsMissing(HANDLE handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }

// The standard output, or the system's error where it could not be had;
// a process without one gets a handle that IsMissing tells.
HANDLE StandardOutput(Site site) {
  ::SetLastError(NO_ERROR);
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const DWORD error = ::GetLastError();
  if (output == INVALID_HANDLE_VALUE && error != NO_ERROR && error != ERROR_INVALID_HANDLE) {
    ThrowError(error, site);
  }
  return output;
}

}  // namespace

void WriteConsoleLine(std::string_view text, Site site) {
  const std::string line = ConsoleLine(text);
  const HANDLE output = StandardOutput(site);
  if (IsMissing(output)) throw EInOutError{site, kIoNoStandardOutput, nullptr};
  const DWORD error =
      WriteFully(output, reinterpret_cast<const std::byte*>(line.data()), line.size());
  if (error == ERROR_INVALID_HANDLE) throw EInOutError{site, kIoNoStandardOutput, nullptr};
  if (error != 0) ThrowError(error, site);
}

void WriteConsoleQuietly(std::string_view text) noexcept {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsMissing(output) || InterruptRequested()) return;
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD put = 0;
    const auto want = static_cast<DWORD>(text.size() - done);
    if (!::WriteFile(output, text.data() + done, want, &put, nullptr) || put == 0) return;
    done += put;
  }
}

void SoundAlert() noexcept { ::MessageBeep(MB_OK); }

}  // namespace vork
