#include <string>
#include <string_view>
#include <vector>

#include "file_ends/byte_reader.h"
#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::DataAfterEnd;
using file_end_testing::EndOf;
using file_end_testing::ExpectSoundFile;
using file_end_testing::JoinConfirmed;
using file_end_testing::JoinedEndOf;
using file_end_testing::Junk;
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

  void ClearChecksum() { bytes.replace(checksum, 4, std::string(4, '\0')); }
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

// Without a checksum the image's size rests on its headers: a join gives the same end, but
// nothing past the headers vouches for the tail (bar a certificate entry's header).
TEST(PeEndTest, WithoutChecksumTheEndIsDeclaredAndTheTailCheckedBySizeOnly) {
  for (const SampleCase& sample : kSamples) {
    SCOPED_TRACE(sample.name);
    PeLayout pe(Sample(sample.name));
    pe.ClearChecksum();
    const FileEnd end = EndOf("OCX", pe.bytes + std::string(100, '\0'));
    EXPECT_EQ(end.kind, Kind::kComplete) << end;
    EXPECT_EQ(end.length, pe.bytes.size()) << end;
    EXPECT_EQ(end.evidence, EndEvidence::kDeclared) << end;
    const std::size_t checked = pe.certificates != 0 ? pe.certificates + 8 : pe.sections_end;
    EXPECT_EQ(end.checked_to, checked) << end;

    const std::size_t seam = pe.bytes.size() - 512;
    const FileEnd joined = JoinedEndOf("EXE", pe.bytes.substr(0, seam),
                                       pe.bytes.substr(seam) + std::string(600, '\0'));
    EXPECT_EQ(joined.length, pe.bytes.size()) << joined;
    EXPECT_EQ(JoinConfirmed(joined, seam), checked > seam) << joined;
  }
}

// A checksum that does not hold (a byte changed after linking) is no reason to doubt the size,
// but checks nothing.
TEST(PeEndTest, ChecksumThatFailsLeavesTheDeclaredEnd) {
  PeLayout pe(Sample("pe_console.exe"));
  pe.bytes[pe.bytes.size() - 10] ^= 0x01;
  const FileEnd end = EndOf("EXE", pe.bytes + std::string(100, '\0'));
  EXPECT_EQ(end.kind, Kind::kComplete) << end;
  EXPECT_EQ(end.length, pe.bytes.size()) << end;
  EXPECT_EQ(end.evidence, EndEvidence::kDeclared) << end;
  EXPECT_EQ(end.checked_to, pe.sections_end) << end;
}

TEST(PeEndTest, DecoyTailsAreNotConfirmed) {
  for (const SampleCase& sample : kSamples) {
    const std::string file = Sample(sample.name);
    const bool signed_image = PeLayout(file).certificates != 0;
    const std::string other =
        Sample(sample.name == std::string("pe_library.dll") ? "pe_console.exe" : "pe_library.dll");
    const std::size_t seam = 2048;
    const std::string tail = file.substr(seam);
    struct Decoy {
      const char* what;
      std::string bytes;
      bool caught_by_checksum_alone;
    };
    const Decoy decoys[] = {
        {"junk of the tail's size", Junk(tail.size(), 4), false},
        {"zeros", std::string(tail.size(), '\0'), false},
        {"another image's bytes", other.substr(0, tail.size()), false},
        {"the tail with a cluster from elsewhere",
         tail.substr(0, 512) + Junk(512, 6) + tail.substr(1024), true},
    };
    for (const Decoy& decoy : decoys) {
      // In a signed image the certificate entry's header lies in its place past the seam: a
      // record that vouches for a tail that is right but for a cluster inside a section.
      if (signed_image && decoy.caught_by_checksum_alone) continue;
      const FileEnd end = JoinedEndOf("EXE", file.substr(0, seam), decoy.bytes + Junk(500));
      EXPECT_FALSE(JoinConfirmed(end, seam)) << sample.name << ", " << decoy.what << ": " << end;
    }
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
  struct Damage {
    const char* what;
    const PeLayout& layout;
    std::size_t at;
    std::string bytes;
  };
  const Damage kDamages[] = {
      {"PE signature", console, console.pe, "PF"},
      {"a 16-bit Windows header", console, console.pe, std::string("NE\0\0", 4)},
      {"optional header magic", console, console.optional, "\x0B\x03"},
      {"file alignment not a power of two", console, console.optional + 36, "\x01\x03"},
      {"headers size short of the section table", console, console.optional + 60,
       std::string("\x10\x00\x00\x00", 4)},
      {"optional header too small for its directories", console, console.pe + 20, "\x40"},
      {"string table size below its own 4 bytes", symbols, strings, std::string(4, '\0')},
  };
  for (const Damage& damage : kDamages) {
    std::string damaged = damage.layout.bytes;
    damaged.replace(damage.at, damage.bytes.size(), damage.bytes);
    EXPECT_EQ(EndOf("EXE", damaged + Junk(300)).kind, Kind::kUnknown) << damage.what;
  }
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
