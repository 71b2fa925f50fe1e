#include "platform/portable/command_line.h"

#include <gtest/gtest.h>

namespace vork {
namespace {

TEST(FirstArgumentOf, SplitsTheOneTextCommandLine) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view line;
    std::string_view first;
  } cases[] = {
      {"", ""},
      {"vork.exe", ""},
      {"vork.exe   \t ", ""},
      {"vork.exe -x", "-x"},
      {"vork.exe -x -b", "-x"},
      {"vork.exe\t-b", "-b"},
      // Every byte from 1 to 32 separates, not only blank and tab.
      {"vork.exe\x01-x\x1f", "-x"},
      {"vork.exe \x7f-x", "\x7f-x"},
      // The program's name is passed over by the same rules, quotes and all.
      {"\"C:\\Program Files\\vork.exe\" -x", "-x"},
      {"C:\\Program\" \"Files\\vork.exe -B", "-B"},
      // Quotes are removed; quoted and unquoted pieces make one argument.
      {"vork.exe \"-x\"", "-x"},
      {"vork.exe \"-x \"", "-x "},
      {"vork.exe -\"x\"", "-x"},
      {"vork.exe \"-\"x -b", "-x"},
      {"vork.exe -x\"\"", "-x"},
      {"vork.exe a\"\"b", "ab"},
      // An empty pair at the start of an argument is a blank.
      {"vork.exe \"\" -x", "-x"},
      {"vork.exe \"\"-x", "-x"},
      {"vork.exe \"\"\"\" -b", "-b"},
      {"vork.exe \"\"", ""},
      {"\"\"vork.exe -x", "-x"},
      // A quote left open runs to the end.
      {"vork.exe \"-x -b", "-x -b"},
      {"vork.exe \"", ""},
      {"vork.exe -x\" y", "-x y"},
      // No escapes: a backslash is a byte like any other.
      {"vork.exe \\\"-x", "\\-x"},
      {"vork.exe -x\\", "-x\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstArgumentOf(c.line), c.first) << "command line: [" << c.line << "]";
  }
}

}  // namespace
}  // namespace vork
