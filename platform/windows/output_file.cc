#include "platform/output_file.h"

#include "platform/windows/new_file.h"
#include "platform/windows/system_call.h"

namespace vork {

FileHandle ReplaceWithEmptyFile(const std::string& path, const FileIdentity& input, Site site) {
  CheckReplaceable(path, &input);
  PendingFile temp("");
  FileHandle file = CreateOutOfSight(path, temp, site);
  MoveIntoPlace(file, path, site);
  temp.Commit();
  return file;
}

OutputFile BeginOutput(const std::string& path, const FileIdentity& /*input*/, Site site) {
  OutputFile output{FileHandle(), PendingFile(""), path};
  output.file = CreateOutOfSight(path, output.pending, site);
  return output;
}

void NameOutput(OutputFile& output, const FileIdentity& input, Site site) {
  CheckReplaceable(output.target, &input);
  MoveIntoPlace(output.file, output.target, site);
  output.pending.path = output.target;  // Removed again until the caller commits.
}

}  // namespace vork
