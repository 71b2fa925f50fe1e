#include "platform/file.h"

#include <algorithm>
#include <new>

#include "platform/windows/names.h"
#include "platform/windows/system_call.h"

namespace vork {
namespace {

// One ReadFile or WriteFile moves at most this much here.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

void CloseQuietly(const FileHandle& file) {
  if (file.IsOpen()) ::CloseHandle(HandleOf(file));
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    CloseQuietly(*this);
    native = other.native;
    other.native = NativeHandle::kNone;
  }
  return *this;
}

FileHandle::~FileHandle() { CloseQuietly(*this); }

bool InformationOf(HANDLE handle, HandleInformation& information) {
  BY_HANDLE_FILE_INFORMATION by_handle;
  if (!::GetFileInformationByHandle(handle, &by_handle)) return false;
  information.identity =
      FileIdentity{{by_handle.dwVolumeSerialNumber,
                    (std::uint64_t{by_handle.nFileIndexHigh} << 32) | by_handle.nFileIndexLow}};
  information.size = (std::uint64_t{by_handle.nFileSizeHigh} << 32) | by_handle.nFileSizeLow;
  information.attributes = by_handle.dwFileAttributes;
  return true;
}

std::optional<std::uint64_t> RegularFileSize(std::string_view path) {
  // The system would read such a name only up to its first byte 0.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::wstring name;
  if (!TrySystemName(path, name)) return std::nullopt;
  // Only a handle tells a disk file from a device such as NUL or CON, which
  // the file attributes call plain files.
  FileHandle file = OpenForAttributes(name);
  if (!file.IsOpen() || ::GetFileType(HandleOf(file)) != FILE_TYPE_DISK) return std::nullopt;
  HandleInformation information;
  if (!InformationOf(HandleOf(file), information) ||
      (information.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !TryClose(file)) {
    return std::nullopt;
  }
  return information.size;
}

FileHandle OpenForAttributes(const std::wstring& name) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  return AdoptHandle(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool TryClose(FileHandle& file) {
  const HANDLE handle = HandleOf(file);
  file.native = NativeHandle::kNone;
  return ::CloseHandle(handle) != 0;
}

FileHandle OpenForReading(const std::string& path, OthersMay others, Site site) {
  ThrowIfInterrupted();
  const DWORD share =
      others == OthersMay::kOnlyRead ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  FileHandle file =
      AdoptHandle(::CreateFileW(SystemName(path, site).c_str(), GENERIC_READ, share, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsOpen()) ThrowLastError(site);
  return file;
}

FileStatus StatusOf(const FileHandle& file, Site site) {
  ThrowIfInterrupted();
  HandleInformation information;
  if (!InformationOf(HandleOf(file), information)) ThrowLastError(site);
  return FileStatus{information.size, information.identity};
}

std::size_t ReadUpTo(const FileHandle& file, std::byte* data, std::size_t size, Site site) {
  std::size_t done = 0;
  while (done < size) {
    ThrowIfInterrupted();
    const auto want = static_cast<DWORD>(std::min(size - done, kMaxTransfer));
    DWORD got = 0;
    if (!::ReadFile(HandleOf(file), data + done, want, &got, nullptr)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      ThrowLastError(site);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

DWORD WriteFully(HANDLE handle, const std::byte* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ThrowIfInterrupted();
    const auto want = static_cast<DWORD>(std::min(size - done, kMaxTransfer));
    DWORD put = 0;
    if (!::WriteFile(handle, data + done, want, &put, nullptr)) return ::GetLastError();
    // A full disk may first cut a write short without an error.
    if (put == 0) return ERROR_DISK_FULL;
    done += put;
  }
  return 0;
}

void WriteAll(const FileHandle& file, const std::byte* data, std::size_t size, Site site) {
  if (const DWORD error = WriteFully(HandleOf(file), data, size)) ThrowError(error, site);
}

void WriteAll(const FileHandle& file, const std::string& text, Site site) {
  WriteAll(file, reinterpret_cast<const std::byte*>(text.data()), text.size(), site);
}

// Windows copies whole files in the kernel, never a span between two open
// files: the caller's buffer does it.
KernelCopy CopyInKernel(const FileHandle&, const FileHandle&, std::uint64_t, Site) {
  return KernelCopy{0, true};
}

void Close(FileHandle& file, Site site) {
  if (!TryClose(file)) ThrowLastError(site);
}

void RemoveFileQuietly(const std::string& path) noexcept {
  // Already on the failure path: where the name cannot even be converted,
  // the file stays, and the failure already under way is what is reported.
  try {
    std::wstring name;
    if (TrySystemName(path, name)) ::DeleteFileW(name.c_str());
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace vork
