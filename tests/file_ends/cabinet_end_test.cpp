#include <string>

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
using file_ends::LittleEndian16;
using file_ends::LittleEndian32;
using Kind = FileEnd::Kind;

struct SampleCase {
  const char* name;
  const char* shows;
};

const SampleCase kSamples[] = {
    {"cabinet_stored.cab", "one folder of stored data in one block"},
    {"cabinet_mszip.cab", "one folder packed with MSZIP"},
    {"cabinet_signed.cab", "a reserve area placing a signature after the cabinet"},
    {"cabinet_blocks.cab", "a folder of several MSZIP blocks"},
};

TEST(CabinetEndTest, RealCabinetsEndAtTheirDeclaredSizeAndJoinAcrossSeams) {
  for (const SampleCase& sample : kSamples) {
    SCOPED_TRACE(std::string(sample.name) + ": " + sample.shows);
    const std::string file = Sample(sample.name);
    // Seams inside the data blocks, which checksums cover.
    ExpectSoundFile("CAB", file, {512, 2048, 4096}, /*content_checked=*/true);
    // Every block's checksum holds: the content is checked up to the declared size.
    const FileEnd end = EndOf("CAB", file);
    EXPECT_EQ(end.evidence, EndEvidence::kDeclared) << end;
    EXPECT_EQ(end.checked_to, LittleEndian32(file, 8)) << end;
  }
}

// Every start of a cabinet that holds its header (and reserve area: it may place a signature
// after the cabinet) goes on, to the whole size the header declares.
TEST(CabinetEndTest, CabinetCutAfterItsHeaderGoesOnToItsDeclaredSize) {
  for (const SampleCase& sample : kSamples) {
    const std::string file = Sample(sample.name);
    const bool reserve = (LittleEndian16(file, 30) & 0x0004) != 0;
    const std::size_t header_end = reserve ? 40 + LittleEndian16(file, 36) : 36;
    for (std::size_t cut = header_end; cut < file.size(); ++cut) {
      const FileEnd end = EndOf("CAB", std::string_view(file).substr(0, cut));
      ASSERT_EQ(end.kind, Kind::kGoesOn) << sample.name << " cut at " << cut << ": " << end;
      ASSERT_EQ(end.length, file.size()) << sample.name << " cut at " << cut;
    }
  }
}

// The signature of a signed cabinet lies after the size its header declares, and is kept.
TEST(CabinetEndTest, SignedCabinetEndsAfterItsSignature) {
  const std::string file = Sample("cabinet_signed.cab");
  const std::uint32_t declared = LittleEndian32(file, 8);
  ASSERT_LT(declared, file.size());
  EXPECT_EQ(EndOf("CAB", file + Junk(300)).length, file.size());
}

// Offsets in cabinet_stored.cab: the folder entry after the header, and its first data block.
struct StoredCabinet {
  std::string bytes = Sample("cabinet_stored.cab");
  std::size_t folder = 36;
  std::size_t first_block = LittleEndian32(bytes, folder);
};

TEST(CabinetEndTest, HeaderThatDisagreesWithItsTablesLeavesTheEndUnknown) {
  const StoredCabinet cab;
  const std::string& file = cab.bytes;
  const Damage kDamages[] = {
      {"not the cabinet signature", Overwritten(file, 3, "G")},
      {"version 1.4", Overwritten(file, 24, "\x04")},
      {"unknown header flags", Overwritten(file, 30, "\x10")},
      {"no folders", Overwritten(file, 26, std::string(2, '\0'))},
      {"file table past the cabinet", Overwritten(file, 16, std::string("\xFF\xFF\x00\x00", 4))},
      {"a file in a folder that does not exist",
       Overwritten(file, LittleEndian32(file, 16) + 8, "\x07")},
      {"declared size short of the data blocks",
       Overwritten(file, 8, std::string("\x00\x01\x00\x00", 4))},
      {"a data block longer than it is", Overwritten(file, cab.first_block + 4, "\x01")},
      {"one data block too many", Overwritten(file, cab.folder + 4, "\x02")},
  };
  ExpectDamagesUnknown("CAB", kDamages, Junk(500));
}

TEST(CabinetEndTest, BlockFailingItsChecksumStopsCheckedToButNotTheEnd) {
  StoredCabinet cab;
  const std::size_t content = cab.first_block + 8;
  cab.bytes[content + 1000] ^= 0x01;
  const FileEnd end = EndOf("CAB", cab.bytes + Junk(100));
  EXPECT_EQ(end.kind, Kind::kComplete) << end;
  EXPECT_EQ(end.length, cab.bytes.size()) << end;
  EXPECT_LE(end.checked_to, content) << end;
}

// A cabinet whose writer left the checksums out: the blocks' headers are all that checks a tail.
TEST(CabinetEndTest, WithoutChecksumsOnlyBlockHeadersCheckTheTail) {
  std::string file = Sample("cabinet_blocks.cab");
  const std::size_t first_block = LittleEndian32(file, 36);
  std::size_t block = first_block;
  std::size_t last_block = block;
  for (std::uint32_t i = 0; i < LittleEndian16(file, 40); ++i) {
    file.replace(block, 4, std::string(4, '\0'));
    last_block = block;
    block += 8 + LittleEndian16(file, block + 4);
  }
  ASSERT_EQ(block, file.size());
  ASSERT_GT(last_block, first_block);
  const FileEnd end = EndOf("CAB", file);
  EXPECT_EQ(end.kind, Kind::kComplete) << end;
  EXPECT_EQ(end.checked_to, last_block + 8) << end;
  // A seam past the last block's header: the size alone vouches for the tail.
  const std::size_t seam = last_block + 100;
  EXPECT_FALSE(JoinConfirmed(JoinedEndOf("CAB", file.substr(0, seam), file.substr(seam)), seam));
}

TEST(CabinetEndTest, DecoyTailsAreNotConfirmed) {
  for (const SampleCase& sample : kSamples) {
    const std::string file = Sample(sample.name);
    const std::size_t seam = 1024;
    const std::string tail = file.substr(seam);
    const Decoy decoys[] = {
        {"junk of the tail's size", Junk(tail.size(), 4)},
        {"the first cluster from elsewhere", Junk(512, 5) + tail.substr(512)},
        {"zeros", std::string(tail.size(), '\0')},
    };
    SCOPED_TRACE(sample.name);
    ExpectDecoysRejected("CAB", file.substr(0, seam), decoys, Junk(500));
  }
}

}  // namespace
}  // namespace tumbo
