/*
 * Checks where the ZIP end finder places an archive's end when the stream may run past it. Real
 * sample archives must end at their end record, join across seams and give the evidence listed for
 * each, while every shorter prefix must read as going on. Decoy tails after a seam must not
 * confirm the join, and a single flipped bit in a record must leave the end unknown. MixedArchive
 * finds the records of one sample by their signatures, so that the damage tests can aim at fields
 * inside them.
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
using Kind = FileEnd::Kind;

// One sample archive, the feature it exercises (shown in the trace) and the evidence its end must
// carry.
struct SampleCase {
  const char* name;
  const char* shows;
  EndEvidence evidence;
};

const SampleCase kSamples[] = {
    {"zip_mixed.zip", "a deflated and a stored entry, an archive comment", EndEvidence::kChecksum},
    {"zip_streamed.zip", "deflated entries with data descriptors", EndEvidence::kChecksum},
    {"zip_streamed_stored.zip", "stored entries with data descriptors", EndEvidence::kChecksum},
    {"zip_python_stream.zip", "stored entries whose sizes only their data descriptors give",
     EndEvidence::kChecksum},
    {"zip_zip64.zip", "Zip64 extra fields, end record and locator", EndEvidence::kChecksum},
    {"zip_encrypted.zip", "an encrypted entry, whose CRC cannot be checked",
     EndEvidence::kStructure},
};

TEST(ZipEndTest, RealArchivesEndAtTheirEndRecordAndJoinAcrossSeams) {
  for (const SampleCase& sample : kSamples) {
    SCOPED_TRACE(std::string(sample.name) + ": " + sample.shows);
    // The seams tried are at byte 512, at the middle and 30 bytes before the end, so the last one
    // falls inside the closing records.
    const std::string file = Sample(sample.name);
    // The records after an encrypted entry still check the seam inside it.
    ExpectSoundFile("ZIP", file, {512, file.size() / 2, file.size() - 30},
                    /*content_checked=*/true);
    const FileEnd end = EndOf("ZIP", file + Junk(300));
    EXPECT_EQ(end.evidence, sample.evidence) << end;
    EXPECT_EQ(end.checked_to, file.size()) << end;
  }
}

// Zip's records chain to the end: a cut anywhere is never mistaken for an end.
TEST(ZipEndTest, ArchiveCutAnywhereGoesOn) {
  for (const SampleCase& sample : kSamples) {
    const std::string file = Sample(sample.name);
    // Each cut from 1 byte to one short of the whole file is tried; ASSERT stops the loops at the
    // first cut that reads as anything but kGoesOn.
    for (std::size_t cut = 1; cut < file.size(); ++cut) {
      const FileEnd end = EndOf("ZIP", std::string_view(file).substr(0, cut));
      ASSERT_EQ(end.kind, Kind::kGoesOn) << sample.name << " cut at " << cut << ": " << end;
    }
  }
}

TEST(ZipEndTest, DecoyTailsAreNotConfirmed) {
  // Entries whose content is checked: a wrong cluster inside them fails their CRC.
  for (const char* name :
       {"zip_mixed.zip", "zip_streamed.zip", "zip_streamed_stored.zip", "zip_python_stream.zip"}) {
    const std::string file = Sample(name);
    // With the seam at byte 1024, the first decoy replaces bytes 1024 to 1535 with junk and keeps
    // the rest of the real tail.
    const std::size_t seam = 1024;
    const std::string tail = file.substr(seam);
    const Decoy decoys[] = {
        {"the first cluster from elsewhere", Junk(512, 5) + tail.substr(512)},
        {"the tail one byte late", tail.substr(1) + '\0'},
        {"junk of the tail's size", Junk(tail.size(), 9)},
        {"zeros closed by the real end record",
         std::string(tail.size() - 60, '\0') + tail.substr(tail.size() - 60)},
    };
    SCOPED_TRACE(name);
    ExpectDecoysRejected("ZIP", file.substr(0, seam), decoys, Junk(500));
  }
}

// Offsets of the records of zip_mixed.zip, found by their signatures.
struct MixedArchive {
  std::string bytes = Sample("zip_mixed.zip");
  // Searching from byte 4 passes over any signature at the very start, so this finds the next
  // local header.
  std::size_t second_local = bytes.find("PK\x03\x04", 4);
  std::size_t first_central = bytes.find("PK\x01\x02");
  std::size_t end_record = bytes.find("PK\x05\x06");
};

TEST(ZipEndTest, RecordsThatDisagreeLeaveTheEndUnknown) {
  const MixedArchive zip;
  // Only the end record's offset is checked; the damages below also assume the other two
  // signatures were found.
  ASSERT_NE(zip.end_record, std::string::npos);
  // The archive with the lowest bit of one byte flipped.
  const auto flipped = [&zip](std::size_t at) {
    // XOR with 0x01 changes just the lowest bit of the one byte at `at`.
    return Overwritten(zip.bytes, at, std::string(1, static_cast<char>(zip.bytes[at] ^ 0x01)));
  };
  // The offsets follow the ZIP record layouts: CRC at 16, compressed size at 20, local header
  // offset at 42 and name at 46 of a central record; disk number at 4, entry count at 10,
  // directory size at 12 and directory offset at 16 of the end record.
  const Damage kDamages[] = {
      {"second local header's signature", flipped(zip.second_local + 2)},
      {"central record's CRC", flipped(zip.first_central + 16)},
      {"central record's compressed size", flipped(zip.first_central + 20)},
      {"central record's local header offset", flipped(zip.first_central + 42)},
      {"central record's name", flipped(zip.first_central + 46)},
      {"end record's entry count", flipped(zip.end_record + 10)},
      {"end record's directory size", flipped(zip.end_record + 12)},
      {"end record's directory offset", flipped(zip.end_record + 16)},
      {"end record's disk number", flipped(zip.end_record + 4)},
  };
  ExpectDamagesUnknown("ZIP", kDamages, Junk(100));
}

// A changed byte of an entry's data does not move the end, which the records settle, but the
// content counts as checked only up to that entry's data.
TEST(ZipEndTest, EntryFailingItsCrcStopsCheckedToAtItsData) {
  MixedArchive zip;
  // The records themselves stay intact here; only content bytes change, so the end can still be
  // settled.
  const std::size_t stored_data = zip.first_central - 100;  // inside the stored entry's data
  zip.bytes[stored_data] ^= 0x40;
  const FileEnd end = EndOf("ZIP", zip.bytes + Junk(100));
  EXPECT_EQ(end.kind, Kind::kComplete) << end;
  EXPECT_EQ(end.length, zip.bytes.size()) << end;
  EXPECT_EQ(end.evidence, EndEvidence::kStructure) << end;
  // checked_to lands after the second local header's start but before the flipped byte, so the
  // content before the failing entry still counts as checked.
  EXPECT_GT(end.checked_to, zip.second_local) << end;
  EXPECT_LT(end.checked_to, stored_data) << end;
}

TEST(ZipEndTest, CommentPastTheDataGoesOnWithTheDeclaredLength) {
  MixedArchive zip;
  // The end record is 22 bytes without its comment. With the end record at byte E of an S-byte
  // archive, the comment holds S - E - 22 bytes; declaring 50 more makes the archive reach S + 50.
  const std::size_t comment_length = zip.bytes.size() - zip.end_record - 22;
  zip.bytes[zip.end_record + 20] = static_cast<char>(comment_length + 50);
  const FileEnd end = EndOf("ZIP", zip.bytes);
  EXPECT_EQ(end.kind, Kind::kGoesOn) << end;
  EXPECT_EQ(end.length, zip.bytes.size() + 50) << end;
}

TEST(ZipEndTest, EmptyArchiveIsItsEndRecord) {
  // A bare end record: its signature, then zero entries, a zero directory size and offset, and no
  // comment.
  const std::string empty = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  const FileEnd end = EndOf("ZIP", empty + Junk(40));
  EXPECT_EQ(end.kind, Kind::kComplete) << end;
  EXPECT_EQ(end.length, empty.size()) << end;
}

}  // namespace
}  // namespace tumbo
