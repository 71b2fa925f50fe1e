/*
 * Gathers each failure site as a compile-time constant, grouped by the part of the tool that
 * reports it, and keeps one list of them all that a compile-time check sorts and scans. Each code
 * carries its group in its upper 16 bits (front end 1, extraction 2, building 3) and a running
 * number in its lower 16 bits, so a new site takes the next free low number of its group and must
 * also be added to kAll.
 */
#pragma once
// Every place where the tool detects a failure, with the fixed code the
// failure report prints for it. Codes never change between builds and are
// unique; the static_assert below rejects a duplicate.

#include <algorithm>
#include <array>

#include "platform/failure.h"

namespace vork::sites {

// Front end.
inline constexpr Site kBannerLine{0x00010001};
inline constexpr Site kAnyAllocation{0x00010002};

// Extraction.
inline constexpr Site kExtractMissingArchiveLine{0x00020001};
// The extraction group runs without gaps from 0x00020001 to 0x0002001C, 28 sites in all.
inline constexpr Site kExtractStartLine{0x00020002};
inline constexpr Site kExtractOpenArchive{0x00020003};
inline constexpr Site kExtractArchiveStatus{0x00020004};
inline constexpr Site kExtractCreateManifest{0x00020005};
inline constexpr Site kExtractCopyBuffer{0x00020006};
inline constexpr Site kExtractReadHeader{0x00020007};
inline constexpr Site kExtractShortHeader{0x00020008};
inline constexpr Site kExtractEntryPastEnd{0x00020009};
inline constexpr Site kExtractCreateEntry{0x0002000A};
inline constexpr Site kExtractReadEntry{0x0002000B};
inline constexpr Site kExtractArchiveShrank{0x0002000C};
inline constexpr Site kExtractWriteEntry{0x0002000D};
inline constexpr Site kExtractCloseEntry{0x0002000E};
inline constexpr Site kExtractWriteManifest{0x0002000F};
inline constexpr Site kExtractCloseArchive{0x00020010};
inline constexpr Site kExtractCloseManifest{0x00020011};
inline constexpr Site kExtractTotalLine{0x00020012};
inline constexpr Site kExtractCopyEntry{0x00020013};
inline constexpr Site kExtractCheckManifestName{0x00020014};
inline constexpr Site kExtractRemoveManifestName{0x00020015};
inline constexpr Site kExtractSetManifestMode{0x00020016};
inline constexpr Site kExtractOverwriteManifest{0x00020017};
inline constexpr Site kExtractCheckEntryName{0x00020018};
inline constexpr Site kExtractRemoveEntryName{0x00020019};
inline constexpr Site kExtractSetEntryMode{0x0002001A};
inline constexpr Site kExtractLinkEntry{0x0002001B};
inline constexpr Site kExtractOverwriteEntry{0x0002001C};

// Building.
inline constexpr Site kBuildMissingManifestLine{0x00030001};
// The building group runs without gaps from 0x00030001 to 0x00030019, 25 sites, so the next one
// added takes 0x0003001A.
inline constexpr Site kBuildStartLine{0x00030002};
inline constexpr Site kBuildOpenManifest{0x00030003};
inline constexpr Site kBuildFollowArchiveLinks{0x00030004};
inline constexpr Site kBuildCheckArchive{0x00030005};
inline constexpr Site kBuildCreateTemporary{0x00030006};
inline constexpr Site kBuildCopyBuffer{0x00030007};
inline constexpr Site kBuildReadManifest{0x00030008};
inline constexpr Site kBuildMissingFileLine{0x00030009};
inline constexpr Site kBuildSizeMismatchLine{0x0003000A};
inline constexpr Site kBuildOpenInput{0x0003000B};
inline constexpr Site kBuildReadInput{0x0003000C};
inline constexpr Site kBuildInputShrank{0x0003000D};
inline constexpr Site kBuildWriteArchive{0x0003000E};
inline constexpr Site kBuildCloseInput{0x0003000F};
inline constexpr Site kBuildCloseManifest{0x00030010};
inline constexpr Site kBuildSetArchiveMode{0x00030011};
inline constexpr Site kBuildSyncArchive{0x00030012};
inline constexpr Site kBuildCloseArchive{0x00030013};
inline constexpr Site kBuildRenameArchive{0x00030014};
inline constexpr Site kBuildSyncDirectory{0x00030015};
inline constexpr Site kBuildTotalLine{0x00030016};
inline constexpr Site kBuildManifestBuffer{0x00030017};
inline constexpr Site kBuildCopyInput{0x00030018};
inline constexpr Site kBuildLinkTemporary{0x00030019};

// Holds all 55 sites, with std::array deducing its element type Site and its size from the list; a
// site left out here escapes the uniqueness check below, so each new constant must be listed here
// as well.
inline constexpr std::array kAll = {
    kBannerLine,           kAnyAllocation,

    kExtractMissingArchiveLine, kExtractStartLine,     kExtractOpenArchive,
    kExtractArchiveStatus,      kExtractCreateManifest, kExtractCopyBuffer,
    kExtractReadHeader,         kExtractShortHeader,    kExtractEntryPastEnd,
    kExtractCreateEntry,        kExtractReadEntry,      kExtractArchiveShrank,
    kExtractWriteEntry,         kExtractCloseEntry,     kExtractWriteManifest,
    kExtractCloseArchive,       kExtractCloseManifest,  kExtractTotalLine,
    kExtractCopyEntry,          kExtractCheckManifestName, kExtractRemoveManifestName,
    kExtractSetManifestMode,    kExtractOverwriteManifest, kExtractCheckEntryName,
    kExtractRemoveEntryName,    kExtractSetEntryMode,   kExtractLinkEntry,
    kExtractOverwriteEntry,

    kBuildMissingManifestLine, kBuildStartLine,        kBuildOpenManifest,
    kBuildFollowArchiveLinks,  kBuildCheckArchive,     kBuildCreateTemporary,
    kBuildCopyBuffer,          kBuildReadManifest,     kBuildMissingFileLine,
    kBuildSizeMismatchLine,    kBuildOpenInput,        kBuildReadInput,
    kBuildInputShrank,         kBuildWriteArchive,     kBuildCloseInput,
    kBuildCloseManifest,       kBuildSetArchiveMode,   kBuildSyncArchive,
    kBuildCloseArchive,        kBuildRenameArchive,    kBuildSyncDirectory,
    kBuildTotalLine,           kBuildManifestBuffer,   kBuildCopyInput,
    kBuildLinkTemporary,
};

constexpr bool AllCodesUnique() {
  // Only the codes are compared, so they are copied into a plain integer array of the same length;
  // sorting it at compile time needs a constexpr std::sort, which C++20 provides.
  auto codes = std::array<std::uint32_t, kAll.size()>{};
  for (std::size_t i = 0; i < kAll.size(); ++i) codes[i] = kAll[i].code;
  // Sorting puts equal codes next to each other: {0x00020002, 0x00010001, 0x00020002} becomes
  // {0x00010001, 0x00020002, 0x00020002}.
  std::sort(codes.begin(), codes.end());
  // adjacent_find returns the first position whose next neighbour is equal, or end() when no two
  // neighbours match, so end() means that no two codes are the same.
  return std::adjacent_find(codes.begin(), codes.end()) == codes.end();
}
// Evaluated while compiling, so a duplicate code stops the build instead of reaching a failure
// report.
static_assert(AllCodesUnique(), "two failure sites share a code");

}  // namespace vork::sites
