// Test helper: holds a file open, as another program would, until told to
// let go.
//
// usage: hold_file PATH none|read|readwrite|reader RELEASE
// Opens PATH for reading and writing, sharing it with others not at all,
// for reading, or for reading and writing (not deleting); or, as "reader",
// for reading only, as a game reads its archive, sharing reading and
// writing (not deleting). Then creates PATH.held, and waits until the file RELEASE
// exists (for at most two minutes). Exits 0, or 2 where PATH cannot be
// opened.

#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string path = argv[1];
  const std::string sharing = argv[2];
  const bool reader = sharing == "reader";
  const DWORD share = reader || sharing == "readwrite" ? FILE_SHARE_READ | FILE_SHARE_WRITE
                      : sharing == "read"              ? FILE_SHARE_READ
                                                       : 0;
  const DWORD access = reader ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const HANDLE file = ::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  const std::string held = path + ".held";
  const HANDLE marker = ::CreateFileA(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 2;
  ::CloseHandle(marker);
  for (int waited = 0; waited < 120000; waited += 10) {
    if (::GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES) break;
    ::Sleep(10);
  }
  ::CloseHandle(file);
  return 0;
}
