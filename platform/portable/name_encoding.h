#pragma once
// How the bytes of a file name are read where the system names files in
// UTF-16 (Windows). Notepad and most editors save UTF-8 today, older ones
// the ANSI code page: a name whose bytes are valid UTF-8 and hold a byte
// above 127 is read as UTF-8, any other name in the code page, so that
// every name that was found in the code page still is. Pure code, built
// on every system.

#include <string_view>

namespace vork {

/// True when `bytes` are well-formed UTF-8 (no overlong form, no
/// surrogate, nothing above U+10FFFF, no cut sequence) and hold at least
/// one byte above 127.
bool ReadsAsUtf8(std::string_view bytes);

}  // namespace vork
