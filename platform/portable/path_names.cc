/*
 * Splits a path at its last separator and builds the temporary name beside a target from those
 * parts; the caller says which bytes separate.
 */
#include "platform/portable/path_names.h"

namespace vork {

std::string_view BaseNameOf(std::string_view path, std::string_view separators) {
  const auto separator = path.find_last_of(separators);
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string_view FolderPartOf(std::string_view path, std::string_view separators) {
  const auto separator = path.find_last_of(separators);
  // The part keeps its final separator, so "sounds/a.wav" gives "sounds/", and a name appended to
  // it needs no separator of its own.
  return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator + 1);
}

std::string FolderOf(std::string_view path, std::string_view separators) {
  const std::string_view folder = FolderPartOf(path, separators);
  return folder.empty() ? std::string(".") : std::string(folder);
}

std::string TemporaryNameFor(std::string_view target, std::uint64_t process_id, int attempt,
                             std::string_view separators) {
  std::string name(FolderPartOf(target, separators));
  name.append(".").append(BaseNameOf(target, separators)).append(".");
  name.append(std::to_string(process_id));
  // The first attempt, 0, carries no suffix.
  if (attempt > 0) name.append("-").append(std::to_string(attempt));
  return name.append(".tmp");
}

}  // namespace vork
