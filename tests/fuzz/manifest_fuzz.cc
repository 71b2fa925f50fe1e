// Fuzzes the streamed manifest reader and name extraction against a plain
// reference that holds the whole file: the lines and names must agree, and
// must not depend on how the bytes are split into pieces. A UTF-16 text
// (after its byte-order mark) is decoded whole by the reference first; one
// that is not well formed must be found so, with only the lines complete
// before the fault read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/manifest.h"
#include "utypes/utypes.h"

namespace {

using vork::ManifestLine;

void AppendUtf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The UTF-8 of the UTF-16 `bytes`, as far as they are well formed; whether
// they all were.
std::string DecodeUtf16(std::string_view bytes, bool big_endian, bool& well_formed) {
  std::vector<char16_t> units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first));
  }
  std::string out;
  well_formed = false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return out;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return out;
      AppendUtf8(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00),
                 out);
      ++i;
      continue;
    }
    AppendUtf8(unit, out);
  }
  well_formed = bytes.size() % 2 == 0;
  return out;
}

// The rules, applied to the whole text at once: the lines, and whether
// byte 26 ended them. With `complete_only`, a last line without its LF is
// left out.
std::vector<std::string> ReferenceLines(std::string_view text, bool complete_only, bool& ended) {
  ended = false;
  std::vector<std::string> lines;
  std::string line;
  bool in_line = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char byte = text[i];
    const bool after_line_feed = i == 0 || text[i - 1] == '\n';
    if (byte == 26 && after_line_feed) {
      ended = true;
      return lines;
    }
    if (byte == '\n') {
      lines.push_back(line);
      line.clear();
      in_line = false;
      continue;
    }
    in_line = true;
    if (byte == '\r') continue;  // Ends a line only with the LF after it.
    line.push_back(byte);
  }
  if (in_line && !complete_only) lines.push_back(line);
  return lines;
}

std::string ReferenceName(const std::string& line) {
  const std::string field = vork::UTypes::ExtractField(line, ";", 0);
  std::size_t first = 0;
  std::size_t last = field.size();
  while (first < last && static_cast<unsigned char>(field[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(field[last - 1]) <= 32) --last;
  return field.substr(first, last - first);
}

// The lines read, and whether the reading found the text malformed.
std::vector<ManifestLine> ReadInPieces(std::string_view text, std::size_t piece, bool& malformed) {
  vork::ManifestReader reader;
  std::vector<ManifestLine> lines;
  ManifestLine line;
  malformed = false;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    std::string_view input = text.substr(at, piece);
    for (;;) {
      const vork::ManifestRead read = reader.Next(input, line);
      if (read == vork::ManifestRead::kMalformed) {
        malformed = true;
        return lines;
      }
      if (read != vork::ManifestRead::kLine) break;
      lines.push_back(line);
    }
  }
  vork::ManifestRead read;
  while ((read = reader.Finish(line)) == vork::ManifestRead::kLine) lines.push_back(line);
  malformed = read == vork::ManifestRead::kMalformed;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string_view body = text;
  bool well_formed = true;
  std::string decoded;
  if (body.starts_with("\xEF\xBB\xBF")) {
    body.remove_prefix(3);
  } else if (body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF")) {
    decoded = DecodeUtf16(body.substr(2), body.front() == '\xFE', well_formed);
    body = decoded;
  }
  bool ended = false;
  const auto expected = ReferenceLines(body, !well_formed, ended);
  const bool malformed = !well_formed && !ended;
  bool whole_malformed = false;
  bool pieces_malformed = false;
  const auto whole = ReadInPieces(text, text.size() + 1, whole_malformed);
  const auto pieces = ReadInPieces(text, piece, pieces_malformed);
  if (whole_malformed != malformed || pieces_malformed != malformed) std::abort();
  if (whole.size() != expected.size() || pieces.size() != expected.size()) std::abort();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (whole[i].text != pieces[i].text) std::abort();
    // Lines within the cut are held whole, and name what the reference names.
    if (expected[i].size() <= vork::kMaxHeldLine) {
      if (whole[i].text != expected[i] || whole[i].name_runs_past_cut) std::abort();
      if (vork::NameOfLine(whole[i]) != ReferenceName(expected[i])) std::abort();
    } else if (whole[i].text != expected[i].substr(0, vork::kMaxHeldLine)) {
      std::abort();
    }
  }
  return 0;
}
