#include <string>

#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::Decoy;
using file_end_testing::EndOf;
using file_end_testing::ExpectDecoysRejected;
using file_end_testing::ExpectSoundFile;
using file_end_testing::Junk;
using file_end_testing::Sample;

// The offset of the first marker FF xx at or after `from`.
std::size_t MarkerAt(const std::string& file, char marker, std::size_t from = 0) {
  return file.find(std::string("\xFF") + marker, from);
}

struct SampleCase {
  const char* name;
  const char* shows;
  std::initializer_list<std::uint64_t> seams;
};

const SampleCase kSamples[] = {
    {"jpeg_baseline.jpg", "one interleaved scan of subsampled colour", {1024, 2048, 3000}},
    {"jpeg_restart.jpg",
     "restart markers after every 3 MCUs, numbers wrapping past 7",
     {1024, 2048, 3500}},
    {"jpeg_component_scans.jpg",
     "one scan per component, each with its own MCU count",
     {1024, 2048, 3500}},
    {"jpeg_progressive.jpg",
     "ten scans of all four kinds, with tables between them",
     {1024, 2048, 3000}},
    {"jpeg_exif_thumbnail.jpg",
     "a thumbnail with its own EOI inside the APP1 segment",
     {1024, 2048, 3500}},
};

TEST(JpegEndTest, RealFilesEndAtTheirEoiAndJoinAcrossSeams) {
  for (const SampleCase& sample : kSamples) {
    SCOPED_TRACE(std::string(sample.name) + ": " + sample.shows);
    ExpectSoundFile("JPG", Sample(sample.name), sample.seams, /*content_checked=*/true);
  }
}

TEST(JpegEndTest, EndIsTheOuterEoiNotTheThumbnails) {
  const std::string file = Sample("jpeg_exif_thumbnail.jpg");
  const std::size_t thumbnail_end = MarkerAt(file, '\xD9') + 2;
  ASSERT_LT(thumbnail_end, file.size());
  EXPECT_EQ(EndOf("jpg", file + Junk(100)).length, file.size());
}

TEST(JpegEndTest, DamagedStructureIsUnknown) {
  const std::string file = Sample("jpeg_baseline.jpg");
  const std::size_t frame = MarkerAt(file, '\xC0');
  const std::size_t scan = MarkerAt(file, '\xDA');
  const std::size_t tables = MarkerAt(file, '\xC4');
  ASSERT_NE(frame, std::string::npos);
  ASSERT_NE(scan, std::string::npos);
  ASSERT_NE(tables, std::string::npos);
  struct Damage {
    const char* what;
    std::size_t at;
    std::string bytes;
  };
  const Damage damages[] = {
      {"no SOI", 0, "\xFF\xD9"},
      {"a segment not led by FF", 2, std::string("\x00", 1)},
      {"a segment length below 2", 4, std::string("\x00\x01", 2)},
      {"the scan names a component the frame lacks", scan + 5, "\x09"},
      {"the frame has no components", frame + 9, std::string("\x00", 1)},
      {"a Huffman table longer than its code space", tables + 5, "\x05"},
  };
  for (const Damage& damage : damages) {
    std::string damaged = file;
    damaged.replace(damage.at, damage.bytes.size(), damage.bytes);
    EXPECT_EQ(EndOf("JPG", damaged + Junk(300)).kind, FileEnd::Kind::kUnknown) << damage.what;
  }
}

TEST(JpegEndTest, ScanBeforeAnyFrameIsUnknown) {
  const std::string file = Sample("jpeg_baseline.jpg");
  std::string damaged = file;
  damaged[MarkerAt(file, '\xC0') + 1] = '\xFE';  // the frame header becomes a comment
  EXPECT_EQ(EndOf("JPG", damaged).kind, FileEnd::Kind::kUnknown);
}

TEST(JpegEndTest, RestartMarkersOutOfTurnStopTheCheckButNotTheEnd) {
  const std::string file = Sample("jpeg_restart.jpg");
  const std::size_t third = MarkerAt(file, '\xD2');
  ASSERT_NE(third, std::string::npos);
  std::string damaged = file;
  damaged[third + 1] = '\xD5';
  const FileEnd end = EndOf("JPG", damaged + Junk(200));
  EXPECT_EQ(end.kind, FileEnd::Kind::kComplete) << end;
  EXPECT_EQ(end.length, file.size()) << end;
  EXPECT_LE(end.checked_to, third) << end;
}

// A tail that is not the rest of the image must not be taken for it, however well it ends.
TEST(JpegEndTest, DecoyTailsAreNotConfirmed) {
  for (const SampleCase& sample : kSamples) {
    const std::string file = Sample(sample.name);
    const std::string other = Sample(
        sample.name == std::string("jpeg_restart.jpg") ? "jpeg_baseline.jpg" : "jpeg_restart.jpg");
    for (const std::size_t seam : {std::size_t{1024}, std::size_t{2048}}) {
      const std::string tail = file.substr(seam);
      const Decoy decoys[] = {
          {"zeros closed by EOI", std::string(tail.size() - 2, '\0') + "\xFF\xD9"},
          {"junk closed by EOI", Junk(tail.size() - 2, 3) + "\xFF\xD9"},
          {"another image's tail", other.substr(other.size() - tail.size())},
          {"the tail less its first cluster", tail.substr(512)},
      };
      SCOPED_TRACE(std::string(sample.name) + " at " + std::to_string(seam));
      ExpectDecoysRejected("JPG", file.substr(0, seam), decoys, Junk(500));
    }
  }
}

}  // namespace
}  // namespace tumbo
