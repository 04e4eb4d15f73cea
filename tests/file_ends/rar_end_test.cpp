// No Debian tool writes RAR archives, so these archives are written here, block by block, as the
// format lays them out: headers with their CRCs, file data after them, an end-of-archive block.
#include <cstdint>
#include <optional>
#include <string>

#include "file_ends/zlib_check.h"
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
using file_end_testing::Sample;
using Kind = FileEnd::Kind;

std::string LittleEndian(std::uint64_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

std::uint32_t Crc32(std::string_view bytes) { return file_ends::Crc32Update(0, bytes); }

// Versions 1.5 to 4.
namespace rar15 {

const std::string kMarker("Rar!\x1A\x07\x00", 7);
constexpr std::uint16_t kLongBlock = 0x8000;
constexpr std::uint16_t kLargeFile = 0x0100;

// A block: HEAD_CRC over the rest of the header, HEAD_TYPE, HEAD_FLAGS, HEAD_SIZE, then fields.
std::string Block(std::uint8_t type, std::uint16_t flags, const std::string& fields) {
  std::string header = std::string(1, static_cast<char>(type)) + LittleEndian(flags, 2) +
                       LittleEndian(7 + fields.size(), 2) + fields;
  return LittleEndian(Crc32(header) & 0xFFFF, 2) + header;
}

std::string MainHeader(std::uint16_t flags = 0) { return Block(0x73, flags, std::string(6, '\0')); }

// A file block with its packed data after the header; high_pack_size makes it a large file.
std::string FileBlock(const std::string& name, const std::string& data,
                      std::optional<std::uint32_t> high_pack_size = std::nullopt) {
  std::string fields = LittleEndian(data.size(), 4) + LittleEndian(data.size(), 4) + '\x02' +
                       LittleEndian(Crc32(data), 4) + LittleEndian(0x50218C43, 4) + '\x1D' +
                       '\x30' + LittleEndian(name.size(), 2) + LittleEndian(0x20, 4);
  std::uint16_t flags = kLongBlock;
  if (high_pack_size) {
    fields += LittleEndian(*high_pack_size, 4) + LittleEndian(0, 4);
    flags |= kLargeFile;
  }
  return Block(0x74, flags, fields + name) + data;
}

std::string EndBlock() { return Block(0x7B, 0x4000, ""); }

std::string Archive(bool with_end = true) {
  return kMarker + MainHeader() + FileBlock("first.txt", Junk(700, 2)) +
         FileBlock("second.bin", Junk(1500, 3)) + FileBlock("third.bin", Junk(3000, 4)) +
         (with_end ? EndBlock() : "");
}

}  // namespace rar15

// Version 5.
namespace rar50 {

const std::string kSignature("Rar!\x1A\x07\x01\x00", 8);

std::string Vint(std::uint64_t value) {
  std::string bytes;
  do {
    const auto low = static_cast<char>(value & 0x7F);
    value >>= 7;
    bytes.push_back(static_cast<char>(low | (value != 0 ? 0x80 : 0)));
  } while (value != 0);
  return bytes;
}

// A header: CRC-32 of what follows it, the header's size, type, flags, the sizes of its extra and
// data areas where present, its own fields and extra area; then its data area.
std::string Header(std::uint64_t type, const std::string& fields, const std::string& data = "",
                   const std::string& extra = "") {
  const std::uint64_t flags = (extra.empty() ? 0 : 0x0001) | (data.empty() ? 0 : 0x0002);
  std::string body = Vint(type) + Vint(flags);
  if (!extra.empty()) body += Vint(extra.size());
  if (!data.empty()) body += Vint(data.size());
  body += fields + extra;
  const std::string header = Vint(body.size()) + body;
  return LittleEndian(Crc32(header), 4) + header + data;
}

std::string MainHeader() { return Header(1, Vint(0)); }

std::string FileHeader(const std::string& name, const std::string& data) {
  // File flags (CRC present), unpacked size, attributes, CRC, compression (stored), host OS, name.
  const std::string fields = Vint(0x0004) + Vint(data.size()) + Vint(0x20) +
                             LittleEndian(Crc32(data), 4) + Vint(0) + Vint(1) + Vint(name.size()) +
                             name;
  return Header(2, fields, data);
}

std::string EndHeader() { return Header(5, Vint(0)); }

// A service header holding an archive comment, with an extra area as well as its data.
std::string CommentHeader() {
  const std::string fields = Vint(0) + Vint(9) + Vint(0) + Vint(0) + Vint(0) + Vint(3) + "CMT";
  return Header(3, fields, "a comment", /*extra=*/std::string("\x02\x07\x00", 3));
}

std::string Archive(bool with_end = true) {
  return kSignature + MainHeader() + FileHeader("first.txt", Junk(700, 2)) +
         FileHeader("second.bin", Junk(1500, 3)) + CommentHeader() +
         FileHeader("third.bin", Junk(3000, 4)) + (with_end ? EndHeader() : "");
}

}  // namespace rar50

struct Version {
  const char* name;
  std::string (*archive)(bool with_end);
};

const Version kVersions[] = {{"RAR 1.5-4", rar15::Archive}, {"RAR 5", rar50::Archive}};

// Every header past a seam is checked by its CRC: a tail is confirmed by the next header in it.
TEST(RarEndTest, ArchiveEndsAtItsEndBlockAndJoinsAcrossSeams) {
  for (const Version& version : kVersions) {
    SCOPED_TRACE(version.name);
    const std::string archive = version.archive(true);
    ExpectSoundFile("RAR", archive, {512, 2048, 4096, archive.size() - 5},
                    /*content_checked=*/true);
    EXPECT_EQ(EndOf("RAR", archive).evidence, EndEvidence::kStructure);
  }
}

// An archive without an end block is whole where the data ends right after its last block, but
// that cannot be told from an archive cut there: the caller keeps every byte. Followed by another
// file, its end is unknown.
TEST(RarEndTest, ArchiveWithoutEndBlock) {
  for (const Version& version : kVersions) {
    SCOPED_TRACE(version.name);
    const std::string archive = version.archive(false);
    EXPECT_EQ(EndOf("RAR", archive).kind, Kind::kGoesOn) << EndOf("RAR", archive);
    const std::string other_file = Sample("zip_mixed.zip");
    EXPECT_EQ(EndOf("RAR", archive + other_file).kind, Kind::kUnknown);
  }
}

TEST(RarEndTest, HeadersThatDoNotHoldLeaveTheEndUnknown) {
  using namespace rar15;
  std::string bad_crc = rar15::Archive();
  bad_crc[kMarker.size() + 13 + 10] ^= 0x01;  // a byte of the first file header
  std::string bad_crc5 = rar50::Archive();
  bad_crc5[rar50::kSignature.size() + rar50::MainHeader().size() + 6] ^= 0x01;
  const Damage kDamages[] = {
      {"a file header failing its CRC", bad_crc},
      {"a version 5 file header failing its CRC", bad_crc5},
      {"a file header before the archive header",
       kMarker + FileBlock("a", Junk(100)) + MainHeader() + EndBlock()},
      {"a block of unknown type", kMarker + MainHeader() + Block(0x7F, 0, "") + EndBlock()},
      {"a header size below the fixed fields",
       kMarker + MainHeader() + Block(0x74, kLongBlock, "") + EndBlock()},
      {"headers encrypted in a version 1.5-4 archive", kMarker + MainHeader(0x0080) + Junk(300)},
      {"a version 5 archive encryption header",
       rar50::kSignature + rar50::Header(4, rar50::Vint(0) + rar50::Vint(0) + Junk(33)) +
           Junk(300)},
      {"a version 5 header size of four bytes", rar50::kSignature + rar50::MainHeader() +
                                                    std::string("\0\0\0\0\xFF\xFF\xFF\x7F", 8) +
                                                    Junk(300)},
  };
  ExpectDamagesUnknown("RAR", kDamages, Junk(200));
}

// Files of 4 GiB or more keep the high half of their packed size after the fixed fields.
TEST(RarEndTest, LargeFileFlagAddsTheHighPackedSize) {
  using namespace rar15;
  const std::string small = kMarker + MainHeader() + FileBlock("a", Junk(100), 0) + EndBlock();
  const FileEnd end = EndOf("RAR", small + Junk(50));
  EXPECT_EQ(end.kind, Kind::kComplete) << end;
  EXPECT_EQ(end.length, small.size()) << end;
  const std::string huge = kMarker + MainHeader() + FileBlock("a", Junk(100), 1) + EndBlock();
  EXPECT_EQ(EndOf("RAR", huge + Junk(50)).kind, Kind::kGoesOn);
}

// An end block whose data area would carry the archive's end past 2^64 declares no size at all:
// its sum, wrapped round to an offset inside the data, must not cut the archive there.
TEST(RarEndTest, EndBlockDataAreaPastAnyFileSizeIsUnknown) {
  const std::string head = rar50::kSignature + rar50::MainHeader();
  const std::string body =
      rar50::Vint(5) + rar50::Vint(0x0002) + rar50::Vint(UINT64_MAX - 9) + rar50::Vint(0);
  const std::string header = rar50::Vint(body.size()) + body;
  const std::string archive = head + LittleEndian(Crc32(header), 4) + header;
  // The sum wraps round to 10 bytes before the end block's header ends.
  const std::string data = archive + Junk(100);
  EXPECT_EQ(EndOf("RAR", data).kind, Kind::kUnknown) << EndOf("RAR", data);
}

TEST(RarEndTest, DecoyTailsAreNotConfirmed) {
  for (const Version& version : kVersions) {
    const std::string archive = version.archive(true);
    const std::size_t seam = 2048;
    const std::string tail = archive.substr(seam);
    const Decoy decoys[] = {
        {"junk of the tail's size", Junk(tail.size(), 7)},
        {"zeros", std::string(tail.size(), '\0')},
        {"the tail one byte late", tail.substr(1) + '\0'},
        {"the tail with its first cluster lost", tail.substr(512)},
    };
    SCOPED_TRACE(version.name);
    ExpectDecoysRejected("RAR", archive.substr(0, seam), decoys, Junk(500));
  }
}

// Versions 1.5 to 4 keep a CRC-32 of each file: where the seam falls inside a stored file's data,
// a tail whose headers after it hold but whose data at the seam is another file's is not
// confirmed.
TEST(RarEndTest, StoredDataAcrossTheSeamMustHoldItsCrc) {
  const std::string archive = rar15::Archive(true);
  const std::size_t seam = 2048;
  const std::string tail = archive.substr(seam);
  const Decoy decoys[] = {
      {"another file's bytes in the tail's first block", Junk(128, 3) + tail.substr(128)},
  };
  ExpectDecoysRejected("RAR", archive.substr(0, seam), decoys, Junk(500));
}

}  // namespace
}  // namespace tumbo
