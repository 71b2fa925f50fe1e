// Test helper: shows or sets a file's attributes, as the attrib command
// does.
//
// usage: attributes PATH [HEX]
// Without HEX, prints PATH's attributes as a hexadecimal number; with it,
// sets them to HEX. Exits 0, or 2 where that fails.

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc == 2) {
    const DWORD attributes = ::GetFileAttributesA(argv[1]);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 2;
    std::printf("%lx", static_cast<unsigned long>(attributes));
    return 0;
  }
  if (argc != 3) return 2;
  const auto attributes = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 16));
  return ::SetFileAttributesA(argv[1], attributes) ? 0 : 2;
}
