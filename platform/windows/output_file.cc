#include "platform/output_file.h"

#include "platform/windows/new_file.h"
#include "platform/windows/system_call.h"

namespace vork {

// Where nothing stands at the name yet, a new file is made under it at
// once: a name looked up once, as a plain program does. Otherwise it is
// made beside it and moved over what stands there once complete.

OutputFile BeginGrowingOutput(const std::string& path, const FileIdentity& input, Site site) {
  OutputFile output(path);
  output.File() = CreateIfFree(path, nullptr, site);
  if (output.File().IsOpen()) {
    output.Guard().Arm(path);
    output.Commit();  // Not marked for deletion: it stays from the start.
    return output;
  }
  ExamineTarget(path, &input);
  output.File() = CreateOutOfSight(path, output.Guard(), site);
  return output;
}

// A file made under its own name is marked for deletion on close until it
// is complete, so that a killed run leaves nothing there either.
OutputFile BeginOutput(const std::string& path, const FileIdentity& /*input*/, Site site) {
  OutputFile output(path);
  output.File() = CreateIfFree(path, &output.Guard(), site);
  if (!output.File().IsOpen()) output.File() = CreateOutOfSight(path, output.Guard(), site);
  return output;
}

// The file is moved by its handle, so it is closed after the move: a failed
// close then leaves the complete new file in place.
void FinishOutput(OutputFile& output, std::uint64_t /*written*/, const FileIdentity& input,
                  OutputFolder& /*folder*/, Site name_site, Site close_site) {
  if (!output.IsBesideTarget()) {  // Under its own name from the start.
    KeepFile(output.File());
  } else {
    const DWORD kept_attributes = ExamineTarget(output.Target(), &input);
    MoveIntoPlace(output.File(), output.Target(), kept_attributes, Flush::kNo, name_site);
    output.Commit();  // The file it replaced is gone: this one stays.
  }
  Close(output.File(), close_site);
}

// Nothing here: the system writes the files out in its own time, as it
// does for any program that does not flush. What survives a power loss on
// each system is said in the README and the manual.
OutputFolder OpenOutputFolder(Site /*site*/) { return {}; }

void WaitForOutputData(OutputFile& /*output*/, Site /*site*/) {}

void MakeOutputsDurable(OutputFolder& /*folder*/, Site /*site*/) {}

}  // namespace vork
