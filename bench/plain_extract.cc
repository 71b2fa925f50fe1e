// What a plain Windows program does to split main.sfx: each entry written
// to SFX_nnnn.wav with CreateFileA, WriteFile and CloseHandle, and a line
// of main.txt for it; no temporary names, no flush, no checks beyond the
// calls' results. The benchmark's anchor for vork.exe under Wine.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool ReadExactly(HANDLE file, char* data, DWORD size) {
  DWORD got = 0;
  return ::ReadFile(file, data, size, &got, nullptr) && got == size;
}

bool WriteExactly(HANDLE file, const char* data, DWORD size) {
  DWORD put = 0;
  return ::WriteFile(file, data, size, &put, nullptr) && put == size;
}

}  // namespace

int main() {
  const HANDLE archive = ::CreateFileA("main.sfx", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const HANDLE manifest = ::CreateFileA("main.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (archive == INVALID_HANDLE_VALUE || manifest == INVALID_HANDLE_VALUE) return 2;
  std::vector<char> buffer(1 << 20);
  char header[8];
  for (int index = 0; ReadExactly(archive, header, sizeof header); ++index) {
    std::uint32_t size = 0;
    for (int i = 7; i >= 4; --i) size = size << 8 | static_cast<unsigned char>(header[i]);
    char name[32];
    std::snprintf(name, sizeof name, "SFX_%04d.wav", index);
    const HANDLE entry = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (entry == INVALID_HANDLE_VALUE || !WriteExactly(entry, header, sizeof header)) return 2;
    for (std::uint32_t left = size; left > 0;) {
      const DWORD chunk = left < buffer.size() ? left : static_cast<DWORD>(buffer.size());
      if (!ReadExactly(archive, buffer.data(), chunk) ||
          !WriteExactly(entry, buffer.data(), chunk)) {
        return 2;
      }
      left -= chunk;
    }
    if (!::CloseHandle(entry)) return 2;
    std::string line = std::string(name) + ";";
    if (index == 0) line += "This is a comment, write any info you need after the \";\"";
    line += "\r\n";
    if (!WriteExactly(manifest, line.data(), static_cast<DWORD>(line.size()))) return 2;
  }
  return ::CloseHandle(manifest) && ::CloseHandle(archive) ? 0 : 2;
}
