#include <cmath>
#include <functional>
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

std::string LittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// A bitmap of `bits` (8 with a palette, 24 or 32) whose colour bytes come from `shade`, written
// bottom row first with rows padded to 4 bytes. An 8-bit image maps each shade to the palette
// colour of that index.
std::string Bitmap(int width, int height, int bits,
                   const std::function<int(int x, int y, int channel)>& shade) {
  const int row = (width * bits + 31) / 32 * 4;
  const int palette = bits == 8 ? 256 * 4 : 0;
  std::string pixels(static_cast<std::size_t>(row) * height, '\0');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (bits == 8) {
        pixels[y * row + x] = static_cast<char>(shade(x, y, 0));
        continue;
      }
      for (int c = 0; c < bits / 8; ++c) {
        pixels[y * row + x * (bits / 8) + c] = static_cast<char>(c == 3 ? 255 : shade(x, y, c));
      }
    }
  }
  std::string file = "BM" + LittleEndian32(54 + palette + pixels.size()) + LittleEndian32(0) +
                     LittleEndian32(54 + palette) + LittleEndian32(40) + LittleEndian32(width) +
                     LittleEndian32(height) + std::string("\x01\x00", 2) +
                     std::string(1, static_cast<char>(bits)) + std::string(1, '\0') +
                     LittleEndian32(0) + LittleEndian32(pixels.size()) + LittleEndian32(2835) +
                     LittleEndian32(2835) + LittleEndian32(0) + LittleEndian32(0);
  for (int i = 0; i < palette / 4; ++i) {
    file += {static_cast<char>(i), static_cast<char>(i / 2), static_cast<char>(255 - i), '\0'};
  }
  return file + pixels;
}

// Smooth shading, as a photo or a drawing has it, different in each colour byte.
int Smooth(int x, int y, int channel) {
  return static_cast<int>(128 + 60 * std::sin(x / 7.0 + channel) +
                          50 * std::cos(y / 5.0 + channel));
}

// Uncompressed pixels of 8 bits with a palette, 24 and 32 bits are checked across a seam inside
// them: the rows after it must go on from those before.
TEST(BmpEndTest, UncompressedRowsAreCheckedAcrossASeamInsideThem) {
  struct Case {
    const char* what;
    int bits;
  };
  const Case kCases[] = {{"24 bits", 24}, {"32 bits", 32}, {"8 bits with a palette", 8}};
  for (const Case& c : kCases) {
    const std::string file = Bitmap(50, 60, c.bits, Smooth);
    const int row = (50 * c.bits + 31) / 32 * 4;
    const std::size_t pixels = file.size() - 60 * static_cast<std::size_t>(row);
    struct Seam {
      const char* where;
      std::size_t at;
    };
    const Seam kSeams[] = {
        {"inside a row", pixels + 30 * row + row / 3},
        {"between rows", pixels + 20 * row},
        {"in the last row", pixels + 59 * row + 5},
    };
    for (const Seam& seam : kSeams) {
      SCOPED_TRACE(testing::Message() << c.what << ", seam " << seam.where);
      const std::string head = file.substr(0, seam.at);
      const std::size_t tail_size = file.size() - seam.at;
      const FileEnd right = JoinedEndOf("BMP", head, file.substr(seam.at) + Junk(100));
      EXPECT_EQ(right.length, file.size()) << right;
      EXPECT_TRUE(JoinConfirmed(right, seam.at)) << right;

      const std::string other = Bitmap(50, 60, c.bits, [](int x, int y, int channel) {
        return (x * 37 + y * 11 + channel * 90) % 256;
      });
      const Decoy kDecoys[] = {
          {"junk", Junk(tail_size, 5)},
          {"zeros", std::string(tail_size, '\0')},
          {"another image's rows", other.substr(other.size() - tail_size)},
          {"the image's rows shifted by half a row", file.substr(seam.at + row / 2, tail_size)},
      };
      ExpectDecoysRejected("BMP", head, kDecoys, Junk(100), file.size());
    }
  }
}

// Where the rows before the seam are one flat colour, any flat tail would fit: nothing is
// confirmed. Nor is a seam with too few rows before it to compare with, nor one in rows of noise
// or of scattered dots.
TEST(BmpEndTest, RowsThatTellNothingConfirmNoJoin) {
  const std::string flat = Bitmap(50, 60, 24, [](int, int, int) { return 0; });
  const std::string smooth = Bitmap(50, 60, 24, Smooth);
  const std::size_t row = 152;
  struct Case {
    const char* what;
    const std::string& file;
    std::size_t seam;
  };
  // Rows no more like the row above them than like rows far off: the rest of any other picture
  // of the kind would go on as well.
  const std::string noise = Bitmap(50, 60, 24, [](int x, int y, int channel) {
    return static_cast<int>((x * 2654435761u ^ y * 40503u ^ channel * 977u) * 2246822519u >> 24);
  });
  const std::string dots =
      Bitmap(50, 60, 24, [](int x, int y, int) { return (x * 7 + y * 13) % 23 == 0 ? 30 : 255; });
  const Case kCases[] = {
      {"a flat image", flat, 54 + 30 * row + 7},
      {"two rows before the seam", smooth, 54 + 2 * row + 7},
      {"noise", noise, 54 + 30 * row + 7},
      {"dark dots on white", dots, 54 + 30 * row + 7},
  };
  for (const Case& c : kCases) {
    const FileEnd end = JoinedEndOf("BMP", c.file.substr(0, c.seam), c.file.substr(c.seam));
    EXPECT_EQ(end.length, c.file.size()) << c.what << ": " << end;
    EXPECT_FALSE(JoinConfirmed(end, c.seam)) << c.what << ": " << end;
  }
}

// Uncompressed pixels are checked across a seam where enough rows lie before it (a seam in the
// first rows is taken by the declared size alone). Run-length-encoded pixels are walked to their
// end code.
TEST(BmpEndTest, RealFilesEndAtTheirDeclaredSize) {
  struct SampleCase {
    const char* name;
    std::initializer_list<std::uint64_t> seams;
    bool content_checked;
  };
  const SampleCase samples[] = {
      // 40-byte info header, 21 x 10 pixels, rows padded to 4 bytes
      {"bmp_rgb24.bmp", {128}, false},
      {"bmp_rgb24.bmp", {512}, true},
      // 124-byte info header, 16 x 8 pixels of 32 bits with alpha
      {"bmp_v5.bmp", {256}, false},
      {"bmp_v5.bmp", {512}, true},
      // 12-byte OS/2 core header, 16 x 8 pixels
      {"bmp_core.bmp", {128}, false},
      {"bmp_core.bmp", {256}, true},
      // run-length encoded after a 256-colour palette
      {"bmp_rle8.bmp", {1536, 1800}, true},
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
  const Damage damages[] = {
      {"reserved bytes not zero", Overwritten(file, 6, "\x01")},
      // A size that no bitmap's info header has: the bytes are no bitmap at all.
      {"an unknown info header size", Overwritten(file, 14, LittleEndian32(41)),
       FileEnd::Kind::kNotThisFormat},
      {"two planes", Overwritten(file, 26, "\x02")},
      {"7 bits per pixel", Overwritten(file, 28, "\x07")},
      {"an unknown compression", Overwritten(file, 30, LittleEndian32(9))},
      {"run-length encoding of 24-bit pixels", Overwritten(file, 30, LittleEndian32(1))},
      {"zero width", Overwritten(file, 18, LittleEndian32(0))},
      {"pixels beginning inside the headers", Overwritten(file, 10, LittleEndian32(40))},
      {"pixels beginning past the declared size", Overwritten(file, 10, LittleEndian32(700))},
      {"a declared size too small for the rows", Overwritten(file, 2, LittleEndian32(600))},
  };
  ExpectDamagesUnknown("BMP", damages, Junk(100));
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
