#pragma once
// Inside the Windows port only: the names the port hands the system. The
// system holds names in UTF-16; the tool's names are bytes. Each name is
// turned into UTF-16 itself (UTF-8 where its bytes read so, the ANSI code
// page otherwise) and made a full path, so that no name passes through the
// code page as a whole path would, where characters outside it become
// look-alikes ("Ł" becomes "L", "∕" becomes "/").

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace vork {

/// The full path of `name` in UTF-16, in the \\?\ form where it is longer
/// than MAX_PATH allows, so that a name the port makes (a temporary name a
/// few characters longer than its target) never fails where the target
/// would fit. A name that cannot be converted fails at `site`.
std::wstring SystemName(std::string_view name, Site site);

/// As SystemName; false where the name cannot be converted.
bool TrySystemName(std::string_view name, std::wstring& system_name);

}  // namespace vork
