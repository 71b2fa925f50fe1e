#include "platform/windows/new_file.h"

#include <vector>

#include "platform/windows/steps.h"
#include "platform/windows/system_call.h"

namespace vork {
namespace {

using namespace windows_steps;

std::string DirectoryPartOf(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

std::string BaseNameOf(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// `.<name>.<pid>.tmp` beside the target, or with "-<attempt>" before
// ".tmp" where a stale file has that name.
std::string TemporaryName(const std::string& target, int attempt) {
  std::string name = DirectoryPartOf(target) + "." + BaseNameOf(target) + "." +
                     std::to_string(::GetCurrentProcessId());
  if (attempt > 0) name += '-' + std::to_string(attempt);
  return name + ".tmp";
}

void SetDeleteOnClose(const FileHandle& file, bool remove, Site site) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  if (!::SetFileInformationByHandle(HandleOf(file), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
    ThrowLastError(site);
  }
}

// The rename by handle takes the target as a full path in UTF-16; the A
// functions would make the same conversion from the ANSI code page.
std::wstring FullWidePath(const std::string& path, Site site) {
  const DWORD length = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) ThrowLastError(site);
  std::string full(length, '\0');
  const DWORD written = ::GetFullPathNameA(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) ThrowLastError(site);
  full.resize(written);
  const int wide_length =
      ::MultiByteToWideChar(CP_ACP, 0, full.data(), static_cast<int>(full.size()), nullptr, 0);
  if (wide_length == 0) ThrowLastError(site);
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, full.data(), static_cast<int>(full.size()), wide.data(),
                        wide_length);
  return wide;
}

}  // namespace

void CheckReplaceable(const std::string& path, const FileIdentity* input) {
  ThrowIfInterrupted();
  const Site site = kCheckExistingFile;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return;
    ThrowError(error, site);
  }
  // The read-only attribute protects a file even from an administrator.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    ThrowError(ERROR_ACCESS_DENIED, site);
  }
  FileHandle existing = AdoptHandle(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
  if (!existing.IsOpen()) ThrowLastError(site);
  if (::GetFileType(HandleOf(existing)) != FILE_TYPE_DISK) ThrowError(ERROR_ACCESS_DENIED, site);
  if (input != nullptr) {
    HandleInformation information;
    if (!InformationOf(HandleOf(existing), information)) ThrowLastError(site);
    if (SameFile(information.identity, *input)) ThrowError(ERROR_ACCESS_DENIED, site);
  }
  Close(existing, site);
}

FileHandle CreateOutOfSight(const std::string& target, PendingFile& temp, Site site) {
  for (int attempt = 0;; ++attempt) {
    ThrowIfInterrupted();
    std::string name = TemporaryName(target, attempt);
    // Others may delete it (the guard does, by name, while it is open).
    FileHandle file = AdoptHandle(::CreateFileA(
        name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsOpen()) {
      temp.path = std::move(name);
      temp.Arm();
      SetDeleteOnClose(file, true, kMarkForDeletion);
      return file;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) ThrowError(error, site);
  }
}

void MoveIntoPlace(const FileHandle& file, const std::string& target, Site site) {
  ThrowIfInterrupted();
  if (!::FlushFileBuffers(HandleOf(file))) ThrowLastError(kFlushNewFile);
  const std::wstring wide_target = FullWidePath(target, site);
  const std::size_t name_bytes = wide_target.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::copy(wide_target.begin(), wide_target.end(), rename->FileName);
  SetDeleteOnClose(file, false, kKeepNewFile);
  if (!::SetFileInformationByHandle(HandleOf(file), FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size()))) {
    // The caller's guard removes it by name, which its sharing allows.
    ThrowLastError(site);
  }
}

}  // namespace vork
