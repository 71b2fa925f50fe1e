#pragma once
// UTF-16 text, as Notepad saves it when asked for "Unicode", turned into
// UTF-8 as its bytes arrive in pieces of any size.

#include <cstddef>
#include <string_view>

namespace vork {

enum class Utf16Decoded {
  kCharacter,  ///< One character is complete: its UTF-8 is in the caller's bytes.
  kNeedMore,   ///< The input ran out inside a character: feed more.
  kMalformed,  ///< A surrogate without its partner: no character, now or later.
};

class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool big_endian) : big_endian_(big_endian) {}

  /// Takes bytes from the front of `input` until one character is complete
  /// (its UTF-8, 1 to 4 bytes, put in `utf8` and its length in `length`),
  /// the input runs out, or the text proves malformed.
  Utf16Decoded Next(std::string_view& input, char (&utf8)[4], std::size_t& length);

  /// Whether the text ended inside a character: an odd byte, or a high
  /// surrogate still waiting for its low one.
  bool CutShort() const { return unit_bytes_ > 0 || high_surrogate_ != 0; }
  /// Whether Next found the text malformed.
  bool Malformed() const { return malformed_; }

 private:
  bool big_endian_;
  unsigned char unit_[2] = {0, 0};  // The code unit being read.
  std::size_t unit_bytes_ = 0;      // Its bytes read so far.
  char16_t high_surrogate_ = 0;     // A high surrogate waiting for its low one.
  bool malformed_ = false;
};

}  // namespace vork
