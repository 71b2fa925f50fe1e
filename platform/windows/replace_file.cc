#include "platform/replace_file.h"

#include "platform/windows/new_file.h"
#include "platform/windows/steps.h"
#include "platform/windows/system_call.h"

namespace vork {

// A link at the name is replaced itself here: links are rare on Windows,
// and the move by handle replaces what stands at the name. What may not be
// replaced is refused before any data is written.
Replacement BeginReplacement(const std::string& path, Site site) {
  Replacement replacement{path, PendingFile(), FileHandle(), ExamineTarget(path, nullptr)};
  replacement.file = CreateOutOfSight(path, replacement.temp, site);
  return replacement;
}

void CommitReplacement(Replacement& replacement, Site site) {
  MoveIntoPlace(replacement.file, replacement.target, replacement.kept_attributes,
                Flush::kBeforeMove, site);
  replacement.temp.Commit();
  Close(replacement.file, windows_steps::kCloseNewFile);
}

}  // namespace vork
