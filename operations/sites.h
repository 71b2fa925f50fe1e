#pragma once
// Every place in the front end and the operations where the tool detects a
// failure, with the fixed code the failure report prints for it: one site
// per platform call. Codes never change between builds. The list below is
// the only one; the constants and the uniqueness check are both made from
// it. The steps inside a platform routine have codes of their port's own
// range, from 0x00040000 up.

#include <array>
#include <cstdint>

#include "platform/failure.h"

// X(name, code)
#define VORK_SITES(X)                       \
  /* Front end. */                          \
  X(kBannerLine, 0x00010001)                \
  X(kAnyAllocation, 0x00010002)             \
  X(kUnexpectedFailure, 0x00010003)         \
  X(kPrepareProcess, 0x00010004)            \
  /* Extraction. */                         \
  X(kExtractMissingArchiveLine, 0x00020001) \
  X(kExtractStartLine, 0x00020002)          \
  X(kExtractOpenArchive, 0x00020003)        \
  X(kExtractArchiveStatus, 0x00020004)      \
  X(kExtractCreateManifest, 0x00020005)     \
  X(kExtractCopyBuffer, 0x00020006)         \
  X(kExtractReadHeader, 0x00020007)         \
  X(kExtractShortHeader, 0x00020008)        \
  X(kExtractEntryPastEnd, 0x00020009)       \
  X(kExtractCreateEntry, 0x0002000A)        \
  X(kExtractReadEntry, 0x0002000B)          \
  X(kExtractArchiveShrank, 0x0002000C)      \
  X(kExtractWriteEntry, 0x0002000D)         \
  X(kExtractCloseEntry, 0x0002000E)         \
  X(kExtractWriteManifest, 0x0002000F)      \
  X(kExtractCloseArchive, 0x00020010)       \
  X(kExtractCloseManifest, 0x00020011)      \
  X(kExtractTotalLine, 0x00020012)          \
  X(kExtractCopyEntry, 0x00020013)          \
  X(kExtractNameEntry, 0x0002001B)          \
  X(kExtractMakeDurable, 0x0002001C)        \
  X(kExtractOpenFolder, 0x0002001D)         \
  X(kExtractNameManifest, 0x0002001E)       \
  X(kExtractWaitManifest, 0x0002001F)       \
  /* Building. */                           \
  X(kBuildMissingManifestLine, 0x00030001)  \
  X(kBuildStartLine, 0x00030002)            \
  X(kBuildOpenManifest, 0x00030003)         \
  X(kBuildCreateTemporary, 0x00030006)      \
  X(kBuildCopyBuffer, 0x00030007)           \
  X(kBuildReadManifest, 0x00030008)         \
  X(kBuildMissingFileLine, 0x00030009)      \
  X(kBuildSizeMismatchLine, 0x0003000A)     \
  X(kBuildOpenInput, 0x0003000B)            \
  X(kBuildReadInput, 0x0003000C)            \
  X(kBuildInputShrank, 0x0003000D)          \
  X(kBuildWriteArchive, 0x0003000E)         \
  X(kBuildCloseInput, 0x0003000F)           \
  X(kBuildCloseManifest, 0x00030010)        \
  X(kBuildReplaceArchive, 0x00030014)       \
  X(kBuildTotalLine, 0x00030016)            \
  X(kBuildManifestBuffer, 0x00030017)       \
  X(kBuildCopyInput, 0x00030018)            \
  X(kBuildManifestText, 0x00030019)

namespace vork::sites {

VORK_DEFINE_SITES(VORK_SITES)

static_assert(CodesUniqueWithin(kAllCodes, 0x00010000, 0x00040000),
              "two failure sites share a code, or one is in the ports' range");

}  // namespace vork::sites
