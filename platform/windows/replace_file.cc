#include "platform/replace_file.h"

#include "platform/windows/new_file.h"
#include "platform/windows/steps.h"
#include "platform/windows/system_call.h"

namespace vork {

// A link at the name is replaced itself here: links are rare on Windows,
// and the move by handle replaces what stands at the name. What may not be
// replaced is refused before any data is written.
Replacement BeginReplacement(const std::string& path, Site site) {
  Replacement replacement(path, ExamineTarget(path, nullptr));
  GuardedFile& version = replacement.NewVersion();
  version.File() = CreateOutOfSight(path, version.Guard(), site);
  return replacement;
}

void CommitReplacement(Replacement& replacement, Site site) {
  GuardedFile& version = replacement.NewVersion();
  MoveIntoPlace(version.File(), version.Target(), replacement.KeptAttributes(), Flush::kBeforeMove,
                site);
  version.Commit();
  Close(version.File(), windows_steps::kCloseNewFile);
}

}  // namespace vork
