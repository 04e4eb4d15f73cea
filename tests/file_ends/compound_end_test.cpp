#include <cstdint>
#include <string>

#include "common/paths.h"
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
using file_end_testing::JoinConfirmed;
using file_end_testing::JoinedEndOf;
using file_end_testing::Junk;
using file_end_testing::Overwritten;
using file_end_testing::Sample;
using file_ends::LittleEndian32;
using Kind = FileEnd::Kind;

constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
void Put16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// Lines of words, as a document's text stream holds them: the same for the same seed.
std::string Lines(std::uint32_t seed, std::size_t size = 64 * 1024) {
  static constexpr const char* kWords[] = {"disk",   "cluster", "chain",  "table",  "sector",
                                           "volume", "file",    "folder", "record", "entry"};
  std::string text;
  std::uint32_t state = seed;
  while (text.size() < size) {
    state = state * 1664525u + 1013904223u;
    text += kWords[(state >> 24) % 10];
    text += (state >> 16) % 9 == 0 ? '\n' : ' ';
  }
  return text.substr(0, size);
}

// A compound file laid out as its writer chose: the FAT's sectors, the DIFAT's (where the FAT has
// more than 109), one directory sector, one stream's sectors, then free sectors still in the file.
struct Layout {
  int sector_shift = 9;  // 9: version 3; 12: version 4
  std::uint32_t fat_sectors = 1;
  std::uint32_t stream_sectors = 9;
  std::uint32_t free_sectors = 0;
  bool text = false;  // the stream holds lines of text, not binary data
  std::string stream_name = "Data";

  std::uint32_t difat_sectors() const {
    const std::uint32_t per_difat = SectorSize() / 4 - 1;
    return fat_sectors <= 109 ? 0 : (fat_sectors - 109 + per_difat - 1) / per_difat;
  }
  std::uint32_t SectorSize() const { return 1u << sector_shift; }
  std::uint32_t Directory() const { return fat_sectors + difat_sectors(); }
  std::size_t StreamSize() const { return stream_sectors * SectorSize() - 100; }
  std::size_t StreamBegins() const { return (Directory() + 2) * SectorSize(); }
  // The file's end: after the last sector in use, the stream's last.
  std::size_t End() const { return std::size_t{Directory() + stream_sectors + 2} * SectorSize(); }

  std::string Build() const {
    const std::size_t size = SectorSize();
    const std::uint32_t sectors = Directory() + 1 + stream_sectors + free_sectors;
    std::string file((sectors + 1) * size, '\0');
    const auto sector_at = [&](std::uint32_t sector) { return (sector + 1) * size; };

    // Header.
    file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    Put16(file, 0x18, 0x3E);
    Put16(file, 0x1A, sector_shift == 9 ? 3 : 4);
    Put16(file, 0x1C, 0xFFFE);
    Put16(file, 0x1E, static_cast<std::uint16_t>(sector_shift));
    Put16(file, 0x20, 6);
    Put32(file, 0x28, sector_shift == 9 ? 0 : 1);
    Put32(file, 0x2C, fat_sectors);
    Put32(file, 0x30, Directory());
    Put32(file, 0x38, 4096);
    Put32(file, 0x3C, kEndOfChain);
    Put32(file, 0x44, difat_sectors() ? fat_sectors : kEndOfChain);
    Put32(file, 0x48, difat_sectors());
    for (std::uint32_t i = 0; i < 109; ++i) Put32(file, 0x4C + 4 * i, i < fat_sectors ? i : kFree);

    // DIFAT: the FAT sectors past the header's 109, then the next DIFAT sector.
    const std::uint32_t per_difat = static_cast<std::uint32_t>(size / 4 - 1);
    for (std::uint32_t d = 0; d < difat_sectors(); ++d) {
      const std::size_t at = sector_at(fat_sectors + d);
      for (std::uint32_t slot = 0; slot < per_difat; ++slot) {
        const std::uint32_t listed = 109 + d * per_difat + slot;
        Put32(file, at + 4 * slot, listed < fat_sectors ? listed : kFree);
      }
      Put32(file, at + 4 * per_difat, d + 1 < difat_sectors() ? fat_sectors + d + 1 : kEndOfChain);
    }

    // FAT.
    const auto set_fat = [&](std::uint32_t sector, std::uint32_t value) {
      Put32(file,
            sector_at(static_cast<std::uint32_t>(sector / (size / 4))) + 4 * (sector % (size / 4)),
            value);
    };
    for (std::uint32_t sector = 0; sector < fat_sectors * (size / 4); ++sector)
      set_fat(sector, kFree);
    for (std::uint32_t sector = 0; sector < fat_sectors; ++sector) set_fat(sector, kFatSector);
    for (std::uint32_t d = 0; d < difat_sectors(); ++d) set_fat(fat_sectors + d, kDifatSector);
    set_fat(Directory(), kEndOfChain);
    const std::uint32_t first_stream = Directory() + 1;
    for (std::uint32_t i = 0; i < stream_sectors; ++i) {
      set_fat(first_stream + i, i + 1 < stream_sectors ? first_stream + i + 1 : kEndOfChain);
    }

    // Directory: the root storage, and one stream in regular sectors.
    const std::size_t directory = sector_at(Directory());
    const auto entry = [&](std::size_t index, const std::string& name, char type,
                           std::uint32_t first, std::uint32_t stream_size) {
      const std::size_t at = directory + index * 128;
      for (std::size_t i = 0; i < name.size(); ++i) file[at + 2 * i] = name[i];
      Put16(file, at + 0x40, static_cast<std::uint16_t>(2 * (name.size() + 1)));
      file[at + 0x42] = type;
      file[at + 0x43] = 1;  // black
      Put32(file, at + 0x44, kFree);
      Put32(file, at + 0x48, kFree);
      Put32(file, at + 0x4C, kFree);
      Put32(file, at + 0x74, first);
      Put32(file, at + 0x78, stream_size);
    };
    entry(0, "Root Entry", 5, kEndOfChain, 0);
    entry(1, stream_name, 2, first_stream, StreamSize());
    Put32(file, directory + 0x4C, 1);  // the root's child
    // The stream's data; the rest of its last sector stays zero, as writers leave it.
    const std::string content = (text ? Lines(11) : Junk(0)) + Junk(stream_sectors * size, 11);
    file.replace(sector_at(first_stream), StreamSize(), content.substr(0, StreamSize()));
    return file;
  }
};

TEST(CompoundEndTest, RealDocumentsEndAfterTheirLastUsedSectorAndJoinAcrossSeams) {
  struct SampleCase {
    const char* name;
    const char* shows;
  };
  const SampleCase kSamples[] = {
      {"compound_workbook.xls", "a workbook stream, then the FAT and directory"},
      {"compound_gsf.doc", "streams in regular sectors and in the mini stream"},
  };
  for (const SampleCase& sample : kSamples) {
    SCOPED_TRACE(std::string(sample.name) + ": " + sample.shows);
    const std::string file = Sample(sample.name);
    // The FAT and directory lie in the last sectors: they check every earlier seam.
    ExpectSoundFile("DOC", file, {512, 2048, file.size() - 1100}, /*content_checked=*/true);
    EXPECT_EQ(EndOf("XLS", file).evidence, EndEvidence::kStructure);
  }
}

TEST(CompoundEndTest, WrittenLayoutsEndAfterTheirLastUsedSector) {
  struct Case {
    const char* what;
    Layout layout;
  };
  const Case kCases[] = {
      {"version 3", {}},
      {"version 4, 4096-byte sectors", {.sector_shift = 12, .stream_sectors = 2}},
      {"free sectors left at the end", {.free_sectors = 3}},
      {"version 4 with free sectors", {.sector_shift = 12, .stream_sectors = 2, .free_sectors = 2}},
      {"110 FAT sectors, one listed by a DIFAT sector", {.fat_sectors = 110}},
      {"237 FAT sectors, listed by a chain of two DIFAT sectors", {.fat_sectors = 237}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.layout.Build();
    const std::size_t end = c.layout.End();
    ASSERT_LE(end, file.size());
    const FileEnd found = EndOf("PPT", file + Junk(1000));
    EXPECT_EQ(found.kind, Kind::kComplete) << found;
    EXPECT_EQ(found.length, end) << found;
    // The structure lies before the stream, and the stream holds binary data of every byte
    // value, which any junk would match: a seam inside it is not confirmed.
    const std::size_t seam = end - c.layout.SectorSize();
    const FileEnd joined = JoinedEndOf("DOC", file.substr(0, seam), file.substr(seam));
    EXPECT_EQ(joined.length, end) << joined;
    EXPECT_FALSE(JoinConfirmed(joined, seam)) << joined;
    const FileEnd cut = EndOf("DOC", file.substr(0, seam));
    EXPECT_EQ(cut.kind, Kind::kGoesOn) << cut;
    EXPECT_EQ(cut.length, end) << cut;
  }
}

// With the FAT and directory before the seam, the join rests on the stream's own bytes: text
// after the seam that runs on from the text before it, and the zeros after the stream's end.
TEST(CompoundEndTest, TextStreamIsCheckedAcrossASeamInsideIt) {
  const Layout layout{.stream_sectors = 24, .text = true};
  const std::string file = layout.Build();
  const std::size_t end = layout.End();
  const std::size_t stream = layout.StreamBegins();
  struct Seam {
    const char* where;
    std::size_t at;
  };
  const Seam kSeams[] = {
      {"inside a sector", stream + 4 * 512 + 100},
      {"on a sector boundary", stream + 12 * 512},
      {"in the stream's last sector", stream + layout.StreamSize() - 200},
  };
  for (const Seam& seam : kSeams) {
    SCOPED_TRACE(seam.where);
    const std::string head = file.substr(0, seam.at);
    const FileEnd right = JoinedEndOf("DOC", head, file.substr(seam.at) + Junk(700));
    EXPECT_EQ(right.length, end) << right;
    EXPECT_TRUE(JoinConfirmed(right, seam.at)) << right;

    const std::size_t tail_size = file.size() - seam.at;
    const std::string other = Layout{.stream_sectors = 24}.Build();  // a binary stream
    const Decoy kDecoys[] = {
        {"junk", Junk(tail_size, 3)},
        {"zeros", std::string(tail_size, '\0')},
        {"another compound file's sectors", other.substr(seam.at)},
        {"text that goes on past the stream's end", Lines(5, tail_size)},
        {"text in capitals", AsciiUpper(Lines(5, tail_size))},
    };
    ExpectDecoysRejected("DOC", head, kDecoys, Junk(700), end);
  }
}

TEST(CompoundEndTest, StructureThatDoesNotHoldLeavesTheEndUnknown) {
  const std::string workbook = Sample("compound_workbook.xls");
  const std::size_t fat = (LittleEndian32(workbook, 0x4C) + 1) * 512;
  const std::size_t directory = (LittleEndian32(workbook, 0x30) + 1) * 512;
  const Layout with_difat{.fat_sectors = 110};
  const std::string difat_file = with_difat.Build();
  const std::size_t difat = (with_difat.fat_sectors + 1) * 512;
  const Layout one_stream;
  const std::string shared_file = one_stream.Build();
  const std::size_t entries = (one_stream.Directory() + 1) * 512;
  const Damage kDamages[] = {
      // A mark or field that every compound file has alike, wrong: the bytes are none at all.
      {"signature", Overwritten(workbook, 7, "\xE0"), Kind::kNotThisFormat},
      {"byte order mark", Overwritten(workbook, 0x1C, "\xFF\xFF"), Kind::kNotThisFormat},
      {"sector size of version 3 in a version 4 header", Overwritten(workbook, 0x1A, "\x04")},
      {"a header FAT slot past the FAT count in use",
       Overwritten(workbook, 0x4C + 4, std::string(4, '\0'))},
      {"the FAT sector not marked as such",
       Overwritten(workbook, fat + 4 * 32, std::string(4, '\0'))},
      {"a FAT entry past the FAT's sectors",
       Overwritten(workbook, fat + 4 * 5, std::string("\x00\x7F", 2))},
      {"a reserved FAT entry value", Overwritten(workbook, fat + 4 * 5, "\xFB\xFF\xFF\xFF")},
      {"a stream chain closed early", Overwritten(workbook, fat + 4 * 20, "\xFE\xFF\xFF\xFF")},
      {"a stream chain that loops",
       Overwritten(workbook, fat + 4 * 20, std::string("\x05\0\0\0", 4))},
      {"the first directory entry not the root", Overwritten(workbook, directory + 0x42, "\x01")},
      {"an entry of unknown kind", Overwritten(workbook, directory + 128 + 0x42, "\x07")},
      {"a stream longer than its chain", Overwritten(workbook, directory + 128 + 0x7A, "\x01")},
      {"a DIFAT sector not marked as such",
       Overwritten(difat_file, 512 + 4 * 110, std::string(4, '\0'))},
      {"a DIFAT slot past the FAT count in use",
       Overwritten(difat_file, difat + 4, std::string(4, '\0'))},
      {"a second stream on the first one's sectors",
       Overwritten(shared_file, entries + 2 * 128, shared_file.substr(entries + 128, 128))},
  };
  ExpectDamagesUnknown("DOC", kDamages, Junk(600));
}

TEST(CompoundEndTest, DecoyTailsAreNotConfirmed) {
  const std::string file = Sample("compound_workbook.xls");
  const std::string other = Sample("compound_gsf.doc");
  const std::size_t seam = 4096;
  const std::string tail = file.substr(seam);
  const Decoy decoys[] = {
      {"junk of the tail's size", Junk(tail.size(), 4)},
      {"zeros", std::string(tail.size(), '\0')},
      {"the tail with another file's FAT and directory",
       tail.substr(0, tail.size() - 1024) + other.substr(other.size() - 1024)},
  };
  ExpectDecoysRejected("DOC", file.substr(0, seam), decoys, Junk(500));
}

// DOC, XLS and PPT share the compound file's signature: the stream at the top level that the
// writing program keeps its document in names which one the file is.
TEST(CompoundEndTest, TopLevelStreamTellsTheType) {
  struct Case {
    const char* stream;
    const char* shows;
  };
  const Case kCases[] = {
      {"WordDocument", "DOC"},        {"Workbook", "XLS"}, {"Book", "XLS"},
      {"PowerPoint Document", "PPT"}, {"Data", ""},        {"wordDocument", ""},
  };
  for (const Case& c : kCases) {
    Layout layout;
    layout.stream_name = c.stream;
    const FileEnd end = EndOf("DOC", layout.Build());
    EXPECT_EQ(end.kind, FileEnd::Kind::kComplete) << c.stream << ": " << end;
    EXPECT_EQ(end.content_type, c.shows) << c.stream << ": " << end;
  }
  EXPECT_EQ(EndOf("DOC", Sample("compound_workbook.xls")).content_type, "XLS");
  // A stream that no document program names: the type cannot be told.
  EXPECT_EQ(EndOf("XLS", Sample("compound_gsf.doc")).content_type, "");
}

}  // namespace
}  // namespace tumbo
