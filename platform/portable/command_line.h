#pragma once
// Where the system hands a program its command line as one text, the
// arguments are taken from it by these rules: the program's name comes
// first and is passed over; arguments are separated by runs of bytes 1 to
// 32; double quotes are removed, the bytes between a pair of them (blanks
// included) belong to the argument, and quoted and unquoted pieces run
// together into one argument; a pair of quotes with nothing between them
// at the start of an argument is passed over like a blank; a quote left
// open runs to the end. There are no escapes: a backslash is a byte like
// any other. Pure code, built on every system.

#include <string>
#include <string_view>

namespace vork {

/// The first argument after the program's name, "" when there is none.
std::string FirstArgumentOf(std::string_view command_line);

}  // namespace vork
