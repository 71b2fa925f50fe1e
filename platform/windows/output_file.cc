#include "platform/output_file.h"

#include "platform/windows/new_file.h"
#include "platform/windows/system_call.h"

namespace vork {

// Where nothing stands at the name yet, a new file is made under it at
// once: a name looked up once, as a plain program does. Otherwise it is
// made beside it and moved over what stands there once complete.

FileHandle ReplaceWithEmptyFile(const std::string& path, const FileIdentity& input, Site site) {
  if (FileHandle file = CreateIfFree(path, nullptr, site); file.IsOpen()) return file;
  const DWORD kept_attributes = ExamineTarget(path, &input);
  PendingFile temp;
  FileHandle file = CreateOutOfSight(path, temp, site);
  MoveIntoPlace(file, path, kept_attributes, Flush::kNo, site);
  temp.Commit();
  return file;
}

// A file made under its own name is marked for deletion on close until it
// is complete, so that a killed run leaves nothing there either.
OutputFile BeginOutput(const std::string& path, const FileIdentity& /*input*/, Site site) {
  OutputFile output{FileHandle(), PendingFile(), path};
  output.file = CreateIfFree(path, &output.pending, site);
  if (!output.file.IsOpen()) output.file = CreateOutOfSight(path, output.pending, site);
  return output;
}

void NameOutput(OutputFile& output, const FileIdentity& input, Site site) {
  if (output.pending.Name() == output.target) {  // Under its own name from the start.
    KeepFile(output.file);
    return;
  }
  const DWORD kept_attributes = ExamineTarget(output.target, &input);
  MoveIntoPlace(output.file, output.target, kept_attributes, Flush::kNo, site);
  output.pending.Arm(output.target);  // Removed again until the caller commits.
}

}  // namespace vork
