/*
 * Checks whether a name's bytes are UTF-8 beyond ASCII. ReadsAsUtf8 steps over ASCII bytes one at
 * a time and hands each other lead byte to SequenceLength, which checks the lead, the second
 * byte's range and the continuation bytes. One sequence it rejects makes the whole name false, and
 * a name of ASCII alone is false too.
 */
#include "platform/portable/name_encoding.h"

#include <cstddef>

namespace vork {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence starting at `at`, or 0.
std::size_t SequenceLength(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  // The second byte's range excludes overlong forms, surrogates and code
  // points above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A cut sequence fails here: "a\xe6\x97" leaves two bytes at position 1 for a length of 3.
  if (bytes.size() - at < length) return 0;
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(bytes[at + i]))) return 0;
  }
  return length;
}

}  // namespace

bool ReadsAsUtf8(std::string_view bytes) {
  bool beyond_ascii = false;
  for (std::size_t at = 0; at < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = SequenceLength(bytes, at);
    if (length == 0) return false;
    beyond_ascii = true;
    at += length;
  }
  return beyond_ascii;
}

}  // namespace vork
