#include "formats/manifest.h"

#include <gtest/gtest.h>

#include <vector>

namespace vork {
namespace {

TEST(EntryFileName, PadsToFourDigitsAndWritesLongerIndexesWhole) {
  const struct {
    std::uint64_t index;
    std::string_view name;
  } cases[] = {
      {0, "SFX_0000.wav"},      {37, "SFX_0037.wav"},     {9999, "SFX_9999.wav"},
      {10000, "SFX_10000.wav"}, {12345, "SFX_12345.wav"}, {2147483648u, "SFX_2147483648.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryFileName(c.index), c.name);
}

TEST(FormatManifestLine, IsNameSemicolonCommentCrLf) {
  EXPECT_EQ(FormatManifestLine("SFX_0000.wav", kManifestComment),
            "SFX_0000.wav;This is a comment, write any info you need after the \";\"\r\n");
  EXPECT_EQ(FormatManifestLine("SFX_0001.wav", ""), "SFX_0001.wav;\r\n");
  EXPECT_EQ(kManifestComment.size(), 56u);
}

using namespace std::string_literals;

// Reads `manifest` fed in pieces of `piece` bytes, as the tool reads it.
std::vector<ManifestLine> ReadLines(const std::string& manifest, std::size_t piece) {
  ManifestReader reader;
  std::vector<ManifestLine> lines;
  ManifestLine line;
  for (std::size_t at = 0; at < manifest.size(); at += piece) {
    std::string_view input = std::string_view(manifest).substr(at, piece);
    while (reader.Next(input, line) == ManifestRead::kLine) lines.push_back(line);
  }
  if (reader.Finish(line) == ManifestRead::kLine) lines.push_back(line);
  return lines;
}

std::vector<std::string> Texts(const std::vector<ManifestLine>& lines) {
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  return texts;
}

TEST(ManifestReader, SaysWhetherALineIsCompleteMoreIsNeededOrTheManifestEnded) {
  ManifestReader reader;
  ManifestLine line;
  std::string_view input = "a.wav\r\nb.w";
  EXPECT_EQ(reader.Next(input, line), ManifestRead::kLine);
  EXPECT_EQ(line.text, "a.wav");
  EXPECT_EQ(reader.Next(input, line), ManifestRead::kNeedMore);
  EXPECT_TRUE(input.empty());
  input =
      "av\n\x1A"
      "c.wav\n";
  EXPECT_EQ(reader.Next(input, line), ManifestRead::kLine);
  EXPECT_EQ(line.text, "b.wav");
  EXPECT_EQ(reader.Next(input, line), ManifestRead::kEnd);  // Byte 26 after a LF.
  EXPECT_EQ(reader.Next(input, line), ManifestRead::kEnd);
  EXPECT_EQ(reader.Finish(line), ManifestRead::kEnd);

  ManifestReader unended;
  input = "last";
  EXPECT_EQ(unended.Next(input, line), ManifestRead::kNeedMore);
  EXPECT_EQ(unended.Finish(line), ManifestRead::kLine);
  EXPECT_EQ(line.text, "last");
  EXPECT_EQ(unended.Finish(line), ManifestRead::kEnd);
}

TEST(ManifestReader, SplitsLinesTheSameWayWhateverPiecesTheBytesArriveIn) {
  // clang-format off
  const struct {
    std::string manifest;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      // A CR without LF is dropped; CRs alone never end a line.
      {"a\rb\rc", {"abc"}},
      {"a\r\r\nb", {"a", "b"}},
      {"a\n\rb", {"a", "b"}},
      {"a\r", {"a"}},
      // Byte 26 ends the manifest first in the file or right after a LF.
      {"\x1a", {}},
      {"\x1a" "a\n", {}},
      {"a\n\x1a" "b\n", {"a"}},
      {"a\r\n\x1a" "b", {"a"}},
      {"a\n\r\x1a" "b", {"a", "\x1a" "b"}},
      {"a\x1a\n", {"a\x1a"}},
      {"a\n \x1a", {"a", " \x1a"}},
      // A UTF-8 byte-order mark is skipped at the file's very start only.
      {"\xef\xbb\xbf" "a;c\r\nb", {"a;c", "b"}},
      {"\xef\xbb\xbf", {}},
      {"\xef\xbb\xbf\r\n", {""}},
      {"\xef\xbb\xbf\x1a" "a", {}},
      {"\xef\xbb\xbf\xef\xbb\xbf" "a", {"\xef\xbb\xbf" "a"}},
      {"a\n\xef\xbb\xbf" "b", {"a", "\xef\xbb\xbf" "b"}},
      {" \xef\xbb\xbf" "a", {" \xef\xbb\xbf" "a"}},
      // The start of a mark that does not go on belongs to the line.
      {"\xef\xbb", {"\xef\xbb"}},
      {"\xef\xbb" "a\n", {"\xef\xbb" "a"}},
      {"\xef\n", {"\xef"}},
      {"\xef\xef\xbb\xbf", {"\xef\xef\xbb\xbf"}},
      {"\xef\x1a", {"\xef\x1a"}},
      // Every other byte stays, a byte 0 included.
      {"a\0b\n"s, {"a\0b"s}},
  };
  // clang-format on
  for (const auto& c : cases) {
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, c.manifest.size() + 1}) {
      EXPECT_EQ(Texts(ReadLines(c.manifest, piece)), c.lines)
          << "manifest [" << c.manifest << "] in pieces of " << piece;
    }
  }
}

TEST(ManifestReader, NamesAreTheTrimmedTextBeforeTheFirstSemicolon) {
  // clang-format off
  const struct {
    std::string line;
    std::string name;
  } cases[] = {
      {"SFX_0000.wav;This is a comment", "SFX_0000.wav"},
      {"  SFX_0003.wav  ;  door", "SFX_0003.wav"},
      {"\t\x01 name \x1f\x20;x", "name"},
      {"\0name\0"s, "name"},
      {"a;b;c", "a"},
      {"in side ; x", "in side"},
      {"no comment", "no comment"},
      {";only a comment", ""},
      {" \t ", ""},
      {"", ""},
      {"\x7f" "name" "\x80", "\x7f" "name" "\x80"},
      {"a\0b;c"s, "a\0b"s},
      {"../up/x.wav;", "../up/x.wav"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(NameOfLine(ManifestLine{c.line, false}), c.name) << "[" << c.line << "]";
  }
}

TEST(ManifestReader, AVeryLongLineIsHeldOnlyUpToTheCut) {
  const std::string comment(3 * kMaxHeldLine, 'c');
  const auto lines = ReadLines("a.wav;" + comment + "\r\nb.wav\r\n", 4096);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.size(), kMaxHeldLine);
  EXPECT_EQ(NameOfLine(lines[0]), "a.wav");
  EXPECT_FALSE(lines[0].name_runs_past_cut);
  EXPECT_EQ(NameOfLine(lines[1]), "b.wav");
}

TEST(ManifestReader, ANameOnlyBlanksFollowPastTheCutIsStillWhole) {
  const std::string blanks(2 * kMaxHeldLine, ' ');
  const auto lines = ReadLines("a.wav" + blanks + ";c\n" + "b.wav" + blanks + "\n", 1000);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].name_runs_past_cut);
  EXPECT_EQ(NameOfLine(lines[0]), "a.wav");
  EXPECT_FALSE(lines[1].name_runs_past_cut);
  EXPECT_EQ(NameOfLine(lines[1]), "b.wav");
}

TEST(ManifestReader, ANameThatGoesOnPastTheCutIsMarkedSoItNamesNoShorterFile) {
  const std::string blanks(2 * kMaxHeldLine, ' ');
  const auto lines = ReadLines("a.wav" + blanks + "x;c\n", 1000);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].name_runs_past_cut);
  EXPECT_NE(NameOfLine(lines[0]), "a.wav");
  EXPECT_EQ(NameOfLine(lines[0]).substr(0, 5), "a.wav");
}

// `text` as UTF-16 bytes, little- or big-endian, each unit as it stands
// (so that lone surrogates can be written too).
std::string Utf16Bytes(std::u16string_view text, bool big_endian) {
  std::string bytes;
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// Reads every line of `manifest` fed in pieces of `piece` bytes, and how
// the reading ended: kEnd, or kMalformed.
ManifestRead ReadAll(const std::string& manifest, std::size_t piece,
                     std::vector<std::string>& texts) {
  ManifestReader reader;
  ManifestLine line;
  for (std::size_t at = 0; at < manifest.size(); at += piece) {
    std::string_view input = std::string_view(manifest).substr(at, piece);
    for (;;) {
      const ManifestRead read = reader.Next(input, line);
      if (read == ManifestRead::kLine) texts.push_back(line.text);
      else if (read == ManifestRead::kMalformed) return read;
      else break;
    }
  }
  ManifestRead read;
  while ((read = reader.Finish(line)) == ManifestRead::kLine) texts.push_back(line.text);
  return read;
}

TEST(ManifestReader, Utf16WithAByteOrderMarkIsReadAsTheSameTextInUtf8) {
  // clang-format off
  const struct {
    std::u16string text;  // After the mark.
    std::vector<std::string> lines;
  } cases[] = {
      {u"", {}},
      {u"a.wav;c\r\nb.wav", {"a.wav;c", "b.wav"}},
      // Letters beyond ASCII, and beyond the first plane (a surrogate pair).
      {u"\u00e9t\u00e9.wav;\u00fc\r\n\u97f3.wav\r\n\U0001F50A.wav\r\n",
       {"\xc3\xa9t\xc3\xa9.wav;\xc3\xbc", "\xe9\x9f\xb3.wav", "\xf0\x9f\x94\x8a.wav"}},
      // The same rules as for bytes: a lone CR dropped, 26 after a LF ends
      // it, 0 belongs to the line, a later mark is text.
      {u"a\rb\n\x1a" u"c\n", {"ab"}},
      {u"a\0b\n"s, {"a\0b"s}},
      {u"\ufeffa\n", {"\xef\xbb\xbf" "a"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    for (const bool big_endian : {false, true}) {
      const std::string manifest = Utf16Bytes(u"\ufeff" + c.text, big_endian);
      for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, manifest.size() + 1}) {
        std::vector<std::string> texts;
        EXPECT_EQ(ReadAll(manifest, piece, texts), ManifestRead::kEnd);
        EXPECT_EQ(texts, c.lines) << (big_endian ? "big" : "little") << "-endian, pieces of "
                                  << piece << ": " << texts.size() << " lines";
      }
    }
  }
}

TEST(ManifestReader, MalformedUtf16EndsTheReadingAndNamesNoFile) {
  // clang-format off
  const struct {
    const char* what;
    std::string bytes;  // Little-endian, after the mark.
    std::vector<std::string> lines_before;
  } cases[] = {
      {"cut inside a unit", Utf16Bytes(u"a.wav\r\nb", false) + "\0"s.substr(0, 1), {"a.wav"}},
      {"cut after a high surrogate", Utf16Bytes(u"a.wav\r\n\xd83d", false), {"a.wav"}},
      {"a high surrogate before a letter", Utf16Bytes(u"\xd83d" u"a.wav\r\n", false), {}},
      {"a lone low surrogate", Utf16Bytes(u"a\xdc00.wav\r\nb.wav\r\n", false), {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::string manifest = "\xff\xfe" + c.bytes;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, manifest.size() + 1}) {
      std::vector<std::string> texts;
      EXPECT_EQ(ReadAll(manifest, piece, texts), ManifestRead::kMalformed) << c.what;
      EXPECT_EQ(texts, c.lines_before) << c.what << ", pieces of " << piece;
    }
  }
  // Without a mark nothing is guessed: the bytes are the text.
  std::vector<std::string> texts;
  EXPECT_EQ(ReadAll(Utf16Bytes(u"a\n", false), 1, texts), ManifestRead::kEnd);
  EXPECT_EQ(texts, std::vector<std::string>({"a\0"s, "\0"s}));
}

}  // namespace
}  // namespace vork
