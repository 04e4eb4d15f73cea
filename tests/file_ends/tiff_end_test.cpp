/*
 * Tests how the file-end reader finds the end of TIFF images, whose parts are placed by offsets in
 * image file directories (IFDs) rather than in order. Sample images are checked whole and split at
 * seams. FirstIfd finds entries in a sample's first IFD so that single bytes can be damaged or
 * moved. TiffWriter builds little-endian images field by field at chosen offsets, and
 * ImageWithSubIfds uses it so that the farthest part lies in the main IFD, a sub-IFD or the EXIF
 * IFD. Expected ends are the farthest byte that any IFD or its data reaches.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "file_ends/byte_reader.h"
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
using file_ends::LittleEndian16;
using file_ends::LittleEndian32;
using Kind = FileEnd::Kind;

TEST(TiffEndTest, RealImagesEndAtTheirFarthestPartAndJoinAcrossSeams) {
  struct SampleCase {
    const char* name;
    const char* shows;
    std::initializer_list<std::uint64_t> seams;  // before the IFD, which lies after the image data
  };
  const SampleCase kSamples[] = {
      {"tiff_strips.tif", "four strips, their places in out-of-line arrays", {512, 4096, 7168}},
      {"tiff_lzw.tif", "one LZW strip", {256}},
      {"tiff_tiled.tif", "tiles instead of strips", {512, 4096, 8192}},
      {"tiff_pages.tif",
       "two IFDs in a chain, the second after the second page's data",
       {512, 2048, 3072}},
  };
  for (const SampleCase& sample : kSamples) {
    SCOPED_TRACE(std::string(sample.name) + ": " + sample.shows);
    const std::string file = Sample(sample.name);
    ExpectSoundFile("TIF", file, sample.seams, /*content_checked=*/true);
    // Beyond the shared checks, a whole sample's end must rest on its IFD structure.
    EXPECT_EQ(EndOf("TIF", file).evidence, EndEvidence::kStructure);
  }
}

// The first IFD of a sample, and the offset of its entry with a tag.
struct FirstIfd {
  explicit FirstIfd(const char* name) : bytes(Sample(name)) {}
  std::string bytes;
  // Members initialize in declaration order, so bytes is read before at, at before count and count
  // before next. `at` is the first IFD's offset from header bytes 4 to 7, count is its 16-bit
  // entry count, and next is the offset of its 4-byte next-IFD pointer after the 12-byte entries.
  std::size_t at = LittleEndian32(bytes, 4);
  std::size_t count = LittleEndian16(bytes, at);
  std::size_t next = at + 2 + 12 * count;

  // Scans the 12-byte entries after the 2-byte count and returns an entry's offset, or 0 after
  // recording a failure when no entry has the tag.
  std::size_t Entry(std::uint16_t tag) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (LittleEndian16(bytes, at + 2 + 12 * i) == tag) return at + 2 + 12 * i;
    }
    ADD_FAILURE() << "no tag " << tag;
    return 0;
  }
};

TEST(TiffEndTest, IfdsThatMakeNoSenseLeaveTheEndUnknown) {
  const FirstIfd strips("tiff_strips.tif");
  const FirstIfd pages("tiff_pages.tif");
  const std::string& file = strips.bytes;
  // Each damage overwrites a few bytes of a sample. A count of 60000 is EA60 stored low byte
  // first, entry 257's tag becomes 256, a count's low byte becomes 3, and the strip offsets'
  // pointer becomes 4. The loop case copies the first IFD's offset from header bytes 4 to 7 into
  // the second page's next-IFD pointer.
  const Damage kDamages[] = {
      {"big-endian byte order mark", Overwritten(file, 0, "MM")},
      {"an IFD without entries", Overwritten(file, strips.at, std::string(2, '\0'))},
      {"an IFD of 60000 entries", Overwritten(file, strips.at, "\x60\xEA")},
      {"tags out of order", Overwritten(file, strips.Entry(257), std::string("\x00\x01", 2))},
      {"a field type this reader cannot size", Overwritten(file, strips.Entry(258) + 2, "\x0E")},
      {"strips without byte counts", Overwritten(file, strips.Entry(279), "\x18\x01")},
      {"fewer byte counts than strips", Overwritten(file, strips.Entry(279) + 4, "\x03")},
      {"strip offsets placed inside the header",
       Overwritten(file, strips.Entry(273) + 8, std::string("\x04\0\0\0", 4))},
      {"the IFD chain looping back to the first",
       Overwritten(pages.bytes, pages.next, std::string(pages.bytes, 4, 4))},
  };
  ExpectDamagesUnknown("TIF", kDamages, Junk(300));
}

// Where every IFD has been read, the places they give declare the whole length, even past the
// data.
TEST(TiffEndTest, StripPastTheDataGoesOnWithTheDeclaredLength) {
  FirstIfd lzw("tiff_lzw.tif");
  // With one strip, its offset and byte count fit in the entries' value fields at +8.
  const std::size_t strip = LittleEndian32(lzw.bytes, lzw.Entry(273) + 8);
  const std::size_t length = LittleEndian32(lzw.bytes, lzw.Entry(279) + 8);
  // Moves the strip to 4096 without changing the file's size. The expected length, 4096 plus the
  // byte count, comes from the new offset and not from the data's size.
  lzw.bytes.replace(lzw.Entry(273) + 8, 4, std::string("\x00\x10\x00\x00", 4));  // at 4096
  const FileEnd end = EndOf("TIF", lzw.bytes);
  ASSERT_LT(strip + length, lzw.bytes.size());
  EXPECT_EQ(end.kind, Kind::kGoesOn) << end;
  EXPECT_EQ(end.length, 4096 + length) << end;
}

TEST(TiffEndTest, DecoyTailsAreNotConfirmed) {
  const std::string file = Sample("tiff_strips.tif");
  const std::string other = Sample("tiff_tiled.tif");
  // Every decoy has the tail's size; the last is the right tail one byte late, padded with a zero.
  const std::size_t seam = 4096;
  const std::string tail = file.substr(seam);
  const Decoy decoys[] = {
      {"junk of the tail's size", Junk(tail.size(), 4)},
      {"zeros", std::string(tail.size(), '\0')},
      {"another image's bytes", other.substr(other.size() - tail.size())},
      {"the tail one byte late", tail.substr(1) + '\0'},
  };
  ExpectDecoysRejected("TIF", file.substr(0, seam), decoys, Junk(500));
}

// A small image written field by field: IFDs at chosen offsets, whose pointers to other IFDs
// (sub-IFDs, EXIF) and to data decide where the file ends.
class TiffWriter {
 public:
  // A little-endian header whose first IFD lies at offset 8.
  TiffWriter() : bytes_(std::string("II*\0", 4) + "\x08\0\0\0") {}

  struct Field {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;  // the value itself, or the offset of the values
  };
  // Grows the bytes first so the IFD fits: 2 bytes of count, 12 per field and 4 of next pointer;
  // any gap stays zero.
  void Ifd(std::size_t at, const std::vector<Field>& fields, std::uint32_t next = 0) {
    Grow(at + 2 + 12 * fields.size() + 4);
    Put(at, 2, fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::size_t entry = at + 2 + 12 * i;
      Put(entry, 2, fields[i].tag);
      Put(entry + 2, 2, fields[i].type);
      Put(entry + 4, 4, fields[i].count);
      Put(entry + 8, 4, fields[i].value);
    }
    Put(at + 2 + 12 * fields.size(), 4, next);
  }
  // Fills the range with seeded junk. Grow only extends, so the file ends at the farthest IFD or
  // data written.
  void Data(std::size_t at, std::size_t size) {
    Grow(at + size);
    bytes_.replace(at, size, Junk(size, 21));
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void Grow(std::size_t size) {
    if (bytes_.size() < size) bytes_.resize(size, '\0');
  }
  // Writes low bytes first without growing, so callers Grow before.
  void Put(std::size_t at, int width, std::uint64_t value) {
    for (int i = 0; i < width; ++i) bytes_[at + i] = static_cast<char>(value >> (8 * i));
  }
  std::string bytes_;
};

// TIFF field type codes used by the fields below.
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kUndefined = 7;

// An image of 4 x 2 pixels whose strip lies at `strip`, with a sub-IFD and an EXIF IFD.
TiffWriter ImageWithSubIfds(std::uint32_t strip, std::uint32_t sub_strip, std::uint32_t comment) {
  TiffWriter tiff;
  // The main IFD spans 8 to 94, the sub-IFD at 300 reaches 354 and the EXIF IFD at 400 reaches
  // 418, so the data offsets each case chooses decide the size.
  tiff.Ifd(8, {{256, kShort, 1, 4},
               {257, kShort, 1, 2},
               {273, kLong, 1, strip},
               {279, kLong, 1, 8},
               {330, kLong, 1, 300},
               {34665, kLong, 1, 400}});
  tiff.Data(strip, 8);
  tiff.Ifd(
      300,
      {{256, kShort, 1, 2}, {257, kShort, 1, 2}, {273, kLong, 1, sub_strip}, {279, kLong, 1, 4}});
  tiff.Data(sub_strip, 4);
  tiff.Ifd(400, {{37510, kUndefined, 20, comment}});  // a user comment, out of line
  tiff.Data(comment, 20);
  return tiff;
}

TEST(TiffEndTest, EndIsTheFarthestPartOfAnyIfd) {
  struct Case {
    const char* what;
    std::uint32_t strip;
    std::uint32_t sub_strip;
    std::uint32_t comment;
    std::size_t end;
  };
  // A strip at 900 of 8 bytes gives 908, past 504 and 620; a sub-strip at 800 of 4 bytes gives
  // 804; a comment at 700 of 20 bytes gives 720.
  const Case kCases[] = {
      {"the main image's strip", 900, 500, 600, 908},
      {"the sub-IFD's strip", 200, 800, 600, 804},
      {"an EXIF value", 200, 500, 700, 720},
  };
  for (const Case& c : kCases) {
    const std::string file = ImageWithSubIfds(c.strip, c.sub_strip, c.comment).bytes();
    ASSERT_EQ(file.size(), c.end) << c.what;
    // The junk after the image must be left out: the end is its farthest part, not the end of the
    // data.
    const FileEnd end = EndOf("TIF", file + Junk(400));
    EXPECT_EQ(end.kind, Kind::kComplete) << c.what << ": " << end;
    EXPECT_EQ(end.length, c.end) << c.what << ": " << end;
  }
}

TEST(TiffEndTest, IfdsThatPointAtEachOtherAreUnknown) {
  TiffWriter tiff = ImageWithSubIfds(200, 500, 600);
  // It has one field as before, so the rewrite covers the old EXIF IFD exactly.
  tiff.Ifd(400, {{34665, kLong, 1, 400}});  // an EXIF IFD that names itself
  EXPECT_EQ(EndOf("TIF", tiff.bytes() + Junk(100)).kind, Kind::kUnknown);
}

}  // namespace
}  // namespace tumbo
