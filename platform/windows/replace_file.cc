#include "platform/replace_file.h"

#include "platform/windows/new_file.h"
#include "platform/windows/steps.h"
#include "platform/windows/system_call.h"

namespace vork {

// A link at the name is replaced itself here: links are rare on Windows,
// and the rename by handle replaces what stands at the name.
Replacement BeginReplacement(const std::string& path, Site site) {
  CheckReplaceable(path, nullptr);
  Replacement replacement{path, PendingFile(""), FileHandle(), 0};
  replacement.file = CreateOutOfSight(path, replacement.temp, site);
  return replacement;
}

void CommitReplacement(Replacement& replacement, Site site) {
  MoveIntoPlace(replacement.file, replacement.target, site);
  replacement.temp.Commit();
  Close(replacement.file, windows_steps::kCloseNewFile);
}

}  // namespace vork
