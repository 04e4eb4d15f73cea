#include <string>

#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::EndOf;
using file_end_testing::ExpectSoundFile;
using file_end_testing::JoinConfirmed;
using file_end_testing::JoinedEndOf;
using file_end_testing::Junk;
using file_end_testing::Sample;

std::string LittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// Uncompressed pixels are taken by the declared size alone: a join across them is never
// confirmed by content. Run-length-encoded pixels are walked to their end code.
TEST(BmpEndTest, RealFilesEndAtTheirDeclaredSize) {
  struct SampleCase {
    const char* name;
    std::initializer_list<std::uint64_t> seams;
    bool content_checked;
  };
  const SampleCase samples[] = {
      {"bmp_rgb24.bmp", {128, 512}, false},  // 40-byte info header, rows padded to 4 bytes
      {"bmp_v5.bmp", {256, 512}, false},     // 124-byte info header, 32 bits with alpha
      {"bmp_core.bmp", {128, 256}, false},   // 12-byte OS/2 core header
      {"bmp_rle8.bmp", {1536, 1800}, true},  // run-length encoded after a 256-colour palette
  };
  for (const SampleCase& sample : samples) {
    SCOPED_TRACE(sample.name);
    ExpectSoundFile("BMP", Sample(sample.name), sample.seams, sample.content_checked);
  }
}

TEST(BmpEndTest, TopDownRowsStillEndAtTheDeclaredSize) {
  std::string file = Sample("bmp_rgb24.bmp");
  file.replace(22, 4, LittleEndian32(static_cast<std::uint32_t>(-10)));
  const FileEnd end = EndOf("BMP", file + Junk(100));
  EXPECT_EQ(end.kind, FileEnd::Kind::kComplete) << end;
  EXPECT_EQ(end.length, file.size()) << end;
}

TEST(BmpEndTest, HeadersThatDisagreeAreUnknown) {
  const std::string file = Sample("bmp_rgb24.bmp");  // 21 x 10 pixels of 24 bits: 640 bytes
  struct Damage {
    const char* what;
    std::size_t at;
    std::string bytes;
  };
  const Damage damages[] = {
      {"reserved bytes not zero", 6, "\x01"},
      {"an unknown info header size", 14, LittleEndian32(41)},
      {"two planes", 26, "\x02"},
      {"7 bits per pixel", 28, "\x07"},
      {"an unknown compression", 30, LittleEndian32(9)},
      {"run-length encoding of 24-bit pixels", 30, LittleEndian32(1)},
      {"zero width", 18, LittleEndian32(0)},
      {"pixels beginning inside the headers", 10, LittleEndian32(40)},
      {"pixels beginning past the declared size", 10, LittleEndian32(700)},
      {"a declared size too small for the rows", 2, LittleEndian32(600)},
  };
  for (const Damage& damage : damages) {
    std::string damaged = file;
    damaged.replace(damage.at, damage.bytes.size(), damage.bytes);
    EXPECT_EQ(EndOf("BMP", damaged + Junk(100)).kind, FileEnd::Kind::kUnknown) << damage.what;
  }
}

TEST(BmpEndTest, DeclaredSizePastTheDataGoesOnWithThatSize) {
  const std::string file = Sample("bmp_v5.bmp");
  const FileEnd end = EndOf("BMP", file.substr(0, 300));
  EXPECT_EQ(end.kind, FileEnd::Kind::kGoesOn) << end;
  EXPECT_EQ(end.length, file.size()) << end;
  EXPECT_EQ(end.evidence, EndEvidence::kDeclared) << end;
}

TEST(BmpEndTest, RunLengthTailThatIsNotTheImageIsNotConfirmed) {
  const std::string file = Sample("bmp_rle8.bmp");
  const std::size_t seam = 1536;
  const std::string tail = file.substr(seam);
  for (const std::string& decoy :
       {Junk(tail.size(), 2), std::string(tail.size(), '\0'), std::string(tail.size(), '\x01')}) {
    const FileEnd end = JoinedEndOf("BMP", file.substr(0, seam), decoy + Junk(100));
    EXPECT_EQ(end.length, file.size()) << end;
    EXPECT_FALSE(JoinConfirmed(end, seam)) << end;
  }
}

}  // namespace
}  // namespace tumbo
