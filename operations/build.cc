#include "operations/build.h"

#include <algorithm>
#include <string>

#include "formats/entry_header.h"
#include "formats/manifest.h"
#include "operations/console_texts.h"
#include "operations/copy_span.h"
#include "operations/sites.h"
#include "operations/working_files.h"
#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/replace_file.h"

namespace vork {
namespace {

constexpr std::size_t kManifestBufferSize = 64 << 10;

// main.txt as it streams in through its own small buffer.
struct ManifestStream {
  FileHandle file;
  Buffer buffer;
  std::string_view unread;
  ManifestReader reader;
  bool at_end = false;
};

// A UTF-16 main.txt that is not well formed would name files that do not
// exist, or other files than its author meant: building stops instead.
[[noreturn]] void StopAtMalformedText() {
  throw EInOutError{sites::kBuildManifestText, kIoInvalidText, texts::kInvalidUtf16Manifest.data()};
}

bool ReadNextLine(ManifestStream& manifest, ManifestLine& line) {
  for (;;) {
    ManifestRead read = manifest.reader.Next(manifest.unread, line);
    if (read == ManifestRead::kNeedMore && manifest.at_end) read = manifest.reader.Finish(line);
    if (read == ManifestRead::kMalformed) StopAtMalformedText();
    if (read != ManifestRead::kNeedMore) return read == ManifestRead::kLine;
    auto* data = manifest.buffer.data.get();
    const std::size_t got =
        ReadUpTo(manifest.file, data, manifest.buffer.size, sites::kBuildReadManifest);
    manifest.unread = std::string_view(reinterpret_cast<const char*>(data), got);
    manifest.at_end = got < manifest.buffer.size;  // ReadUpTo stops short only at the end.
  }
}

enum class Appended { kWhole, kSizeMismatch };

constexpr CopySites kInputCopySites{sites::kBuildCopyInput, sites::kBuildReadInput,
                                    sites::kBuildWriteArchive, sites::kBuildInputShrank};

// Appends the `size` bytes of the file `name` to `out`, unless its size is
// not its RIFF span: such a file would shift every later entry's boundary.
// The first block goes through the buffer, where the header is checked.
Appended AppendFile(const std::string& name, std::uint64_t size, Copier& copier,
                    const FileHandle& out) {
  FileHandle in = OpenForReading(name, OthersMay::kReadAndWrite, sites::kBuildOpenInput);
  if (size > 0) {
    const std::size_t first = std::min<std::uint64_t>(size, copier.buffer.size);
    std::byte* data = copier.buffer.data.get();
    const std::size_t got = ReadUpTo(in, data, first, sites::kBuildReadInput);
    if (got < first) throw ReadBeyondEndOfFile(sites::kBuildInputShrank);
    // Also refuses a file too short to hold a header.
    if (CompleteEntrySpan(std::span(data, got), size) != size) return Appended::kSizeMismatch;
    WriteAll(out, data, got, sites::kBuildWriteArchive);
    CopySpan(in, out, size - got, copier, kInputCopySites);
  }
  Close(in, sites::kBuildCloseInput);
  return Appended::kWhole;
}

void StopAt(std::string_view error_line, const std::string& name, Site site) {
  SoundAlert();
  WriteConsoleLine(std::string(error_line) + name, site);
}

}  // namespace

Outcome RunBuild() {
  if (!IsExistingFile(kManifestName)) {
    WriteConsoleLine(texts::kManifestMissing, sites::kBuildMissingManifestLine);
    return Outcome::kStoppedWithError;
  }
  WriteConsoleLine(texts::kBuilding, sites::kBuildStartLine);

  ManifestStream manifest;
  manifest.file = OpenForReading(kManifestName, OthersMay::kOnlyRead, sites::kBuildOpenManifest);
  Replacement archive = BeginReplacement(kArchiveName, sites::kBuildCreateTemporary);
  Copier copier{AllocateBuffer(kCopyBufferSize, sites::kBuildCopyBuffer)};
  manifest.buffer = AllocateBuffer(kManifestBufferSize, sites::kBuildManifestBuffer);

  std::uint64_t count = 0;
  ManifestLine line;
  while (ReadNextLine(manifest, line)) {
    const std::string name = NameOfLine(line);
    if (name.empty()) continue;
    const auto size = line.name_runs_past_cut ? std::nullopt : RegularFileSize(name);
    if (!size) {
      StopAt(texts::kFileMissing, name, sites::kBuildMissingFileLine);
      return Outcome::kStoppedWithError;
    }
    if (AppendFile(name, *size, copier, archive.File()) == Appended::kSizeMismatch) {
      StopAt(texts::kSizeMismatch, name, sites::kBuildSizeMismatchLine);
      return Outcome::kStoppedWithError;
    }
    ++count;
  }

  Close(manifest.file, sites::kBuildCloseManifest);
  CommitReplacement(archive, sites::kBuildReplaceArchive);
  WriteConsoleLine(std::string(texts::kBuiltTotal) + std::to_string(count), sites::kBuildTotalLine);
  return Outcome::kDone;
}

}  // namespace vork
