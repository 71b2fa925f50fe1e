#pragma once
// Inside platform/ only: the permission bits a new file gets.

#include <sys/stat.h>

namespace vork {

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
