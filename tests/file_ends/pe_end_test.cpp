#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "file_ends/byte_reader.h"
#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::Damage;
using file_end_testing::DataAfterEnd;
using file_end_testing::EndOf;
using file_end_testing::ExpectDamagesUnknown;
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
    {"pe_console.exe", "a 32-bit program, its last section ending the file"},
    {"pe_symbols.exe", "a COFF symbol table and string table after the sections"},
    {"pe_library.dll", "a 64-bit DLL"},
    {"pe_signed.exe", "a certificate table after the sections"},
    {"pe_debug.dll", "resources, debug sections named in the string table, symbols last"},
};

// Where the parts of a sample's headers lie.
struct PeLayout {
  explicit PeLayout(std::string file) : bytes(std::move(file)) {}
  std::string bytes;
  std::size_t pe = LittleEndian32(bytes, 0x3C);
  std::size_t optional = pe + 24;
  std::size_t checksum = optional + 64;
  std::size_t sections = optional + LittleEndian16(bytes, pe + 20);
  std::size_t sections_end = sections + 40 * LittleEndian16(bytes, pe + 6);
  std::size_t directories = optional + (LittleEndian16(bytes, optional) == 0x10b ? 96 : 112);
  std::size_t certificates = LittleEndian32(bytes, directories + 4 * 8);
  std::size_t symbols = LittleEndian32(bytes, pe + 12);
  std::size_t strings = symbols + 18 * LittleEndian32(bytes, pe + 16);
  std::size_t resources = FileOffset(LittleEndian32(bytes, directories + 2 * 8));
  std::size_t relocations = FileOffset(LittleEndian32(bytes, directories + 5 * 8));
  std::size_t relocations_end = relocations + LittleEndian32(bytes, directories + 5 * 8 + 4);

  // The file offset of an address in memory, through the section whose data holds it; 0 for none.
  std::size_t FileOffset(std::uint32_t address) const {
    for (std::size_t at = sections; address != 0 && at < sections_end; at += 40) {
      const std::uint32_t start = LittleEndian32(bytes, at + 12);
      if (address >= start && address - start < LittleEndian32(bytes, at + 16)) {
        return LittleEndian32(bytes, at + 20) + (address - start);
      }
    }
    return 0;
  }

  void ClearChecksum() { bytes.replace(checksum, 4, std::string(4, '\0')); }
  // As a tool that marks an image after linking does (Wine marks its own in the MS-DOS stub): the
  // checksum no longer holds.
  void MarkStub() { bytes.replace(0x40, 16, "marked by a tool"); }
};

// The linker set each sample's image checksum: it holds over the whole file, and checks a tail
// joined at any seam.
TEST(PeEndTest, RealImagesEndAtTheirLastPartAndTheirChecksumChecksAJoin) {
  for (const SampleCase& sample : kSamples) {
    SCOPED_TRACE(std::string(sample.name) + ": " + sample.shows);
    const std::string file = Sample(sample.name);
    ExpectSoundFile("EXE", file, {512, 2048, file.size() - 100}, /*content_checked=*/true,
                    DataAfterEnd::kMayBelong);
    const FileEnd end = EndOf("DLL", file + std::string(100, '\0'));
    EXPECT_EQ(end.evidence, EndEvidence::kChecksum) << end;
    EXPECT_EQ(end.checked_to, file.size()) << end;
  }
}

// Without a checksum the image's size rests on its headers: a join gives the same end, and only
// records past the headers vouch for the tail: the relocation blocks, a certificate entry's
// header, or the symbol table and string table, checked through the end of the image.
TEST(PeEndTest, WithoutChecksumTheEndIsDeclaredAndTheTailCheckedByItsRecords) {
  for (const SampleCase& sample : kSamples) {
    SCOPED_TRACE(sample.name);
    PeLayout pe(Sample(sample.name));
    pe.ClearChecksum();
    const FileEnd end = EndOf("OCX", pe.bytes + std::string(100, '\0'));
    EXPECT_EQ(end.kind, Kind::kComplete) << end;
    EXPECT_EQ(end.length, pe.bytes.size()) << end;
    EXPECT_EQ(end.evidence, EndEvidence::kDeclared) << end;
    const std::size_t checked = pe.symbols != 0
                                    ? pe.bytes.size()
                                    : std::max({pe.sections_end, pe.relocations_end,
                                                pe.certificates != 0 ? pe.certificates + 8 : 0});
    EXPECT_EQ(end.checked_to, checked) << end;

    const std::size_t seam = pe.bytes.size() - 512;
    const FileEnd joined = JoinedEndOf("EXE", pe.bytes.substr(0, seam),
                                       pe.bytes.substr(seam) + std::string(600, '\0'));
    EXPECT_EQ(joined.length, pe.bytes.size()) << joined;
    EXPECT_EQ(JoinConfirmed(joined, seam), checked > seam) << joined;
  }
}

// A checksum that does not hold (a byte changed after linking) is no reason to doubt the size,
// but checks nothing: the relocation blocks still vouch for the bytes up to their end.
TEST(PeEndTest, ChecksumThatFailsLeavesTheDeclaredEnd) {
  PeLayout pe(Sample("pe_console.exe"));
  pe.bytes[pe.bytes.size() - 10] ^= 0x01;
  ASSERT_LT(pe.relocations_end, pe.bytes.size() - 10);
  const FileEnd end = EndOf("EXE", pe.bytes + std::string(100, '\0'));
  EXPECT_EQ(end.kind, Kind::kComplete) << end;
  EXPECT_EQ(end.length, pe.bytes.size()) << end;
  EXPECT_EQ(end.evidence, EndEvidence::kDeclared) << end;
  EXPECT_EQ(end.checked_to, pe.relocations_end) << end;
}

TEST(PeEndTest, DecoyTailsAreNotConfirmed) {
  for (const SampleCase& sample : kSamples) {
    const std::string file = Sample(sample.name);
    const PeLayout layout(file);
    // The image's last records lie past the seam (the relocation blocks, a certificate entry's
    // header, the symbol table): a tail that is right but for a cluster inside a section passes
    // them, and is caught only where the checksum holds; one whose cluster of those records came
    // from elsewhere fails them.
    const std::size_t records = layout.symbols != 0        ? layout.strings
                                : layout.certificates != 0 ? layout.certificates
                                                           : layout.relocations;
    const std::string other =
        Sample(sample.name == std::string("pe_library.dll") ? "pe_console.exe" : "pe_library.dll");
    const std::size_t seam = 2048;
    const std::string tail = file.substr(seam);
    ASSERT_GT(records, seam) << sample.name;
    const std::size_t cluster = records / 512 * 512 - seam;
    struct Decoy {
      const char* what;
      std::string bytes;
    };
    const Decoy decoys[] = {
        {"junk of the tail's size", Junk(tail.size(), 4)},
        {"zeros", std::string(tail.size(), '\0')},
        {"another image's bytes", other.substr(0, tail.size())},
        {"the tail with the cluster of its last records from elsewhere",
         tail.substr(0, cluster) + Junk(512, 6) + tail.substr(cluster + 512)},
    };
    for (const Decoy& decoy : decoys) {
      const FileEnd end = JoinedEndOf("EXE", file.substr(0, seam), decoy.bytes + Junk(500));
      EXPECT_FALSE(JoinConfirmed(end, seam)) << sample.name << ", " << decoy.what << ": " << end;
    }
  }
}

// Images that keep their COFF symbol table put it last, the string table after it. Where a tool
// marked the image after linking, its checksum no longer holds, and those records are what vouch
// for a rest joined anywhere before their end; a rest of the right size that is not the image's
// own fails them.
TEST(PeEndTest, SymbolTablePastTheSeamConfirmsTheRest) {
  const std::string other = Sample("pe_console.exe");
  for (const char* name : {"pe_symbols.exe", "pe_debug.dll"}) {
    PeLayout pe(Sample(name));
    pe.MarkStub();
    const std::size_t size = pe.bytes.size();
    ASSERT_NE(pe.symbols, 0u);
    ASSERT_LE(size, other.size());
    const struct {
      const char* where;
      std::size_t at;
    } seams[] = {
        {"in a section before the symbols", pe.symbols - 512},
        {"inside the symbol records", pe.symbols + 18 * 3 + 5},
        {"inside the string table's length field", pe.strings + 2},
        {"inside the names", (pe.strings + size) / 2},
    };
    for (const auto& seam : seams) {
      SCOPED_TRACE(std::string(name) + ", " + seam.where);
      const std::string head = pe.bytes.substr(0, seam.at);
      const std::string tail = pe.bytes.substr(seam.at);
      EXPECT_EQ(EndOf("DLL", head).kind, Kind::kGoesOn) << EndOf("DLL", head);
      const FileEnd joined = JoinedEndOf("DLL", head, tail + std::string(300, '\0'));
      EXPECT_EQ(joined.length, size) << joined;
      EXPECT_EQ(joined.evidence, EndEvidence::kDeclared) << joined;
      EXPECT_TRUE(JoinConfirmed(joined, seam.at)) << joined;

      const struct {
        const char* what;
        std::string bytes;
      } decoys[] = {
          {"junk", Junk(tail.size(), 9)},
          {"zeros", std::string(tail.size(), '\0')},
          {"another program's last bytes", other.substr(other.size() - tail.size())},
      };
      for (const auto& decoy : decoys) {
        const FileEnd end = JoinedEndOf("DLL", head, decoy.bytes + std::string(300, '\0'));
        EXPECT_FALSE(JoinConfirmed(end, seam.at)) << decoy.what << ": " << end;
      }
    }
  }
}

// The first symbol record at or after `from` whose name is (long) or is not (short) kept in the
// string table, stepping over auxiliary records.
std::size_t SymbolRecord(const PeLayout& pe, bool long_name, std::size_t from = 0) {
  for (std::size_t at = pe.symbols; at < pe.strings;
       at += 18 * (1 + static_cast<unsigned char>(pe.bytes[at + 17]))) {
    if (at >= from && (LittleEndian32(pe.bytes, at) == 0) == long_name) return at;
  }
  ADD_FAILURE() << "no such symbol";
  return pe.symbols;
}

// A symbol table or string table that is not sound vouches for nothing past the seam, though the
// image's size still stands.
TEST(PeEndTest, DamagedSymbolsConfirmNoRest) {
  PeLayout pe(Sample("pe_debug.dll"));
  pe.MarkStub();
  const std::size_t size = pe.bytes.size();
  const std::size_t short_name = SymbolRecord(pe, false);
  const std::size_t long_name = SymbolRecord(pe, true);
  std::size_t long_section = pe.sections;
  while (pe.bytes[long_section] != '/') long_section += 40;
  const auto number = [](std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  const struct {
    const char* what;
    std::size_t at;
    std::string bytes;
  } damages[] = {
      {"a storage class no compiler gives", short_name + 16, "\x50"},
      {"a section number outside the section table", short_name + 12, "\x40"},
      {"a byte after a short name's padding", short_name + 7, "x"},
      {"auxiliary records past the table's end", short_name + 17, "\xF0"},
      {"a long name's offset inside a name", long_name + 4,
       number(LittleEndian32(pe.bytes, long_name + 4) + 1)},
      {"a long name's offset past the string table", long_name + 4, number(size)},
      {"a section's long name inside a name", long_section + 1, "5"},
      {"an empty name", pe.strings + 4, std::string(1, '\0')},
      {"a control byte in a name", pe.strings + 6, "\x01"},
      {"the last name not terminated", size - 1, "x"},
  };
  const std::size_t seam = pe.symbols - 512;
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string damaged = pe.bytes;
    damaged.replace(damage.at, damage.bytes.size(), damage.bytes);
    const FileEnd joined =
        JoinedEndOf("DLL", damaged.substr(0, seam), damaged.substr(seam) + std::string(300, '\0'));
    EXPECT_EQ(joined.length, size) << joined;
    EXPECT_FALSE(JoinConfirmed(joined, seam)) << joined;
    const FileEnd whole = EndOf("DLL", damaged + std::string(300, '\0'));
    EXPECT_EQ(whole.kind, Kind::kComplete) << whole;
    EXPECT_EQ(whole.length, size) << whole;
  }
}

// Most images without a symbol table end with their base relocations (before a certificate
// table, where signed). Without a checksum, their blocks vouch for a rest joined before their
// end; a block that does not hold vouches for nothing, not even where a certificate entry's
// header after it does.
TEST(PeEndTest, RelocationsPastTheSeamConfirmTheRest) {
  const struct {
    const char* what;
    std::size_t at;  // from the first block
    char bytes;
  } damages[] = {
      {"a page address not 4 KiB aligned", 0, '\x10'},
      {"a page address past the image", 3, '\x7F'},
      {"a block size that breaks the 4-byte alignment", 4, '\x0A'},
      {"a block running past the relocations", 6, '\x10'},
      {"an entry of the reserved kind 6", 9, '\x6F'},
      {"an entry of a kind above 10", 9, '\xC0'},
  };
  for (const char* name : {"pe_console.exe", "pe_library.dll", "pe_signed.exe"}) {
    PeLayout pe(Sample(name));
    pe.ClearChecksum();
    const std::size_t size = pe.bytes.size();
    ASSERT_NE(pe.relocations, 0u) << name;
    for (const std::size_t seam : {pe.relocations - 512, pe.relocations + 10}) {
      SCOPED_TRACE(std::string(name) + " joined at " + std::to_string(seam));
      const std::string after(300, '\0');
      const FileEnd joined =
          JoinedEndOf("EXE", pe.bytes.substr(0, seam), pe.bytes.substr(seam) + after);
      EXPECT_EQ(joined.length, size) << joined;
      EXPECT_TRUE(JoinConfirmed(joined, seam)) << joined;
      for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::string damaged = pe.bytes;
        damaged[pe.relocations + damage.at] = damage.bytes;
        const FileEnd end =
            JoinedEndOf("EXE", damaged.substr(0, seam), damaged.substr(seam) + after);
        EXPECT_EQ(end.length, size) << end;
        EXPECT_FALSE(JoinConfirmed(end, seam)) << end;
        const FileEnd whole = EndOf("EXE", damaged + after);
        EXPECT_EQ(whole.kind, Kind::kComplete) << whole;
        EXPECT_EQ(whole.length, size) << whole;
      }
    }
  }
}

// The resource tree (tables of entries, three levels deep, over data entries) vouches for a rest
// joined before it; one that does not hold vouches for nothing, not even where the symbol table
// after it does.
TEST(PeEndTest, ResourceTreePastTheSeamConfirmsTheRest) {
  PeLayout pe(Sample("pe_debug.dll"));
  pe.MarkStub();
  ASSERT_NE(pe.resources, 0u);
  const std::size_t seam = pe.resources - 512;
  const std::string after(300, '\0');
  const auto joined_end = [&](const std::string& image) {
    return JoinedEndOf("DLL", image.substr(0, seam), image.substr(seam) + after);
  };
  // Without its symbol table the image ends with its debug sections, and the resources alone
  // vouch for the rest.
  std::string without_symbols = pe.bytes;
  without_symbols.replace(pe.pe + 12, 8, std::string(8, '\0'));
  EXPECT_TRUE(JoinConfirmed(joined_end(without_symbols), seam)) << joined_end(without_symbols);
  EXPECT_TRUE(JoinConfirmed(joined_end(pe.bytes), seam)) << joined_end(pe.bytes);

  // Down the first entry of each level, to the first language's entry and its data entry.
  std::size_t entry = 0;
  std::size_t target = 0;
  for (int level = 0; level < 3; ++level) {
    entry = pe.resources + target + 16;
    target = LittleEndian32(pe.bytes, entry + 4) & 0x7FFFFFFF;
  }
  const std::size_t leaf = pe.resources + target;
  const struct {
    const char* what;
    std::size_t at;
    std::string bytes;
  } damages[] = {
      {"a table with flags set", pe.resources, "\x01"},
      {"an entry numbered past 16 bits", pe.resources + 16 + 2, "\x01"},
      {"more entries than the resources hold", pe.resources + 15, "\x40"},
      {"an entry pointing past the resources", pe.resources + 16 + 6, "\x10"},
      {"a language's entry pointing to a table (the first)", entry + 4,
       std::string("\0\0\0\x80", 4)},
      {"a data entry's reserved field set", leaf + 12, "\x01"},
      {"a data entry's data past the image", leaf + 7, "\x10"},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string damaged = pe.bytes;
    damaged.replace(damage.at, damage.bytes.size(), damage.bytes);
    const FileEnd end = joined_end(damaged);
    EXPECT_EQ(end.length, damaged.size()) << end;
    EXPECT_FALSE(JoinConfirmed(end, seam)) << end;
    const FileEnd whole = EndOf("DLL", damaged + after);
    EXPECT_EQ(whole.kind, Kind::kComplete) << whole;
    EXPECT_EQ(whole.length, damaged.size()) << whole;
  }
}

// A program for MS-DOS alone: the MZ header's page counts give its size.
std::string DosProgram(std::uint16_t last_page_bytes, std::uint16_t pages,
                       std::uint16_t relocations = 0, std::uint16_t header_paragraphs = 2) {
  std::string header(32, '\0');
  const auto put = [&](std::size_t at, std::uint16_t value) {
    header[at] = static_cast<char>(value & 0xFF);
    header[at + 1] = static_cast<char>(value >> 8);
  };
  header[0] = 'M';
  header[1] = 'Z';
  put(2, last_page_bytes);
  put(4, pages);
  put(6, relocations);
  put(8, header_paragraphs);
  put(0x18, 0x1C);  // relocation table right after the header's fields
  return header;
}

// A self-extractor or installer appends its payload after the image, declared nowhere; old data
// after a file looks no different. So only zeros through the end of the image's last sector (or
// to the end of the data) end it, as slack does; a join takes the whole rest of the chain.
TEST(PeEndTest, DataAfterTheImageLeavesTheEndUnknown) {
  const std::string image = Sample("pe_console.exe");
  ASSERT_EQ(image.size() % 512, 0u);
  const std::string dos = DosProgram(100, 2) + Junk(580, 3);  // 612 bytes
  const std::string zeros(1024, '\0');
  struct Case {
    const char* what;
    std::string file;
    std::string after;
    Kind expected;
  };
  const Case kCases[] = {
      {"a ZIP archive", image, Sample("zip_mixed.zip"), Kind::kUnknown},
      {"a cabinet", image, Sample("cabinet_stored.cab"), Kind::kUnknown},
      {"a RAR archive", image, std::string("Rar!\x1A\x07\x00", 7) + Junk(200), Kind::kUnknown},
      {"an installer's data header", image,
       Junk(4) + std::string("\xEF\xBE\xAD\xDENullsoftInst", 16) + Junk(200), Kind::kUnknown},
      {"an installer's setup data", image, "Inno Setup Setup Data (5.5.7)" + Junk(2000, 5),
       Kind::kUnknown},
      {"a payload that begins with zeros", image, std::string(16, '\0') + Junk(2000, 5),
       Kind::kUnknown},
      {"other data", image, Junk(300), Kind::kUnknown},
      {"a sector of zeros, then other data", image, zeros.substr(0, 512) + Junk(300),
       Kind::kComplete},
      {"zeros to the end of the data", image, zeros.substr(0, 100), Kind::kComplete},
      {"a DOS program's self-extracting archive", dos, "\x60\xEA" + Junk(3000, 5), Kind::kUnknown},
      {"a DOS program, zeros through its last sector", dos, zeros.substr(0, 412) + Junk(300),
       Kind::kComplete},
      {"a DOS program, zeros short of its last sector's end", dos, zeros.substr(0, 100) + Junk(300),
       Kind::kUnknown},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const FileEnd end = EndOf("EXE", c.file + c.after);
    EXPECT_EQ(end.kind, c.expected) << end;
    if (c.expected == Kind::kComplete) {
      EXPECT_EQ(end.length, c.file.size()) << end;
    }
    // Joined across a seam inside the program, the whole rest is kept.
    const std::size_t seam = c.file.size() - 100;
    const FileEnd joined =
        JoinedEndOf("EXE", c.file.substr(0, seam), c.file.substr(seam) + c.after);
    EXPECT_EQ(joined.kind, Kind::kComplete) << joined;
    EXPECT_EQ(joined.length,
              c.expected == Kind::kComplete ? c.file.size() : c.file.size() + c.after.size())
        << joined;
  }
}

TEST(PeEndTest, HeadersThatMakeNoSenseLeaveTheEndUnknown) {
  const PeLayout console(Sample("pe_console.exe"));
  const PeLayout symbols(Sample("pe_symbols.exe"));
  const std::size_t strings = LittleEndian32(symbols.bytes, symbols.pe + 12) +
                              18 * LittleEndian32(symbols.bytes, symbols.pe + 16);
  const std::string& program = console.bytes;
  const Damage kDamages[] = {
      {"PE signature", Overwritten(program, console.pe, "PF")},
      {"a 16-bit Windows header", Overwritten(program, console.pe, std::string("NE\0\0", 4))},
      {"optional header magic", Overwritten(program, console.optional, "\x0B\x03")},
      {"file alignment not a power of two",
       Overwritten(program, console.optional + 36, "\x01\x03")},
      {"headers size short of the section table",
       Overwritten(program, console.optional + 60, std::string("\x10\x00\x00\x00", 4))},
      {"optional header too small for its directories",
       Overwritten(program, console.pe + 20, "\x40")},
      {"string table size below its own 4 bytes",
       Overwritten(symbols.bytes, strings, std::string(4, '\0'))},
  };
  ExpectDamagesUnknown("EXE", kDamages, Junk(300));
}

TEST(PeEndTest, DosProgramEndsWhereItsPageCountsSay) {
  struct Case {
    const char* what;
    std::string header;
    std::size_t size;  // 0: no size can be told
    // Where no size can be told: counts that no program has are no MS-DOS header at all.
    Kind without_size = Kind::kUnknown;
  };
  const Case kCases[] = {
      {"100 bytes in the second page", DosProgram(100, 2), 612},
      {"the last page full", DosProgram(0, 3), 1536},
      {"a relocation inside the header", DosProgram(16, 2, 1), 528},
      {"no pages", DosProgram(0, 0), 0, Kind::kNotThisFormat},
      {"a last page of more than 512 bytes", DosProgram(600, 2), 0, Kind::kNotThisFormat},
      {"a header smaller than its fields", DosProgram(100, 2, 0, 1), 0, Kind::kNotThisFormat},
      {"relocations past the header", DosProgram(100, 2, 3), 0},
      {"a header longer than the program", DosProgram(100, 1, 0, 8), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::size_t body = c.size != 0 ? c.size : 600;
    const std::string program = c.header + Junk(body - c.header.size(), 3);
    const FileEnd end = EndOf("EXE", program + std::string(700, '\0'));
    if (c.size == 0) {
      EXPECT_EQ(end.kind, c.without_size) << end;
      continue;
    }
    EXPECT_EQ(end.kind, Kind::kComplete) << end;
    EXPECT_EQ(end.content_type, "EXE");
    EXPECT_EQ(end.length, c.size) << end;
    const FileEnd cut = EndOf("EXE", program.substr(0, c.size - 1));
    EXPECT_EQ(cut.kind, Kind::kGoesOn) << cut;
    EXPECT_EQ(cut.length, c.size) << cut;
  }
}

// A small 32-bit PE image with the given COFF characteristics and one section of resources
// whose top level holds the named types (none: no resource directory at all).
std::string ImageWithResources(std::uint16_t characteristics,
                               const std::vector<std::u16string>& named_types) {
  std::string image(0x400, '\0');
  const auto put = [&](std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
  };
  image.replace(0, 2, "MZ");
  put(0x3C, 0x40, 4);
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  put(0x44, 0x14C, 2);  // i386
  put(0x46, 1, 2);      // one section
  put(0x54, 0xE0, 2);   // optional header size
  put(0x56, characteristics, 2);
  const std::size_t optional = 0x58;
  put(optional, 0x10B, 2);
  put(optional + 92, 16, 4);  // directories
  if (!named_types.empty()) {
    put(optional + 96 + 2 * 8, 0x1000, 4);  // resources at 0x1000
    put(optional + 96 + 2 * 8 + 4, 0x200, 4);
  }
  const std::size_t section = optional + 0xE0;
  image.replace(section, 5, ".rsrc");
  put(section + 8, 0x200, 4);    // virtual size
  put(section + 12, 0x1000, 4);  // address
  put(section + 16, 0x200, 4);   // raw size
  put(section + 20, 0x200, 4);   // raw data in the file
  // The root directory: its named entries, then each name as a length and UTF-16 text.
  put(0x200 + 12, static_cast<std::uint32_t>(named_types.size()), 2);
  std::size_t name_at = 16 + 8 * named_types.size();
  for (std::size_t i = 0; i < named_types.size(); ++i) {
    put(0x200 + 16 + 8 * i, 0x80000000u | static_cast<std::uint32_t>(name_at), 4);
    put(0x200 + name_at, static_cast<std::uint32_t>(named_types[i].size()), 2);
    for (std::size_t c = 0; c < named_types[i].size(); ++c) {
      put(0x200 + name_at + 2 + 2 * c, named_types[i][c], 2);
    }
    name_at += 2 + 2 * named_types[i].size();
  }
  return image;
}

// EXE, DLL and OCX share the MZ signature: the image's characteristics tell a program from a
// library, and a type library among a library's resources tells an ActiveX control.
TEST(PeEndTest, ContentTellsProgramLibraryOrControl) {
  constexpr std::uint16_t kExecutable = 0x0102;
  constexpr std::uint16_t kLibrary = 0x2102;
  const std::string whole_library = ImageWithResources(kLibrary, {u"TYPELIB", u"REGISTRY"});
  std::string windows16 = DosProgram(100, 2) + std::string(32, '\0');
  windows16[0x18] = 0x40;  // the stub of a new executable, whose header is at 0x40
  windows16[0x3C] = 0x40;
  windows16 += "NE" + Junk(300, 4);
  struct Case {
    const char* what;
    std::string bytes;
    const char* shows;
  };
  const Case kCases[] = {
      {"a program", Sample("pe_console.exe"), "EXE"},
      {"a 64-bit library without resources", Sample("pe_library.dll"), "DLL"},
      {"an MS-DOS program", DosProgram(100, 2) + Junk(580, 3), "EXE"},
      {"a program with a type library", ImageWithResources(kExecutable, {u"TYPELIB"}), "EXE"},
      {"a library with a type library", whole_library, "OCX"},
      {"a library whose resources hold other types", ImageWithResources(kLibrary, {u"TYPELIX"}),
       "DLL"},
      {"a library without resources", ImageWithResources(kLibrary, {}), "DLL"},
      {"a library whose resources lie past the data", whole_library.substr(0, 0x200), ""},
      {"a 16-bit Windows program", windows16, ""},
  };
  for (const Case& c : kCases) {
    const FileEnd end = EndOf("DLL", c.bytes);
    EXPECT_EQ(end.content_type, c.shows) << c.what << ": " << end;
  }
}

}  // namespace
}  // namespace tumbo
