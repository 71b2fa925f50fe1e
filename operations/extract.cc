#include "operations/extract.h"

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
#include "platform/output_file.h"

namespace vork {
namespace {

constexpr CopySites kEntryCopySites{sites::kExtractCopyEntry, sites::kExtractReadEntry,
                                    sites::kExtractWriteEntry, sites::kExtractArchiveShrank};

// The archive read sequentially through the copy buffer. The bytes in
// [begin, end) of the buffer are read but not yet copied.
struct ArchiveStream {
  FileHandle file;
  FileStatus status;       // Taken once, when the run opens the archive.
  std::uint64_t read = 0;  // Bytes read from the file so far.
  Copier copier;
  std::size_t begin = 0;
  std::size_t end = 0;

  std::size_t Available() const { return end - begin; }
  const std::byte* Data() const { return copier.buffer.data.get() + begin; }
};

// Moves what is left to the front of the buffer and reads more behind it,
// never past the size the archive had when the run opened it.
void Refill(ArchiveStream& stream, Site read_site) {
  std::byte* base = stream.copier.buffer.data.get();
  const std::size_t kept = stream.Available();
  std::copy(base + stream.begin, base + stream.end, base);
  const std::size_t room =
      std::min<std::uint64_t>(stream.copier.buffer.size - kept, stream.status.size - stream.read);
  const std::size_t got = ReadUpTo(stream.file, base + kept, room, read_site);
  stream.read += got;
  stream.begin = 0;
  stream.end = kept + got;
}

// Copies the next `span` bytes of the archive to `out`. What is already in
// the buffer is written from there; a rest longer than the buffer goes
// through CopySpan, which copies it in the kernel.
void CopyEntry(ArchiveStream& stream, std::uint64_t span, const FileHandle& out) {
  while (span > 0) {
    if (stream.Available() == 0 && span > stream.copier.buffer.size) {
      CopySpan(stream.file, out, span, stream.copier, kEntryCopySites);
      stream.read += span;
      return;
    }
    if (stream.Available() == 0) {
      Refill(stream, sites::kExtractReadEntry);
      // The span was checked against the size, so only a file that shrank
      // since then runs out here.
      if (stream.Available() == 0) throw ReadBeyondEndOfFile(sites::kExtractArchiveShrank);
    }
    const std::size_t chunk = std::min<std::uint64_t>(span, stream.Available());
    WriteAll(out, stream.Data(), chunk, sites::kExtractWriteEntry);
    stream.begin += chunk;
    span -= chunk;
  }
}

}  // namespace

Outcome RunExtract() {
  if (!IsExistingFile(kArchiveName)) {
    WriteConsoleLine(texts::kArchiveMissing, sites::kExtractMissingArchiveLine);
    return Outcome::kStoppedWithError;
  }
  WriteConsoleLine(texts::kExtracting, sites::kExtractStartLine);

  ArchiveStream archive;
  archive.file = OpenForReading(kArchiveName, OthersMay::kReadAndWrite, sites::kExtractOpenArchive);
  archive.status = StatusOf(archive.file, sites::kExtractArchiveStatus);
  const FileIdentity& input = archive.status.identity;
  // Holds every output until its data is on disk, for the total.
  OutputFolder folder = OpenOutputFolder(sites::kExtractOpenFolder);
  // An earlier main.txt stays until the last entry is listed in the new one.
  OutputFile manifest = BeginGrowingOutput(kManifestName, input, sites::kExtractCreateManifest);
  archive.copier.buffer = AllocateBuffer(kCopyBufferSize, sites::kExtractCopyBuffer);

  std::uint64_t index = 0;
  std::uint64_t position = 0;
  std::string_view comment = kManifestComment;
  while (position < archive.status.size) {
    if (archive.Available() < kEntryHeaderSize) Refill(archive, sites::kExtractReadHeader);
    const std::uint64_t bytes_left = archive.status.size - position;
    const std::span header(archive.Data(), archive.Available());
    const auto span = CompleteEntrySpan(header, bytes_left);
    if (!span) {
      // Checked before the entry's file exists, so a cut entry leaves none.
      throw ReadBeyondEndOfFile(bytes_left < kEntryHeaderSize ? sites::kExtractShortHeader
                                                              : sites::kExtractEntryPastEnd);
    }

    const std::string name = EntryFileName(index);
    OutputFile entry = BeginOutput(name, input, sites::kExtractCreateEntry);
    CopyEntry(archive, *span, entry.File());
    FinishOutput(entry, *span, input, folder, sites::kExtractNameEntry, sites::kExtractCloseEntry);
    // Written at once, so that a main.txt growing in view lists, after any
    // later failure, every entry file already complete.
    WriteAll(manifest.File(), FormatManifestLine(name, comment), sites::kExtractWriteManifest);
    entry.Commit();

    position += *span;
    ++index;
    comment = {};
  }

  Close(archive.file, sites::kExtractCloseArchive);
  // An earlier main.txt gives way only to a new one whose every byte is on
  // the disk: a power loss leaves the one or the other, never a list cut
  // short or zeros where the user's list stood.
  WaitForOutputData(manifest, sites::kExtractWaitManifest);
  FinishOutput(manifest, /*written=*/0, input, folder, sites::kExtractNameManifest,
               sites::kExtractCloseManifest);
  manifest.Commit();
  // Once the total shows, the entries and main.txt survive a power loss
  // where the system makes that cheap enough (Linux; see the README).
  MakeOutputsDurable(folder, sites::kExtractMakeDurable);
  WriteConsoleLine(std::string(texts::kExtractedTotal) + std::to_string(index),
                   sites::kExtractTotalLine);
  return Outcome::kDone;
}

}  // namespace vork
