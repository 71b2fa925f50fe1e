#pragma once
// The failures a run can end with. Both travel as exceptions to the one
// failure report in app/; nothing on the way catches them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vork {

/// A fixed place in the program where a failure is detected. Printed in the
/// failure report as eight upper-case hex digits. The operations and the
/// front end name theirs in operations/sites.h; each port names the steps
/// inside its routines in a range of its own.
struct Site {
  std::uint32_t code;
};

/// Whether the codes of a list of sites are all different and all in
/// [low, high); each list checks itself with this when it is compiled.
template <std::size_t N>
constexpr bool CodesUniqueWithin(std::array<std::uint32_t, N> codes, std::uint32_t low,
                                 std::uint32_t high) {
  std::sort(codes.begin(), codes.end());
  return std::adjacent_find(codes.begin(), codes.end()) == codes.end() &&
         (N == 0 || (codes.front() >= low && codes.back() < high));
}

/// From an X-macro list of X(name, code), the Site constants and kAllCodes,
/// the array of their codes, so that no constant escapes the checks.
#define VORK_SITE_CONSTANT_(name, code) inline constexpr ::vork::Site name{code};
#define VORK_SITE_CODE_(name, code) std::uint32_t{code},
#define VORK_DEFINE_SITES(LIST) \
  LIST(VORK_SITE_CONSTANT_)     \
  inline constexpr std::array kAllCodes = {LIST(VORK_SITE_CODE_)};

/// A failed file or console operation.
struct EInOutError {
  Site site;
  int code;             ///< The I/O code: 2..5, 100, 101, 105, or the system's own error number.
  const char* message;  ///< Fixed text, or nullptr for "I/O error <code>".
};

/// Memory for a buffer could not be had.
struct EOutOfMemory {
  Site site;
};

/// The user asked the run to stop; it unwinds, removing what it was
/// writing, and the process then ends as the platform ends such a run.
struct Interrupted {};

inline constexpr int kIoReadBeyondEnd = 100;
inline constexpr int kIoDiskFull = 101;
inline constexpr int kIoNoStandardOutput = 105;
// Text that is not what it says it is (the runtime's "invalid format").
inline constexpr int kIoInvalidText = 106;

/// A read that ended at end of file before the requested bytes came.
inline EInOutError ReadBeyondEndOfFile(Site site) {
  return EInOutError{site, kIoReadBeyondEnd, "Read beyond end of file"};
}

/// The message of an I/O failure as the report prints it.
inline std::string MessageOf(const EInOutError& failure) {
  if (failure.message != nullptr) return failure.message;
  return "I/O error " + std::to_string(failure.code);
}

}  // namespace vork
