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
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

// The byte-order mark a file starting with `byte` may start with, if any.
std::string_view MarkStartingWith(char byte) {
  for (const std::string_view mark : {kUtf8Mark, kUtf16LittleEndianMark, kUtf16BigEndianMark}) {
    if (mark.front() == byte) return mark;
  }
  return {};
}

bool IsBlank(char byte) { return static_cast<unsigned char>(byte) <= 32; }

}  // namespace

void ManifestReader::Hold(char byte) {
  if (byte == ';') comment_begun_ = true;
  if (line_.text.size() < kMaxHeldLine) {
    line_.text.push_back(byte);
    return;
  }
  // Past the cut only one thing matters: whether the name goes on.
  if (!comment_begun_ && !IsBlank(byte)) line_.name_runs_past_cut = true;
}

// The bytes held back as the start of a byte-order mark begin the first
// line after all.
void ManifestReader::ReleaseHeldBack() {
  past_start_ = true;
  for (std::size_t i = 0; i < mark_matched_; ++i) {
    in_line_ = true;
    after_line_feed_ = false;
    Hold(mark_[i]);
  }
}

// At the file's start, takes a byte-order mark from the front of `input`,
// holding back what may be its start until the bytes that tell have come.
void ManifestReader::SkipByteOrderMark(std::string_view& input) {
  while (!past_start_ && !input.empty()) {
    if (mark_matched_ == 0) mark_ = MarkStartingWith(input.front());
    if (mark_matched_ == mark_.size() || input.front() != mark_[mark_matched_]) {
      ReleaseHeldBack();
      return;
    }
    input.remove_prefix(1);
    if (++mark_matched_ < mark_.size()) continue;
    past_start_ = true;
    if (mark_ != kUtf8Mark) utf16_.emplace(mark_ == kUtf16BigEndianMark);
  }
}

void ManifestReader::TakeLine(ManifestLine& line) {
  line = std::move(line_);
  line_ = ManifestLine{};
  comment_begun_ = false;
  in_line_ = false;
}

// Reads one byte of the text; true where it completes a line, now in `line`.
bool ManifestReader::Take(char byte, ManifestLine& line) {
  if (pending_cr_) {
    pending_cr_ = false;
    if (byte == '\n') {
      after_line_feed_ = true;
      TakeLine(line);
      return true;
    }
  }
  if (byte == kEndOfManifest && after_line_feed_) {
    ended_ = true;
    return false;
  }
  after_line_feed_ = byte == '\n';
  if (byte == '\n') {
    TakeLine(line);
    return true;
  }
  in_line_ = true;
  if (byte == '\r') {
    pending_cr_ = true;
  } else {
    Hold(byte);
  }
  return false;
}

ManifestRead ManifestReader::Next(std::string_view& input, ManifestLine& line) {
  SkipByteOrderMark(input);
  while (!ended_ && !input.empty()) {
    if (!utf16_) {
      const char byte = input.front();
      input.remove_prefix(1);
      if (Take(byte, line)) return ManifestRead::kLine;
      continue;
    }
    char utf8[4];
    std::size_t length = 0;
    const Utf16Decoded decoded = utf16_->Next(input, utf8, length);
    if (decoded == Utf16Decoded::kMalformed) return ManifestRead::kMalformed;
    if (decoded == Utf16Decoded::kNeedMore) break;
    // Only a LF completes a line, and it is a character of one byte.
    for (std::size_t i = 0; i < length; ++i) {
      if (Take(utf8[i], line)) return ManifestRead::kLine;
    }
  }
  return ended_ ? ManifestRead::kEnd : ManifestRead::kNeedMore;
}

ManifestRead ManifestReader::Finish(ManifestLine& line) {
  if (ended_) return ManifestRead::kEnd;
  if (utf16_ && (utf16_->Malformed() || utf16_->CutShort())) return ManifestRead::kMalformed;
  if (!past_start_) ReleaseHeldBack();
  pending_cr_ = false;
  if (!in_line_) return ManifestRead::kEnd;
  TakeLine(line);
  return ManifestRead::kLine;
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
