#include "platform/portable/name_encoding.h"

#include <gtest/gtest.h>

namespace vork {
namespace {

TEST(ReadsAsUtf8, OnlyWellFormedUtf8BeyondAsciiIsReadAsUtf8) {
  using namespace std::string_view_literals;
  // clang-format off
  const struct {
    std::string_view name;
    bool utf8;
  } cases[] = {
      // Plain ASCII reads the same either way: the code page keeps it.
      {"", false},
      {"SFX_0000.wav", false},
      {"dir\\a.wav\x7f", false},
      {"\xc3\xa9.wav", true},                  // é as Notepad saves it
      {"\xe6\x97\xa5\xe6\x9c\xac.wav", true},  // 日本
      {"\xc5\x81ukasz\\\xe2\x88\x95.wav", true},
      {"\xf0\x9f\x8e\xb5.wav", true},          // U+1F3B5, four bytes
      {"\xf4\x8f\xbf\xbf", true},              // U+10FFFF, the last
      {"\xef\xbb\xbf" "a.wav", true},
      // What the code page 1252 gives: é, Ł alone, and an é before ASCII.
      {"\xe9.wav", false},
      {"\xa3ukasz", false},
      {"caf\xe9", false},
      // Cut sequences, stray continuation bytes.
      {"\xc3", false},
      {"a\xe6\x97", false},
      {"\xa9.wav", false},
      {"\xc3\xa9\xa9", false},
      {"\xc3" "a", false},
      // Overlong forms, surrogates, beyond U+10FFFF, bytes never used.
      {"\xc0\xaf", false},
      {"\xc1\xbf", false},
      {"\xe0\x9f\xbf", false},
      {"\xf0\x8f\xbf\xbf", false},
      {"\xed\xa0\x80", false},
      {"\xed\x9f\xbf", true},  // U+D7FF, just below the surrogates
      {"\xf4\x90\x80\x80", false},
      {"\xf5\x80\x80\x80", false},
      {"\xfe", false},
      {"\xff\xfe", false},
      // One bad sequence anywhere makes the whole name the code page's.
      {"\xc3\xa9\xe9", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(ReadsAsUtf8(c.name), c.utf8) << ::testing::PrintToString(std::string(c.name));
  }
}

}  // namespace
}  // namespace vork
