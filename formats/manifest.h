#pragma once
// The manifest main.txt: one line per entry file, "name;comment" and CR LF,
// as extraction writes it and as building reads it.
//
// Building reads it line by line as it streams in, holding at most
// kMaxHeldLine bytes of any line, so that memory stays flat whatever the
// length of a line. Lines end at LF, optionally preceded by CR; a CR not
// followed by LF is dropped. The last line counts without a line end. Byte
// 26 ends the manifest when it is the first byte of the file or the byte
// right after a LF. A UTF-8 byte-order mark at the very start of the file,
// as some editors write, is skipped. Every other byte, 0 included, belongs
// to the line.
//
// A file that starts with a UTF-16 byte-order mark (FF FE little-endian,
// FE FF big-endian: Notepad's "Unicode") is UTF-16 text: it is read as if
// it had been saved as UTF-8, and the same rules apply to that. Without a
// mark nothing is guessed. A surrogate without its partner, or a text that
// ends inside a character, makes the manifest malformed: no line is made
// of it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/utf16_text.h"

namespace vork {

/// The comment extraction puts on the manifest's first line, and only there.
inline constexpr std::string_view kManifestComment =
    "This is a comment, write any info you need after the \";\"";

/// "SFX_" + the index, zero-padded to four digits (longer ones whole) + ".wav".
std::string EntryFileName(std::uint64_t index);

/// One manifest line as extraction writes it: name, ";", comment, CR LF.
std::string FormatManifestLine(std::string_view file_name, std::string_view comment);

/// How much of a line is held: more than any path Linux takes (4,096
/// bytes) or Windows takes without a \\?\ prefix. A \\?\ path in UTF-8
/// can be longer (up to 32,767 UTF-16 units); a name cut here is marked
/// `name_runs_past_cut` and counts as missing, so a cut never makes a line
/// name another file.
inline constexpr std::size_t kMaxHeldLine = 65536;

struct ManifestLine {
  std::string text;  ///< The line, or its first kMaxHeldLine bytes.
  /// The line was cut before its first ";", and the name went on past the
  /// cut with a byte above 32: the name is longer than `text` shows.
  bool name_runs_past_cut = false;
};

/// What a read of the manifest came to.
enum class ManifestRead {
  kLine,       ///< A line is complete: moved to the caller's `line`.
  kNeedMore,   ///< The input ran out inside a line: feed more.
  kEnd,        ///< The manifest has ended: byte 26, or the file's end.
  kMalformed,  ///< UTF-16 text that is not well formed: read no further.
};

/// Splits the manifest into lines as its bytes arrive, in pieces of any
/// size.
class ManifestReader {
 public:
  /// Consumes bytes from the front of `input` until a line is complete,
  /// the input runs out, or the manifest ends (byte 26).
  ManifestRead Next(std::string_view& input, ManifestLine& line);

  /// At the end of the file: the last line, which had no line end
  /// (kLine), kEnd where there is none, or kMalformed where UTF-16 text
  /// ended inside a character.
  ManifestRead Finish(ManifestLine& line);

 private:
  bool Take(char byte, ManifestLine& line);
  void Hold(char byte);
  void ReleaseHeldBack();
  void SkipByteOrderMark(std::string_view& input);
  void TakeLine(ManifestLine& line);

  ManifestLine line_;
  bool comment_begun_ = false;         // A ";" was seen in the current line.
  bool pending_cr_ = false;            // The last byte was a CR, dropped unless LF follows.
  bool after_line_feed_ = true;        // The file's start counts as after a LF.
  bool in_line_ = false;               // Some byte of the current line was read.
  bool ended_ = false;                 // Byte 26 ended the manifest.
  bool past_start_ = false;            // The file's first bytes were told from a byte-order mark.
  std::string_view mark_;              // The byte-order mark the file's first byte may begin.
  std::size_t mark_matched_ = 0;       // Bytes of it seen at the start so far.
  std::optional<Utf16Decoder> utf16_;  // Set by a UTF-16 byte-order mark.
};

/// The file name a line names: the text before its first ";", with bytes 0
/// to 32 trimmed from both ends. Empty means the line names no file. For a
/// name that runs past the cut, the held part with only its front trimmed.
std::string NameOfLine(const ManifestLine& line);

}  // namespace vork
