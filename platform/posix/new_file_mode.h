#pragma once
// Inside the POSIX port only: the permission bits new files are made with.

#include <sys/stat.h>

namespace vork {

/// What a new file is created with; the umask takes its bits away.
inline constexpr int kCreateMode = 0666;

/// 0666 less the umask. The umask can only be read by setting it, so it is
/// read once; the tool never changes it.
inline unsigned NewFileMode() {
  static const unsigned mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
  }();
  return mode;
}

}  // namespace vork
