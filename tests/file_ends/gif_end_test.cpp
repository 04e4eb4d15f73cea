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
using file_end_testing::Junk;
using file_end_testing::Overwritten;
using file_end_testing::Sample;

TEST(GifEndTest, RealFilesEndAtTheirTrailerAndJoinAcrossSeams) {
  struct SampleCase {
    const char* name;
    std::initializer_list<std::uint64_t> seams;
  };
  const SampleCase samples[] = {
      {"gif_still.gif", {512, 1024, 1536}},
      {"gif_animated.gif", {512, 1024, 2048}},  // three images, each with its extensions
      {"gif87_interlaced.gif", {256, 512}},
  };
  for (const SampleCase& sample : samples) {
    SCOPED_TRACE(sample.name);
    ExpectSoundFile("GIF", Sample(sample.name), sample.seams, /*content_checked=*/true);
  }
}

// The smallest sound file: header, screen of 1 x 1 without colour table, one image whose LZW
// data is a clear code, one pixel and the end code (3-bit codes 4, 0, 5), then the trailer.
std::string TinyGif() {
  return std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13) +
         std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10) +
         std::string("\x02\x02\x44\x01\x00", 5) + ";";
}

TEST(GifEndTest, TinyFileEndsAtItsTrailer) {
  const std::string file = TinyGif();
  const FileEnd end = EndOf("GIF", file + Junk(64));
  EXPECT_EQ(end.kind, FileEnd::Kind::kComplete) << end;
  EXPECT_EQ(end.length, file.size()) << end;
  EXPECT_EQ(end.checked_to, file.size()) << end;
}

TEST(GifEndTest, DamagedStructureIsUnknown) {
  const std::string file = TinyGif();
  const Damage damages[] = {
      {"an unknown version", Overwritten(file, 3, "88a")},
      {"a block that is neither image, extension nor trailer", Overwritten(file, 13, "\x2D")},
      {"an LZW code size of 0", Overwritten(file, 23, std::string("\x00", 1))},
      {"an LZW code size of 12", Overwritten(file, 23, "\x0C")},
  };
  ExpectDamagesUnknown("GIF", damages, Junk(64));
}

TEST(GifEndTest, LzwDataThatDoesNotDecodeStopsTheCheckButNotTheEnd) {
  struct Case {
    const char* what;
    std::string lzw;  // the one sub-block of the image's data, after the code size 2
  };
  const Case cases[] = {
      // 3-bit codes: clear (4), then 7, a code not yet in the table.
      {"a code past the table", "\x3C"},
      // Clear, then pixel 0 again and again: more pixels than the 1 x 1 image holds.
      {"more pixels than the image", std::string("\x04\x00", 2)},
  };
  for (const Case& c : cases) {
    std::string file = TinyGif();
    file.replace(24, 3, std::string(1, static_cast<char>(c.lzw.size())) + c.lzw);
    const FileEnd end = EndOf("GIF", file + Junk(64));
    EXPECT_EQ(end.kind, FileEnd::Kind::kComplete) << c.what << ": " << end;
    EXPECT_EQ(end.length, file.size()) << c.what << ": " << end;
    EXPECT_LE(end.checked_to, 24u) << c.what << ": " << end;
  }
}

TEST(GifEndTest, DecoyTailsAreNotConfirmed) {
  const std::string file = Sample("gif_animated.gif");
  const std::string other = Sample("gif_still.gif");
  for (const std::size_t seam : {std::size_t{512}, std::size_t{1024}}) {
    const std::string tail = file.substr(seam);
    const Decoy decoys[] = {
        {"zeros closed by the trailer", std::string(tail.size() - 1, '\0') + ";"},
        {"junk closed by the trailer", Junk(tail.size() - 1, 5) + ";"},
        {"another image's tail", other.substr(other.size() - tail.size())},
        {"the tail less its first cluster", tail.substr(512)},
    };
    SCOPED_TRACE(seam);
    ExpectDecoysRejected("GIF", file.substr(0, seam), decoys, Junk(300));
  }
}

}  // namespace
}  // namespace tumbo
