#include "platform/portable/command_line.h"

#include <optional>

namespace vork {
namespace {

bool IsSeparator(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code >= 1 && code <= 32;
}

// The argument that begins at or after `position`, which moves past it;
// nothing when only separators are left.
std::optional<std::string> NextArgument(std::string_view line, std::size_t& position) {
  while (position < line.size()) {
    if (IsSeparator(line[position])) {
      ++position;
    } else if (line.substr(position, 2) == "\"\"") {
      position += 2;  // An empty pair at the start is passed over like a blank.
    } else {
      break;
    }
  }
  if (position == line.size()) return std::nullopt;
  std::string argument;
  bool quoted = false;
  for (; position < line.size(); ++position) {
    const char byte = line[position];
    if (byte == '"') {
      quoted = !quoted;
    } else if (!quoted && IsSeparator(byte)) {
      break;
    } else {
      argument.push_back(byte);
    }
  }
  return argument;
}

}  // namespace

std::string FirstArgumentOf(std::string_view command_line) {
  std::size_t position = 0;
  if (!NextArgument(command_line, position)) return "";
  return NextArgument(command_line, position).value_or("");
}

}  // namespace vork
