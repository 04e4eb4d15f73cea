#include <string>

#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::EndOf;
using file_end_testing::ExpectSoundFile;
using file_end_testing::Junk;
using file_end_testing::Sample;

std::string LittleEndian16(std::uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8)};
}

// The sample is 6 pages: the header, the text, character and paragraph formats, the section
// and the font table. Only the header is checked; the rest is taken by its size.
TEST(WriteEndTest, FileEndsAfterTheDeclaredPages) {
  ExpectSoundFile("WRI", Sample("wri_letter.wri"), {256, 512}, /*content_checked=*/false);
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
  struct Damage {
    const char* what;
    std::size_t at;
    std::string bytes;
  };
  const Damage damages[] = {
      {"an unknown ident", 0, LittleEndian16(0xBE33)},
      {"a document type other than 0", 2, LittleEndian16(1)},
      {"an unknown tool word", 4, LittleEndian16(0xAB01)},
      {"reserved words not zero", 10, LittleEndian16(7)},
      {"text ending inside the header", 14, LittleEndian16(100)},
      {"paragraph formats on the text's page", 18, LittleEndian16(1)},
      {"a section before the paragraph formats", 22, LittleEndian16(2)},
      {"fewer pages than the font table needs", 96, LittleEndian16(4)},
      {"no pages at all (a Word file)", 96, LittleEndian16(0)},
  };
  for (const Damage& damage : damages) {
    std::string damaged = file;
    damaged.replace(damage.at, damage.bytes.size(), damage.bytes);
    EXPECT_EQ(EndOf("WRI", damaged + Junk(300)).kind, FileEnd::Kind::kUnknown) << damage.what;
  }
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
