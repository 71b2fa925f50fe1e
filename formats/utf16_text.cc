/*
 * Decodes UTF-16 bytes in either byte order into UTF-8, one character per call, as bytes arrive in
 * pieces of any size. A half-read unit and a waiting high surrogate carry over between calls, so a
 * split character still comes out whole.
 */
#include "formats/utf16_text.h"

namespace vork {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::size_t EncodeUtf8(char32_t code_point, char (&utf8)[4]) {
  const auto byte = [](char32_t value) { return static_cast<char>(value); };
  if (code_point < 0x80) {
    utf8[0] = byte(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    utf8[0] = byte(0xC0 | (code_point >> 6));
    utf8[1] = byte(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    utf8[0] = byte(0xE0 | (code_point >> 12));
    utf8[1] = byte(0x80 | ((code_point >> 6) & 0x3F));
    utf8[2] = byte(0x80 | (code_point & 0x3F));
    return 3;
  }
  utf8[0] = byte(0xF0 | (code_point >> 18));
  utf8[1] = byte(0x80 | ((code_point >> 12) & 0x3F));
  utf8[2] = byte(0x80 | ((code_point >> 6) & 0x3F));
  utf8[3] = byte(0x80 | (code_point & 0x3F));
  return 4;
}

}  // namespace

Utf16Decoded Utf16Decoder::Next(std::string_view& input, char (&utf8)[4], std::size_t& length) {
  while (!malformed_ && !input.empty()) {
    // A lone byte is kept in unit_ until its partner arrives, possibly in a later call.
    unit_[unit_bytes_++] = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    if (unit_bytes_ < 2) continue;
    unit_bytes_ = 0;
    const char16_t unit = big_endian_ ? static_cast<char16_t>(unit_[0] << 8 | unit_[1])
                                      : static_cast<char16_t>(unit_[1] << 8 | unit_[0]);
    // A high surrogate must be followed at once by a low one: D83D then DD0A gives 0x10000 + (0x3D
    // << 10) + 0x10A = 0x1F50A, four UTF-8 bytes.
    if (high_surrogate_ != 0) {
      if (!IsLowSurrogate(unit)) {
        malformed_ = true;
        // Once malformed_ is set, the loop condition stops every later call from reading, and any
        // bytes left stay in input.
        break;
      }
      const char32_t code_point =
          0x10000 + ((char32_t{high_surrogate_} - 0xD800) << 10) + (char32_t{unit} - 0xDC00);
      high_surrogate_ = 0;
      length = EncodeUtf8(code_point, utf8);
      return Utf16Decoded::kCharacter;
    }
    if (IsLowSurrogate(unit)) {
      malformed_ = true;
      break;
    }
    if (IsHighSurrogate(unit)) {
      high_surrogate_ = unit;
      continue;
    }
    length = EncodeUtf8(unit, utf8);
    return Utf16Decoded::kCharacter;
  }
  // kNeedMore also covers a high surrogate still waiting for its low one.
  return malformed_ ? Utf16Decoded::kMalformed : Utf16Decoded::kNeedMore;
}

}  // namespace vork
