#include "platform/windows/new_file.h"

#include <cstring>
#include <vector>

#include "platform/portable/path_names.h"
#include "platform/windows/names.h"
#include "platform/windows/steps.h"
#include "platform/windows/system_call.h"

namespace vork {
namespace {

using namespace windows_steps;

// Declared by the headers only for Windows 10 versions they are not told
// to target; the numbers are fixed.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

bool IsExistsError(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

void SetDeleteOnClose(const FileHandle& file, bool remove, Site site) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  if (!::SetFileInformationByHandle(HandleOf(file), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
    ThrowLastError(site);
  }
}

// A file of its own, where nothing stands at `name`; not open where
// something does.
FileHandle CreateNew(const std::string& name, Site site) {
  ThrowIfInterrupted();
  // Others may read it and delete it (the guard does, by name, while it
  // is open).
  FileHandle file = AdoptHandle(::CreateFileW(
      SystemName(name, site).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen() && !IsExistsError(::GetLastError())) ThrowLastError(site);
  return file;
}

void GuardAndMark(const FileHandle& file, const std::string& name, PendingFile& guard) {
  guard.Arm(name);
  SetDeleteOnClose(file, true, kMarkForDeletion);
}

void CarryAttributes(const FileHandle& file, DWORD kept_attributes) {
  if (kept_attributes == 0) return;
  FILE_BASIC_INFO basic{};  // Times of 0 stay as they are.
  basic.FileAttributes = kept_attributes | FILE_ATTRIBUTE_ARCHIVE;
  if (!::SetFileInformationByHandle(HandleOf(file), FileBasicInfo, &basic, sizeof basic)) {
    ThrowLastError(kCarryAttributes);
  }
}

// Moves the file over `target`. With POSIX semantics (Windows 10 and
// later) the move also replaces a file whose holder lets it be deleted,
// as virus scanners and search indexers do; a system that does not know
// the flag is asked once, then moved the older way.
bool MoveOver(const FileHandle& file, const std::wstring& target) {
  static bool posix_semantics_refused = false;
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, target.data(), name_bytes);
  const auto size = static_cast<DWORD>(buffer.size());
  if (!posix_semantics_refused) {
    // The flags share their place with ReplaceIfExists.
    const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    if (::SetFileInformationByHandle(HandleOf(file), kFileRenameInfoEx, rename, size)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
        error != ERROR_INVALID_FUNCTION) {
      return false;
    }
    posix_semantics_refused = true;
    std::memset(buffer.data(), 0, sizeof flags);
  }
  rename->ReplaceIfExists = TRUE;
  return ::SetFileInformationByHandle(HandleOf(file), FileRenameInfo, rename, size) != 0;
}

// Whether another program holds `name` open: then an open that shares
// nothing fails with a sharing violation, whatever the holder shares.
bool HeldByAnother(const std::wstring& name) {
  FileHandle probe =
      AdoptHandle(::CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  return !probe.IsOpen() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

DWORD ExamineTarget(const std::string& path, const FileIdentity* input) {
  ThrowIfInterrupted();
  const Site site = kCheckExistingFile;
  // Asking only for attributes, the look conflicts with no holder's sharing.
  FileHandle existing = OpenForAttributes(SystemName(path, site));
  if (!existing.IsOpen()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return 0;
    ThrowError(error, site);
  }
  // A device is refused; a type the system could not tell is its failure.
  ::SetLastError(NO_ERROR);
  const DWORD type = ::GetFileType(HandleOf(existing));
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) ThrowLastError(site);
  if (type != FILE_TYPE_DISK) ThrowError(ERROR_ACCESS_DENIED, site);
  HandleInformation information;
  if (!InformationOf(HandleOf(existing), information)) ThrowLastError(site);
  // The read-only attribute protects a file even from an administrator.
  if ((information.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
      (input != nullptr && SameFile(information.identity, *input))) {
    ThrowError(ERROR_ACCESS_DENIED, site);
  }
  Close(existing, site);
  return information.attributes & kKeptAttributes;
}

FileHandle CreateIfFree(const std::string& path, PendingFile* guard, Site site) {
  FileHandle file = CreateNew(path, site);
  if (file.IsOpen() && guard != nullptr) GuardAndMark(file, path, *guard);
  return file;
}

FileHandle CreateOutOfSight(const std::string& target, PendingFile& temp, Site site) {
  for (int attempt = 0;; ++attempt) {
    std::string name =
        TemporaryNameFor(target, ::GetCurrentProcessId(), attempt, kWindowsSeparators);
    FileHandle file = CreateNew(name, site);
    if (file.IsOpen()) {
      GuardAndMark(file, name, temp);
      return file;
    }
    // Every name taken (stale files of a process with our id): the
    // system's "file exists", which CreateNew left as the last error.
    if (attempt == kMaxNameAttempts) ThrowLastError(site);
  }
}

void KeepFile(const FileHandle& file) {
  ThrowIfInterrupted();
  SetDeleteOnClose(file, false, kKeepNewFile);
}

void MoveIntoPlace(const FileHandle& file, const std::string& target, DWORD kept_attributes,
                   Flush flush, Site site) {
  ThrowIfInterrupted();
  CarryAttributes(file, kept_attributes);
  if (flush == Flush::kBeforeMove && !::FlushFileBuffers(HandleOf(file))) {
    ThrowLastError(kFlushNewFile);
  }
  const std::wstring system_target = SystemName(target, site);
  KeepFile(file);
  if (MoveOver(file, system_target)) return;
  // The caller's guard removes the file by name, which its sharing allows.
  const DWORD error = ::GetLastError();
  ThrowError(HeldByAnother(system_target) ? ERROR_SHARING_VIOLATION : error, site);
}

}  // namespace vork
