#include "platform/windows/names.h"

#include <climits>

#include "platform/portable/name_encoding.h"
#include "platform/windows/system_call.h"

namespace vork {
namespace {

bool Widen(std::string_view bytes, std::wstring& wide) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (bytes.empty()) {
    wide.clear();
    return true;
  }
  const UINT code_page = ReadsAsUtf8(bytes) ? CP_UTF8 : CP_ACP;
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (length == 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  return ::MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), length) == length;
}

// One call where the path fits in MAX_PATH, as nearly all do.
bool FullPathOf(const std::wstring& name, std::wstring& full) {
  DWORD size = MAX_PATH;
  for (;;) {
    full.resize(size);
    const DWORD written = ::GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (written == 0) return false;
    if (written < size) {
      full.resize(written);
      return true;
    }
    size = written;  // What it needs, with the terminating zero.
  }
}

// The system takes a \\?\ name as it stands, without making it a full
// path: only a full path gets the prefix.
std::wstring LongFormOf(std::wstring full) {
  if (full.size() < MAX_PATH) return full;
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

bool TrySystemName(std::string_view name, std::wstring& system_name) {
  std::wstring wide;
  if (!Widen(name, wide) || !FullPathOf(wide, system_name)) return false;
  system_name = LongFormOf(std::move(system_name));
  return true;
}

std::wstring SystemName(std::string_view name, Site site) {
  std::wstring system_name;
  if (!TrySystemName(name, system_name)) ThrowLastError(site);
  return system_name;
}

}  // namespace vork
