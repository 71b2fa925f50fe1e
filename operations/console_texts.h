#pragma once
// Every text the front end and the operations print, fixed to the byte
// ("Switchs" and "no found" included): one list that the code and the
// check of the manual (tests/check_manual.py) both read. That check takes
// each line of the list below as one text and fails on a line it cannot
// read, so none can drop out of it unseen. The system's error messages are
// in each port's table, the read past the end in platform/failure.h.

#include <string_view>

namespace vork::texts {

// X(name, text)
#define VORK_CONSOLE_TEXTS(X)                                                             \
  /* The banner, printed on every run. */                                                 \
  X(kBannerTitle, "VORK builder, version 1.0")                                            \
  X(kBannerCredit, "Splits a sound archive into WAV files and joins them again.")         \
  X(kBannerUsage, "Usage:  VORK -x|b")                                                    \
  X(kBannerExtractSwitch, "Switchs: -x : Extract WAV files from MAIN.SFX")                \
  X(kBannerBuildSwitch, "         -b : Build MAIN.SFX with the WAV files using main.txt") \
  /* Extraction. */                                                                       \
  X(kArchiveMissing, "Error...Main.sfx no found.")                                        \
  X(kExtracting, "Extracting WAV files...")                                               \
  X(kExtractedTotal, "Total WAV extracted:")                                              \
  /* Building. */                                                                         \
  X(kManifestMissing, "Error...Main.txt no found.")                                       \
  X(kBuilding, "Building MAIN.SFX...")                                                    \
  X(kFileMissing, "Error...file not exist:")                                              \
  X(kSizeMismatch, "Error...WAV size mismatch:")                                          \
  X(kBuiltTotal, "Total WAVs added:")                                                     \
  X(kInvalidUtf16Manifest, "main.txt is not valid UTF-16")                                \
  /* The failure report: its fixed parts, its classes, the front end's messages. */       \
  X(kReportException, "Exception")                                                        \
  X(kReportInModule, "in module")                                                         \
  X(kReportAt, "at")                                                                      \
  X(kInOutErrorClass, "EInOutError")                                                      \
  X(kOutOfMemoryClass, "EOutOfMemory")                                                    \
  X(kOutOfMemory, "Out of memory")                                                        \
  X(kUnexpectedFailure, "Unexpected failure")

#define VORK_CONSOLE_TEXT_(name, text) inline constexpr std::string_view name = text;
VORK_CONSOLE_TEXTS(VORK_CONSOLE_TEXT_)
#undef VORK_CONSOLE_TEXT_

}  // namespace vork::texts
