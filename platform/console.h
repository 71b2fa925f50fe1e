#pragma once
// Standard output. Every line goes out at once, through the same full-write
// loop as file data, so that what was printed before a failure is never
// lost in a buffer.

#include <string_view>

#include "platform/failure.h"

namespace vork {

/// Writes `text` and CR LF with one request to the system. A process without
/// standard output fails with I/O code 105.
void WriteConsoleLine(std::string_view text, Site site);

/// Writes `text` as it stands, stopping silently at the first failure; for
/// the failure report, which has nowhere left to report to.
void WriteConsoleQuietly(std::string_view text) noexcept;

/// The system's alert, never written to standard output. Where there is
/// none (no terminal) nothing happens; nothing here can fail the run.
void SoundAlert() noexcept;

}  // namespace vork
