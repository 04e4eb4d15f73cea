/*
 * Tests the JPEG reader's end finding on sample pictures and on copies with chosen bytes
 * overwritten. MarkerAt finds segments, so damages can hit the frame header, the scan header and
 * the Huffman tables. MultiPicture builds files with an MPF index in APP2, so the tests can check
 * that declared pictures, and pictures right after EOI, extend the file. Restart markers out of
 * turn must stop the content check (checked_to) but keep the end. Decoy tails of the right size
 * that end in EOI must not be confirmed as joins at seams.
 */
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

// The offset of the first marker FF xx at or after `from`.
std::size_t MarkerAt(const std::string& file, char marker, std::size_t from = 0) {
  // Returns std::string::npos when the marker is absent, and callers that depend on a marker
  // assert against npos. "\xFF" is made a std::string first, so the char marker is appended to it
  // and not added to a pointer.
  return file.find(std::string("\xFF") + marker, from);
}

// `shows` goes into SCOPED_TRACE to say what each sample exercises. `seams` are the offsets where
// ExpectSoundFile splits the file.
struct SampleCase {
  const char* name;
  const char* shows;
  std::initializer_list<std::uint64_t> seams;
};

// Shared by the sound-file test and the decoy test, so every sample goes through both.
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
  // The first FF D9 in this file is the thumbnail's EOI inside APP1. The assertion checks that it
  // lies before the file's end, so an end wrongly taken there would show in the next line.
  const std::size_t thumbnail_end = MarkerAt(file, '\xD9') + 2;
  ASSERT_LT(thumbnail_end, file.size());
  EXPECT_EQ(EndOf("jpg", file + Junk(100)).length, file.size());
}

TEST(JpegEndTest, DamagedStructureIsUnknown) {
  const std::string file = Sample("jpeg_baseline.jpg");
  // Offsets of the FF bytes of SOF0, SOS and DHT, to which the damages add a position inside each
  // segment. frame + 9 is the component count (after marker 2, length 2, precision 1, height 2 and
  // width 2). scan + 5 is the first component selector (after marker 2, length 2 and count 1).
  // tables + 5 is the count of one-bit codes, where 5 exceeds the two such codes possible.
  const std::size_t frame = MarkerAt(file, '\xC0');
  const std::size_t scan = MarkerAt(file, '\xDA');
  const std::size_t tables = MarkerAt(file, '\xC4');
  ASSERT_NE(frame, std::string::npos);
  ASSERT_NE(scan, std::string::npos);
  ASSERT_NE(tables, std::string::npos);
  // Offset 2 is the first segment's FF and offset 4 its length, set to 1, below the 2 bytes the
  // length field itself takes.
  const Damage damages[] = {
      {"no SOI", Overwritten(file, 0, "\xFF\xD9")},
      {"a segment not led by FF", Overwritten(file, 2, std::string("\x00", 1))},
      {"a segment length below 2", Overwritten(file, 4, std::string("\x00\x01", 2))},
      {"the scan names a component the frame lacks", Overwritten(file, scan + 5, "\x09")},
      {"the frame has no components", Overwritten(file, frame + 9, std::string("\x00", 1))},
      {"a Huffman table longer than its code space", Overwritten(file, tables + 5, "\x05")},
  };
  ExpectDamagesUnknown("JPG", damages, Junk(300));
}

TEST(JpegEndTest, ScanBeforeAnyFrameIsUnknown) {
  const std::string file = Sample("jpeg_baseline.jpg");
  std::string damaged = file;
  // C0 becomes FE, so the SOF0 segment reads as a comment and the scan after it has no frame.
  damaged[MarkerAt(file, '\xC0') + 1] = '\xFE';  // the frame header becomes a comment
  EXPECT_EQ(EndOf("JPG", damaged).kind, FileEnd::Kind::kUnknown);
}

TEST(JpegEndTest, RestartMarkersOutOfTurnStopTheCheckButNotTheEnd) {
  const std::string file = Sample("jpeg_restart.jpg");
  // FF D2 is RST2, the third restart marker of the cycle RST0 to RST7. Turning it into RST5 breaks
  // the order, so checked_to must stop at or before it, while the length still equals the file's
  // size.
  const std::size_t third = MarkerAt(file, '\xD2');
  ASSERT_NE(third, std::string::npos);
  std::string damaged = file;
  damaged[third + 1] = '\xD5';
  const FileEnd end = EndOf("JPG", damaged + Junk(200));
  EXPECT_EQ(end.kind, FileEnd::Kind::kComplete) << end;
  EXPECT_EQ(end.length, file.size()) << end;
  EXPECT_LE(end.checked_to, third) << end;
}

// A multi-picture file: the first picture with an MPF index in APP2 that declares the second
// picture `gap` bytes after the first one's end, its numbers in the byte order given.
std::string MultiPicture(const std::string& first, const std::string& second, std::size_t gap,
                         bool big_endian = false) {
  // Writes `value` in `width` bytes, low byte first, or high byte first when `big_endian` is set,
  // to match the index's "II" or "MM" byte order.
  const auto number = [&](std::uint64_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) {
      bytes += static_cast<char>(value >> (8 * (big_endian ? width - 1 - i : i)));
    }
    return bytes;
  };
  // The index starts 10 bytes in: SOI 2, marker 2, length 2 and "MPF\0" 4. Its offsets are counted
  // from there.
  constexpr std::size_t kIndexAt = 10;  // SOI, the segment's marker and length, "MPF\0"
  // 50 bytes: TIFF header 8, entry count 2, three entries of 12 and a next-IFD offset of 4. This
  // is where the two 16-byte MP entries begin.
  constexpr std::size_t kEntriesAt = 8 + 2 + 3 * 12 + 4;
  constexpr std::size_t kIndexSize = kEntriesAt + 2 * 16;
  // The first picture's size once its segment and the 82-byte index are added: 10 + 82 +
  // first.size() - 2, as the sample's own SOI is not repeated.
  const std::size_t first_size = kIndexAt + kIndexSize + first.size() - 2;
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                         const std::string& value) {
    return number(tag, 2) + number(type, 2) + number(count, 4) + value;
  };
  const std::string index =
      (big_endian ? "MM" : "II") + number(42, 2) + number(8, 4) + number(3, 2) +
      entry(0xB000, 7, 4, "0100") + entry(0xB001, 4, 1, number(2, 4)) +
      entry(0xB002, 7, 32, number(kEntriesAt, 4)) + number(0, 4) + number(0x20030000, 4) +
      number(first_size, 4) + number(0, 8) + number(0x00020002, 4) + number(second.size(), 4) +
      number(first_size + gap - kIndexAt, 4) + number(0, 4);
  // 2 length bytes + 4 for "MPF\0" + the 82-byte index = 88.
  const std::size_t length = 2 + 4 + index.size();  // big-endian, as every segment's
  const std::string segment = std::string("\xFF\xE2") + static_cast<char>(length >> 8) +
                              static_cast<char>(length & 0xFF) + "MPF" + '\0' + index;
  // The new APP2 segment sits right after SOI, before the sample's own segments; `gap` zeros
  // separate the two pictures.
  return "\xFF\xD8" + segment + first.substr(2) + std::string(gap, '\0') + second;
}

// Pictures after the first one's EOI that an MPF index declares, or that begin right at its
// end, belong to the file; a picture past slack is another file.
TEST(JpegEndTest, FurtherPicturesKeepTheFileWhole) {
  const std::string first = Sample("jpeg_baseline.jpg");
  const std::string second = Sample("jpeg_restart.jpg");
  const std::string zeros(300, '\0');
  const std::string declared = MultiPicture(first, second, 0);
  {
    SCOPED_TRACE("a second picture declared by an MPF index");
    ExpectSoundFile("JPG", declared, {1024, declared.size() - second.size() + 700},
                    /*content_checked=*/true);
  }
  // 84 = 10 + 50 + 16 + 8: the offset field of the second MP entry, after its attribute and size.
  // Writing 0x10 (little-endian) there points the second picture inside the first.
  const std::size_t second_offset_at = 10 + 8 + 2 + 3 * 12 + 4 + 16 + 8;
  std::string inside = declared;  // the index declares the second picture inside the first
  inside.replace(second_offset_at, 4, std::string("\x10\x00\x00\x00", 4));
  std::string damaged_index = declared;
  // Bytes 10 and 11 hold the "II" byte-order mark, so "XX" leaves the index with no byte order.
  damaged_index.replace(10, 2, "XX");
  std::string not_jpeg = declared;
  // declared.size() - second.size() is where the second picture starts; its byte + 1 turns SOI's
  // D8 into D9, so no picture begins where the index points.
  not_jpeg[declared.size() - second.size() + 1] = '\xD9';
  const std::string padded = MultiPicture(first, second, 100);
  const std::string big_endian = MultiPicture(first, second, 0, /*big_endian=*/true);
  struct Case {
    const char* what;
    std::string data;
    FileEnd::Kind kind;
    std::size_t length;  // kComplete: where the file ends; kGoesOn: the length declared
  };
  // The cut row expects declared.size() even though 500 bytes are missing, because the index gives
  // the second picture's size. With padding, the padding lies inside the file, so the end is
  // padded.size().
  const Case cases[] = {
      {"declared after padding", padded + Junk(300), FileEnd::Kind::kComplete, padded.size()},
      {"declared by a big-endian index", big_endian + zeros, FileEnd::Kind::kComplete,
       big_endian.size()},
      {"declared, cut by the end of the data", declared.substr(0, declared.size() - 500),
       FileEnd::Kind::kGoesOn, declared.size()},
      {"declared inside the first picture", inside + zeros, FileEnd::Kind::kUnknown, 0},
      {"declared by an index that makes no sense", damaged_index + zeros, FileEnd::Kind::kUnknown,
       0},
      {"declared where no picture begins", not_jpeg + zeros, FileEnd::Kind::kUnknown, 0},
      {"undeclared, right after the EOI", first + second + zeros, FileEnd::Kind::kComplete,
       first.size() + second.size()},
      {"undeclared, past slack", first + zeros + second, FileEnd::Kind::kComplete, first.size()},
  };
  for (const Case& c : cases) {
    const FileEnd end = EndOf("JPG", c.data);
    EXPECT_EQ(end.kind, c.kind) << c.what << ": " << end;
    // Lengths are compared for both kComplete and kGoesOn, but never for kUnknown.
    if (c.kind != FileEnd::Kind::kUnknown) {
      EXPECT_EQ(end.length, c.length) << c.what << ": " << end;
    }
  }
}

// A tail that is not the rest of the image must not be taken for it, however well it ends.
TEST(JpegEndTest, DecoyTailsAreNotConfirmed) {
  for (const SampleCase& sample : kSamples) {
    const std::string file = Sample(sample.name);
    // jpeg_restart draws its decoy from jpeg_baseline and every other sample from jpeg_restart, so
    // "another image's tail" never comes from the same file.
    const std::string other = Sample(
        sample.name == std::string("jpeg_restart.jpg") ? "jpeg_baseline.jpg" : "jpeg_restart.jpg");
    for (const std::size_t seam : {std::size_t{1024}, std::size_t{2048}}) {
      const std::string tail = file.substr(seam);
      // Every decoy except the last has exactly the tail's length. The last skips 512 bytes, so it
      // begins in the middle of the tail's data.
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
