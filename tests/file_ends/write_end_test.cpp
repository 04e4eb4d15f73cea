#include <string>

#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::Damage;
using file_end_testing::Decoy;
using file_end_testing::EndOf;
using file_end_testing::ExpectDamagesUnknown;
using file_end_testing::ExpectDecoysRejected;
using file_end_testing::ExpectSoundFile;
using file_end_testing::JoinConfirmed;
using file_end_testing::JoinedEndOf;
using file_end_testing::Junk;
using file_end_testing::Overwritten;
using file_end_testing::Sample;

std::string LittleEndian16(std::uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8)};
}

std::string LittleEndian32(std::uint32_t value) {
  return LittleEndian16(value & 0xFFFF) + LittleEndian16(value >> 16);
}

// A Write document of `text`: the header, the text, one page of character formats (two runs,
// the first with properties of its own), one of paragraph formats (one run), and a font table.
std::string WriteDocument(const std::string& text) {
  const std::uint32_t text_end = 128 + static_cast<std::uint32_t>(text.size());
  const std::uint32_t character_page = (text_end + 127) / 128;
  const std::uint32_t paragraph_page = character_page + 1;
  const std::uint32_t font_page = paragraph_page + 1;
  std::string header = LittleEndian16(0xBE31) + LittleEndian16(0) + LittleEndian16(0xAB00) +
                       std::string(8, '\0') + LittleEndian32(text_end);
  for (int table = 0; table < 6; ++table) {
    header += LittleEndian16(table == 0 ? paragraph_page : font_page);
  }
  header.resize(96, '\0');
  header += LittleEndian16(font_page + 1);
  header.resize(128, '\0');

  std::string characters = LittleEndian32(128) + LittleEndian32(128 + 10) + LittleEndian16(12) +
                           LittleEndian32(text_end) + LittleEndian16(0xFFFF);
  characters += std::string("\x02\x01\x08", 3);  // bold, at offset 12 from the runs' start
  characters.resize(127, '\0');
  characters += '\x02';
  std::string paragraphs = LittleEndian32(128) + LittleEndian32(text_end) + LittleEndian16(0xFFFF);
  paragraphs.resize(127, '\0');
  paragraphs += '\x01';
  std::string fonts = LittleEndian16(1) + LittleEndian16(7) + "\x20" + "Arial" + '\0';
  fonts.resize(128, '\0');
  std::string padded_text = text;
  padded_text.resize((character_page - 1) * 128, '\0');
  return header + padded_text + characters + paragraphs + fonts;
}

std::string Text(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "Dear reader,\r\nthe disk was checked today.\r\n";
  return text.substr(0, size);
}

// The sample is 6 pages: the header, the text, character and paragraph formats, the section
// and the font table. The formatting pages after the seams hold: the joins are confirmed.
TEST(WriteEndTest, FileEndsAfterTheDeclaredPages) {
  ExpectSoundFile("WRI", Sample("wri_letter.wri"), {256, 512}, /*content_checked=*/true);
}

// Past the seam, the formatting pages must describe the text this file's header declares, and
// text past the seam must be text.
TEST(WriteEndTest, FormattingPagesPastASeamConfirmTheJoin) {
  const std::string file = WriteDocument(Text(600));   // text to 728: formats on pages 6 and 7
  const std::string other = WriteDocument(Text(590));  // as many pages, the text 10 bytes shorter
  ASSERT_EQ(other.size(), file.size());
  struct Seam {
    const char* where;
    std::size_t at;
  };
  const Seam kSeams[] = {{"inside the text", 300}, {"on the character formats", 768}};
  for (const Seam& seam : kSeams) {
    SCOPED_TRACE(seam.where);
    const std::string head = file.substr(0, seam.at);
    const std::string tail = file.substr(seam.at);
    const FileEnd right = JoinedEndOf("WRI", head, tail + Junk(300));
    EXPECT_EQ(right.length, file.size()) << right;
    EXPECT_TRUE(JoinConfirmed(right, seam.at)) << right;

    const auto damaged = [&](std::size_t at, const std::string& bytes) {
      std::string copy = file;
      copy.replace(at, bytes.size(), bytes);
      return copy.substr(seam.at);
    };
    const Decoy kDecoys[] = {
        {"junk", Junk(tail.size(), 9)},
        {"zeros", std::string(tail.size(), '\0')},
        {"another document's pages", other.substr(seam.at)},
        {"character formats from the wrong place", damaged(768, LittleEndian32(129))},
        {"no runs", damaged(768 + 127, std::string(1, '\0'))},
        {"a run ending past the text", damaged(768 + 10, LittleEndian32(900))},
        {"runs that go back", damaged(768 + 4, LittleEndian32(128))},
        {"properties past the page's end", damaged(768 + 8, LittleEndian16(130))},
        {"paragraph runs short of the text", damaged(896 + 4, LittleEndian32(700))},
        {"a font name without its zero", damaged(1024 + 10, "x")},
    };
    ExpectDecoysRejected("WRI", head, kDecoys, Junk(300), file.size());
  }
  // A seam inside the text, and the text after it another file's binary data: the pages that
  // follow are this file's own, yet the join is not confirmed.
  const std::size_t seam = 300;
  const std::string swapped = Junk(200, 4) + file.substr(seam + 200);
  const FileEnd end = JoinedEndOf("WRI", file.substr(0, seam), swapped);
  EXPECT_FALSE(JoinConfirmed(end, seam)) << end;
}

TEST(WriteEndTest, FileWithObjectsHasItsOwnIdentAndEndsTheSameWay) {
  std::string file = Sample("wri_letter.wri");
  file.replace(0, 2, LittleEndian16(0xBE32));
  const FileEnd end = EndOf("WRI", file + Junk(300));
  EXPECT_EQ(end.kind, FileEnd::Kind::kComplete) << end;
  EXPECT_EQ(end.length, file.size()) << end;
  EXPECT_EQ(end.evidence, EndEvidence::kDeclared) << end;
}

TEST(WriteEndTest, HeaderThatDoesNotHoldIsUnknown) {
  // The sample's header: text to byte 149 (so its formats start on page 2), paragraph formats
  // on page 3, section on page 4, font table on page 5, 6 pages in all.
  const std::string file = Sample("wri_letter.wri");
  const Damage damages[] = {
      {"an unknown ident", Overwritten(file, 0, LittleEndian16(0xBE33))},
      // The words right after the ident are the rest of the format's mark: without them the
      // bytes are no Write file at all.
      {"a document type other than 0", Overwritten(file, 2, LittleEndian16(1)),
       FileEnd::Kind::kNotThisFormat},
      {"an unknown tool word", Overwritten(file, 4, LittleEndian16(0xAB01)),
       FileEnd::Kind::kNotThisFormat},
      {"reserved words not zero", Overwritten(file, 10, LittleEndian16(7))},
      {"text ending inside the header", Overwritten(file, 14, LittleEndian16(100))},
      {"paragraph formats on the text's page", Overwritten(file, 18, LittleEndian16(1))},
      {"a section before the paragraph formats", Overwritten(file, 22, LittleEndian16(2))},
      {"fewer pages than the font table needs", Overwritten(file, 96, LittleEndian16(4))},
      {"no pages at all (a Word file)", Overwritten(file, 96, LittleEndian16(0))},
  };
  ExpectDamagesUnknown("WRI", damages, Junk(300));
}

TEST(WriteEndTest, DataShorterThanTheHeaderIsUnknownAndLongerGoesOn) {
  const std::string file = Sample("wri_letter.wri");
  EXPECT_EQ(EndOf("WRI", file.substr(0, 127)).kind, FileEnd::Kind::kUnknown);
  const FileEnd end = EndOf("WRI", file.substr(0, 128));
  EXPECT_EQ(end.kind, FileEnd::Kind::kGoesOn) << end;
  EXPECT_EQ(end.length, file.size()) << end;
}

}  // namespace
}  // namespace tumbo
