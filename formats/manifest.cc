#include "formats/manifest.h"

#include <algorithm>

#include "utypes/utypes.h"

namespace vork {

std::string EntryFileName(std::uint64_t index) {
  std::string digits = std::to_string(index);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "SFX_" + digits + ".wav";
}

std::string FormatManifestLine(std::string_view file_name, std::string_view comment) {
  std::string line;
  line.reserve(file_name.size() + comment.size() + 3);
  line.append(file_name).append(";").append(comment).append("\r\n");
  return line;
}

namespace {

constexpr char kEndOfManifest = 26;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char byte) { return static_cast<unsigned char>(byte) <= 32; }

void Hold(ManifestReader& reader, char byte) {
  if (byte == ';') reader.comment_begun = true;
  if (reader.line.text.size() < kMaxHeldLine) {
    reader.line.text.push_back(byte);
    return;
  }
  // Past the cut only one thing matters: whether the name goes on.
  if (!reader.comment_begun && !IsBlank(byte)) reader.line.name_runs_past_cut = true;
}

// The bytes held back as the start of a byte-order mark begin the first
// line after all.
void ReleaseHeldBack(ManifestReader& reader) {
  reader.past_start = true;
  for (std::size_t i = 0; i < reader.mark_matched; ++i) {
    reader.in_line = true;
    reader.after_line_feed = false;
    Hold(reader, kByteOrderMark[i]);
  }
}

// At the file's start, takes a byte-order mark from the front of `input`,
// holding back what may be its start until the bytes that tell have come.
void SkipByteOrderMark(ManifestReader& reader, std::string_view& input) {
  while (!reader.past_start && !input.empty()) {
    if (input.front() != kByteOrderMark[reader.mark_matched]) {
      ReleaseHeldBack(reader);
      return;
    }
    input.remove_prefix(1);
    if (++reader.mark_matched == kByteOrderMark.size()) reader.past_start = true;
  }
}

void TakeLine(ManifestReader& reader, ManifestLine& line) {
  line = std::move(reader.line);
  reader.line = ManifestLine{};
  reader.comment_begun = false;
  reader.in_line = false;
}

}  // namespace

bool NextManifestLine(ManifestReader& reader, std::string_view& input, ManifestLine& line) {
  SkipByteOrderMark(reader, input);
  while (!reader.ended && !input.empty()) {
    const char byte = input.front();
    input.remove_prefix(1);
    if (reader.pending_cr) {
      reader.pending_cr = false;
      if (byte == '\n') {
        reader.after_line_feed = true;
        TakeLine(reader, line);
        return true;
      }
    }
    if (byte == kEndOfManifest && reader.after_line_feed) {
      reader.ended = true;
      break;
    }
    reader.after_line_feed = byte == '\n';
    if (byte == '\n') {
      TakeLine(reader, line);
      return true;
    }
    reader.in_line = true;
    if (byte == '\r') {
      reader.pending_cr = true;
    } else {
      Hold(reader, byte);
    }
  }
  return false;
}

bool LastManifestLine(ManifestReader& reader, ManifestLine& line) {
  if (!reader.past_start) ReleaseHeldBack(reader);
  reader.pending_cr = false;
  if (!reader.in_line) return false;
  TakeLine(reader, line);
  return true;
}

std::string NameOfLine(const ManifestLine& line) {
  const std::string field = UTypes::ExtractField(line.text, ";", 0);
  const auto first = std::find_if_not(field.begin(), field.end(), IsBlank);
  const auto last = line.name_runs_past_cut
                        ? field.end()
                        : std::find_if_not(field.rbegin(), field.rend(), IsBlank).base();
  return first < last ? std::string(first, last) : std::string();
}

}  // namespace vork
