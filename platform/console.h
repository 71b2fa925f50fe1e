#pragma once
// Standard output. Every line goes out at once, through the same full-write
// loop as file data, so that what was printed before a failure is never
// lost in a buffer.

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace vork {

/// `text` with the CR LF every console line ends in, on every system.
inline std::string ConsoleLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  return line;
}

/// Writes ConsoleLine(text) with one request to the system. A process without
/// standard output fails with I/O code 105.
void WriteConsoleLine(std::string_view text, Site site);

/// Writes `text` as it stands, stopping silently at the first failure; for
/// the failure report, which has nowhere left to report to.
void WriteConsoleQuietly(std::string_view text) noexcept;

/// The system's alert, never written to standard output. Where there is
/// none (no terminal) nothing happens; nothing here can fail the run.
void SoundAlert() noexcept;

}  // namespace vork
