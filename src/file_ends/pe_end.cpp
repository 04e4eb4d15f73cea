// EXE, DLL, OCX: the MZ header, and where it points to a PE header, the PE image's headers. The
// image ends at the farthest of: the size of its headers, the raw data of every section, the COFF
// symbol table with the string table after it, the debug data that a debug directory entry places
// by file offset, and the certificate table (whose data directory entry is a file offset, not an
// address in memory). A program for MS-DOS alone ends where the page counts of its MZ header say.
//
// checked_to covers what was verified: the headers through the section table; the records after
// them that the image has, where all of them hold: the resource tree's tables and entries, the
// base relocation blocks, the headers of the certificate table's entries, the COFF symbol table
// and string table; and the whole image where the optional header's checksum is set and holds
// over it. Otherwise the rest is checked by size only. These records matter for a join: they come
// late in the image (the symbol table last where MinGW and Wine leave one, the relocations or the
// resources last in most other images), so a seam anywhere before them is checked by them, where
// the checksum is not set or no longer holds (a tool that marks an image after linking leaves it
// stale).
//
// Data appended after the image (an installer's or a self-extractor's payload, of any kind) is
// part of the file but declared nowhere, and cannot be told from old data left after the file
// in its last cluster. So the image's end is taken only where zero bytes follow it to the end of
// the data or through the end of its last 512-byte sector (a whole sector of zeros where the
// image ends on a sector boundary), as a disk's slack does; anything else after it leaves the
// end unknown. Joined with the rest of its chain, such an image keeps all of that rest.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

using file_ends::BytesAt;
using file_ends::LittleEndian16;
using file_ends::LittleEndian32;
using file_ends::LittleEndianAt;

constexpr std::size_t kMzHeaderSize = 64;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSymbolSize = 18;
constexpr std::uint32_t kPe32Magic = 0x10b;
constexpr std::uint32_t kPe32PlusMagic = 0x20b;
constexpr std::size_t kResourceDirectory = 2;
constexpr std::size_t kCertificateDirectory = 4;
constexpr std::size_t kRelocationDirectory = 5;
constexpr std::uint32_t kPageSize = 4096;
constexpr std::size_t kDebugDirectory = 6;
constexpr std::size_t kDebugEntrySize = 28;
constexpr std::uint64_t kChunkSize = 64 * 1024;

constexpr std::uint64_t kSector = 512;

// Whether only zero bytes follow `end`, to the end of the data or of the sector that holds end.
bool SlackFollows(const ByteSource& data, std::uint64_t end) {
  const std::uint64_t sector_end = std::min((end / kSector + 1) * kSector, data.size());
  const std::string after =
      file_ends::BytesUpTo(data, end, static_cast<std::size_t>(sector_end - end));
  return after.find_first_not_of('\0') == std::string::npos;
}

// The answer for an image that ends at `end`. A payload appended after the image is declared
// nowhere, not even by the checksum, which the linker computed before it was appended.
FileEnd Finish(const ReaderInput& input, std::uint64_t end, EndEvidence evidence,
               std::uint64_t checked_to) {
  const ByteSource& data = input.data;
  if (end > data.size()) return FileEnd::GoesOn(end, evidence, std::min(checked_to, data.size()));
  if (SlackFollows(data, end)) return FileEnd::Complete(end, evidence, checked_to);
  // A rest joined across a seam before the image's end is the rest of its chain: what follows
  // the image there is a payload or the last cluster's slack, and is kept.
  if (const std::optional<std::uint64_t> seam = input.seam; seam && end > *seam) {
    return FileEnd::Complete(data.size(), evidence, checked_to);
  }
  return FileEnd::Unknown();
}

// A page count of zero, more bytes in the last page than a page holds, or a header smaller than
// the header's own fields: no MS-DOS program has these. (A PE image's loader reads none of them,
// so they count only where no PE header follows.)
bool DosCountsPossible(std::string_view header) {
  return LittleEndian16(header, 4) != 0 && LittleEndian16(header, 2) < 512 &&
         LittleEndian16(header, 8) >= 2;
}

// A program for MS-DOS alone: e_cp pages of 512 bytes, of which the last holds e_cblp (0: all).
FileEnd MzEnd(const ReaderInput& input, std::string_view header) {
  const std::uint32_t last_page_bytes = LittleEndian16(header, 2);
  const std::uint32_t pages = LittleEndian16(header, 4);
  const std::uint32_t relocations = LittleEndian16(header, 6);
  const std::uint32_t header_paragraphs = LittleEndian16(header, 8);
  const std::uint32_t relocation_table = LittleEndian16(header, 0x18);
  if (!DosCountsPossible(header)) return FileEnd::NotThisFormat();
  const std::uint64_t end =
      std::uint64_t{pages} * 512 - (last_page_bytes == 0 ? 0 : 512 - last_page_bytes);
  const std::uint64_t header_size = std::uint64_t{header_paragraphs} * 16;
  // The header, with its relocation table inside it, lies inside the program.
  if (header_size > end || relocation_table < 0x1C ||
      relocation_table + std::uint64_t{relocations} * 4 > header_size) {
    return FileEnd::Unknown();
  }
  return Finish(input, end, EndEvidence::kDeclared, 0x1C);
}

// The file offset of the resources at address `resources`, through the first section of the
// table at sections_at that spans it; nothing where the table cannot be read to tell or no
// section spans the address.
std::optional<std::uint64_t> ResourcesPlace(const ByteSource& data, std::uint64_t sections_at,
                                            std::uint32_t section_count, std::uint32_t resources) {
  for (std::uint32_t i = 0; i < section_count; ++i) {
    const std::optional<std::string> section =
        BytesAt(data, sections_at + i * kSectionHeaderSize, kSectionHeaderSize);
    if (!section) return std::nullopt;
    const std::uint32_t address = LittleEndian32(*section, 12);
    const std::uint32_t span = std::max(LittleEndian32(*section, 8), LittleEndian32(*section, 16));
    if (resources >= address && resources - address < span) {
      return std::uint64_t{LittleEndian32(*section, 20)} + (resources - address);
    }
  }
  return std::nullopt;
}

// Whether the resources' top-level table at `at` has an entry named TYPELIB; nothing where its
// names cannot be read.
std::optional<bool> NamesTypeLibrary(const ByteSource& data, std::uint64_t at) {
  const std::optional<std::string> root = BytesAt(data, at, 16);
  if (!root) return std::nullopt;
  const std::u16string_view kTypeLibrary = u"TYPELIB";
  const std::uint32_t named = LittleEndian16(*root, 12);
  for (std::uint32_t i = 0; i < named; ++i) {
    const std::optional<std::uint64_t> name = LittleEndianAt(data, at + 16 + i * 8, 4);
    if (!name) return std::nullopt;
    if ((*name & 0x80000000u) == 0) continue;
    const std::uint64_t name_at = at + (*name & 0x7FFFFFFFu);
    const std::optional<std::uint64_t> length = LittleEndianAt(data, name_at, 2);
    if (!length) return std::nullopt;
    if (*length != kTypeLibrary.size()) continue;
    const std::optional<std::string> text = BytesAt(data, name_at + 2, kTypeLibrary.size() * 2);
    if (!text) return std::nullopt;
    bool same = true;
    for (std::size_t c = 0; c < kTypeLibrary.size(); ++c) {
      same = same && LittleEndian16(*text, c * 2) == kTypeLibrary[c];
    }
    if (same) return true;
  }
  return false;
}

// The kind of program a PE image is, by its COFF characteristics: "EXE" without the DLL flag;
// with it "OCX" where the resources' top level holds a type library (named TYPELIB), as ActiveX
// controls' do, else "DLL". Empty where the resources cannot be read to tell.
std::string_view PeKind(const ByteSource& data, std::uint64_t pe_at) {
  constexpr std::uint32_t kDllFlag = 0x2000;
  const std::optional<std::string> coff = BytesAt(data, pe_at + 4, kCoffHeaderSize);
  if (!coff) return {};
  if ((LittleEndian16(*coff, 18) & kDllFlag) == 0) return "EXE";
  const std::uint64_t optional_at = pe_at + 4 + kCoffHeaderSize;
  const std::uint32_t optional_size = LittleEndian16(*coff, 16);
  const std::optional<std::string> optional = BytesAt(data, optional_at, optional_size);
  if (!optional || optional_size < 2) return {};
  const std::size_t directories_at = LittleEndian16(*optional, 0) == kPe32PlusMagic ? 112 : 96;
  const std::size_t entry_at = directories_at + kResourceDirectory * 8;
  if (optional_size < entry_at + 8 || LittleEndian32(*optional, directories_at - 4) <= 2) {
    return "DLL";
  }
  const std::uint32_t resources = LittleEndian32(*optional, entry_at);
  if (resources == 0) return "DLL";
  const std::optional<std::uint64_t> at =
      ResourcesPlace(data, optional_at + optional_size, LittleEndian16(*coff, 2), resources);
  if (!at) return {};
  const std::optional<bool> type_library = NamesTypeLibrary(data, *at);
  if (!type_library) return {};
  return *type_library ? "OCX" : "DLL";
}

// The sum of the little-endian 16-bit words from `from` (even) to `to`, the two words of the
// checksum field at checksum_at left out (where it lies on a word); a last odd byte counts as a
// word of its own. Summed exactly (2^48 words fit), and folded only by the caller.
// The sum of the little-endian 16-bit words of bytes (count even, at most 256 KiB), eight bytes
// at a time: the four words of each eight are added in two 32-bit lanes, which that bound keeps
// from overflowing.
std::uint64_t SumOfWords(const unsigned char* bytes, std::size_t count) {
  static_assert(std::endian::native == std::endian::little, "the lanes read words as the host");
  constexpr std::uint64_t kLaneWords = 0x0000FFFF0000FFFF;
  std::uint64_t lanes = 0;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, bytes + i, 8);
    lanes += (eight & kLaneWords) + ((eight >> 16) & kLaneWords);
  }
  std::uint64_t sum = (lanes & 0xFFFFFFFF) + (lanes >> 32);
  for (; i + 1 < count; i += 2) sum += bytes[i] | bytes[i + 1] << 8;
  return sum;
}

std::optional<std::uint64_t> WordSum(const ByteSource& data, std::uint64_t from, std::uint64_t to,
                                     std::uint64_t checksum_at) {
  static_assert(kChunkSize <= 256 * 1024 && kChunkSize % 8 == 0);
  std::uint64_t sum = 0;
  std::string chunk(static_cast<std::size_t>(std::min(kChunkSize, to > from ? to - from : 0)),
                    '\0');
  for (std::uint64_t at = from; at < to; at += kChunkSize) {
    const auto count = static_cast<std::size_t>(std::min(kChunkSize, to - at));
    if (data.ReadAt(at, chunk.data(), count) != count) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
    sum += SumOfWords(bytes, count - count % 2);
    if (count % 2 != 0) sum += bytes[count - 1];
    for (const std::uint64_t field : {checksum_at, checksum_at + 2}) {
      if (field % 2 == 0 && field >= at && field < at + count) {
        // The word there, as summed above: a last odd byte counts alone.
        const auto i = static_cast<std::size_t>(field - at);
        sum -= bytes[i] | (i + 1 < count ? bytes[i + 1] << 8 : 0);
      }
    }
  }
  return sum;
}

struct KeptWordSum final : file_ends::HeadMemo::Entry {
  explicit KeptWordSum(std::uint64_t sum) : sum(sum) {}
  std::uint64_t sum;
};

// The PE image checksum: the 16-bit one's complement sum of the image's little-endian words, with
// the checksum field itself left out, plus the image's length. The sum over a remembered head
// (head_memo.h) is worked out once for all the rests it is joined with.
std::optional<std::uint32_t> ImageChecksum(const ReaderInput& input, std::uint64_t length,
                                           std::uint64_t checksum_at) {
  const ByteSource& data = input.data;
  std::uint64_t sum = 0;
  std::uint64_t done = 0;
  if (const std::optional<file_ends::MemoView> memo = file_ends::MemoOf(input)) {
    const std::uint64_t in_head = std::min(length, memo->head_size) & ~std::uint64_t{1};
    const file_ends::HeadMemo::Key key{file_ends::HeadMemo::kPeWordSum, checksum_at, in_head, 0};
    if (const auto* kept = memo->memo.Find<const KeptWordSum>(key)) {
      sum = kept->sum;
    } else {
      const std::optional<std::uint64_t> part = WordSum(data, 0, in_head, checksum_at);
      if (!part) return std::nullopt;
      sum = *part;
      memo->memo.Keep(key, std::make_unique<KeptWordSum>(sum));
    }
    done = in_head;
  }
  const std::optional<std::uint64_t> rest = WordSum(data, done, length, checksum_at);
  if (!rest) return std::nullopt;
  sum += *rest;
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + length);
}

struct Section {
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
};

// A byte of a symbol's name: printable, or any byte of a multi-byte character.
bool NameByte(unsigned char byte) { return byte >= 0x20 && byte != 0x7F; }

// The storage classes that compilers and linkers give COFF symbols.
bool KnownStorageClass(unsigned storage_class) {
  return storage_class <= 20 || (storage_class >= 100 && storage_class <= 107) ||
         storage_class == 127 || storage_class == 130 || storage_class == 131 ||
         storage_class == 134 || storage_class == 150 || storage_class == 151 ||
         storage_class == 0xFF;
}

// The string table offset that a section name of the form "/123" stands for (names longer than
// eight bytes are kept there), or nothing for a name written in place.
std::optional<std::uint32_t> LongSectionName(std::string_view name) {
  if (name.size() < 2 || name[0] != '/') return std::nullopt;
  std::uint64_t offset = 0;
  for (const char c : name.substr(1)) {
    if (c == '\0') break;
    if (c < '0' || c > '9') return std::nullopt;
    offset = offset * 10 + static_cast<unsigned>(c - '0');
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, 0xFFFFFFFF));
}

// The headers of a PE image, read once: the COFF header's counts, the optional header (kept whole
// for its data directory) and the section table.
struct PeHeaders {
  std::uint32_t section_count = 0;
  std::uint32_t symbol_table = 0;
  std::uint32_t symbol_count = 0;
  std::uint64_t optional_at = 0;
  std::string optional;
  std::size_t directories_at = 0;
  std::uint64_t directory_count = 0;
  std::uint32_t image_size = 0;
  std::uint32_t headers_size = 0;
  std::uint32_t stated_checksum = 0;
  std::uint64_t sections_end = 0;
  std::vector<Section> sections;
  // The string table offsets that section names stand for.
  std::vector<std::uint32_t> long_section_names;

  // The address (or file offset) and size of data directory entry `index`; zeros where the
  // directory has no such entry.
  std::pair<std::uint32_t, std::uint32_t> Directory(std::size_t index) const {
    if (index >= directory_count) return {0, 0};
    const std::size_t at = directories_at + index * 8;
    return {LittleEndian32(optional, at), LittleEndian32(optional, at + 4)};
  }
  // The file offset that the optional header's checksum field lies at.
  std::uint64_t ChecksumAt() const { return optional_at + 64; }
};

// The section table (section_count records of 40 bytes in table) into headers.
void ReadSectionTable(std::string_view table, PeHeaders& headers) {
  for (std::size_t i = 0; i < headers.section_count; ++i) {
    const std::size_t at = i * kSectionHeaderSize;
    if (const std::optional<std::uint32_t> name = LongSectionName(table.substr(at, 8))) {
      headers.long_section_names.push_back(*name);
    }
    headers.sections.push_back({LittleEndian32(table, at + 12), LittleEndian32(table, at + 8),
                                LittleEndian32(table, at + 16), LittleEndian32(table, at + 20)});
  }
}

// Whether a file alignment is one the format allows: a power of two of at most 64 KiB.
bool AlignmentPossible(std::uint32_t alignment) {
  return alignment != 0 && (alignment & (alignment - 1)) == 0 && alignment <= 0x10000;
}

// The headers of the image whose PE signature lies at pe_at; where they cannot be read, the
// answer instead: an image that goes on where the data ends inside them, unknown where they do
// not hold.
std::variant<PeHeaders, FileEnd> ReadPeHeaders(const ByteSource& data, std::uint64_t pe_at) {
  const FileEnd cut_short = FileEnd::GoesOn(0, EndEvidence::kDeclared, 0);
  const std::optional<std::string> coff = BytesAt(data, pe_at + 4, kCoffHeaderSize);
  if (!coff) return cut_short;
  PeHeaders headers;
  headers.section_count = LittleEndian16(*coff, 2);
  headers.symbol_table = LittleEndian32(*coff, 8);
  headers.symbol_count = LittleEndian32(*coff, 12);
  const std::uint32_t optional_size = LittleEndian16(*coff, 16);
  headers.optional_at = pe_at + 4 + kCoffHeaderSize;
  std::optional<std::string> optional = BytesAt(data, headers.optional_at, optional_size);
  if (!optional) return cut_short;
  if (optional_size < 2) return FileEnd::Unknown();
  headers.optional = std::move(*optional);
  const std::uint32_t magic = LittleEndian16(headers.optional, 0);
  if (magic != kPe32Magic && magic != kPe32PlusMagic) return FileEnd::Unknown();
  headers.directories_at = magic == kPe32Magic ? 96 : 112;
  if (optional_size < headers.directories_at) return FileEnd::Unknown();
  headers.image_size = LittleEndian32(headers.optional, 56);
  headers.headers_size = LittleEndian32(headers.optional, 60);
  headers.stated_checksum = LittleEndian32(headers.optional, 64);
  headers.directory_count =
      std::min<std::uint64_t>(LittleEndian32(headers.optional, headers.directories_at - 4),
                              (optional_size - headers.directories_at) / 8);
  if (!AlignmentPossible(LittleEndian32(headers.optional, 36))) return FileEnd::Unknown();

  const std::uint64_t sections_at = headers.optional_at + optional_size;
  headers.sections_end = sections_at + std::uint64_t{headers.section_count} * kSectionHeaderSize;
  const std::optional<std::string> table =
      BytesAt(data, sections_at, headers.section_count * kSectionHeaderSize);
  if (!table) return cut_short;
  if (headers.headers_size < headers.sections_end) return FileEnd::Unknown();
  ReadSectionTable(*table, headers);
  return headers;
}

// Where the string table's names begin (offsets from the table's start), when its bytes after
// its length field (strings_size bytes in all, at strings_at) are a run of non-empty
// NUL-terminated names; nothing when they are not. Read in chunks: another file's bytes fail
// here within a few bytes, before the walk of the symbol records.
std::optional<std::vector<std::uint32_t>> StringStarts(const ByteSource& data,
                                                       std::uint64_t strings_at,
                                                       std::uint64_t strings_size) {
  std::vector<std::uint32_t> starts;
  bool string_begins = true;
  for (std::uint64_t at = 4; at < strings_size; at += kChunkSize) {
    const std::optional<std::string> chunk = BytesAt(
        data, strings_at + at, static_cast<std::size_t>(std::min(kChunkSize, strings_size - at)));
    if (!chunk) return std::nullopt;
    for (std::size_t i = 0; i < chunk->size(); ++i) {
      const auto byte = static_cast<unsigned char>((*chunk)[i]);
      // An empty name: no linker writes one.
      if (byte == 0 ? string_begins : !NameByte(byte)) return std::nullopt;
      if (string_begins) starts.push_back(static_cast<std::uint32_t>(at + i));
      string_begins = byte == 0;
    }
  }
  if (!string_begins) return std::nullopt;  // the last name runs past the table
  return starts;
}

// Whether the COFF symbol table (count records of 18 bytes at table_at, auxiliary records
// included) and the string table after it (strings_size bytes, its own length field included)
// hold, both lying inside the data: every symbol has a name written in place (NUL-padded) or the
// offset of one in the string table, a section number of the image (or 0, -1, -2) and a known
// storage class, and its auxiliary records stay inside the table; the string table is a run of
// non-empty NUL-terminated names, and every offset a symbol or a section name gives is the start
// of one. Another file's bytes, or zeros, fail within a few records.
bool SymbolsHold(const ByteSource& data, std::uint64_t table_at, std::uint32_t count,
                 std::uint64_t strings_size, std::uint32_t section_count,
                 std::vector<std::uint32_t> names) {
  const std::optional<std::vector<std::uint32_t>> starts =
      StringStarts(data, table_at + std::uint64_t{count} * kSymbolSize, strings_size);
  if (!starts) return false;
  file_ends::ByteCursor cursor(data, table_at);
  char bytes[kSymbolSize];
  const std::string_view record(bytes, kSymbolSize);
  for (std::uint64_t index = 0; index < count;) {
    if (!cursor.TakeInto(bytes, kSymbolSize)) return false;
    if (LittleEndian32(record, 0) == 0) {
      names.push_back(LittleEndian32(record, 4));
    } else {
      const std::size_t length = std::min<std::size_t>(record.find('\0'), 8);
      for (std::size_t i = 0; i < 8; ++i) {
        const auto byte = static_cast<unsigned char>(record[i]);
        if (i < length ? !NameByte(byte) : byte != 0) return false;
      }
    }
    const auto section = static_cast<std::int16_t>(LittleEndian16(record, 12));
    const auto storage_class = static_cast<unsigned char>(record[16]);
    const auto auxiliary = static_cast<unsigned char>(record[17]);
    if (section < -2 || section > static_cast<std::int32_t>(section_count) ||
        !KnownStorageClass(storage_class) || auxiliary >= count - index) {
      return false;
    }
    if (auxiliary != 0 && !cursor.Skip(std::uint64_t{auxiliary} * kSymbolSize)) return false;
    index += 1 + std::uint64_t{auxiliary};
  }
  if (strings_size == 4) return names.empty();
  // An offset that is no name's start points inside a name or past the table.
  return std::all_of(names.begin(), names.end(), [&](std::uint32_t name) {
    return std::binary_search(starts->begin(), starts->end(), name);
  });
}

struct KeptAnswer final : file_ends::HeadMemo::Entry {
  explicit KeptAnswer(bool holds) : holds(holds) {}
  bool holds;
};

// SymbolsHold, worked out once for all the rests a remembered head (head_memo.h) is joined with
// where both tables lie in the head.
bool SymbolsHoldOnce(const ReaderInput& input, std::uint64_t table_at, std::uint32_t count,
                     std::uint64_t strings_size, std::uint32_t section_count,
                     std::vector<std::uint32_t> names) {
  const std::uint64_t tables_end = table_at + std::uint64_t{count} * kSymbolSize + strings_size;
  const ByteSource& data = input.data;
  const std::optional<file_ends::MemoView> memo = file_ends::MemoOf(input);
  if (!memo || tables_end > memo->head_size) {
    return SymbolsHold(data, table_at, count, strings_size, section_count, std::move(names));
  }
  const file_ends::HeadMemo::Key key{file_ends::HeadMemo::kPeSymbols, table_at, count,
                                     strings_size};
  if (const auto* kept = memo->memo.Find<const KeptAnswer>(key)) return kept->holds;
  const bool holds =
      SymbolsHold(data, table_at, count, strings_size, section_count, std::move(names));
  memo->memo.Keep(key, std::make_unique<KeptAnswer>(holds));
  return holds;
}

// The file offset of an address in memory, through the section that holds it.
std::optional<std::uint64_t> FileOffsetOf(const std::vector<Section>& sections,
                                          std::uint32_t address) {
  for (const Section& section : sections) {
    const std::uint32_t span = std::max(section.virtual_size, section.raw_size);
    if (address >= section.virtual_address && address - section.virtual_address < span &&
        address - section.virtual_address < section.raw_size) {
      return std::uint64_t{section.raw_offset} + (address - section.virtual_address);
    }
  }
  return std::nullopt;
}

// Whether the certificate table's entries (a length, revision and type each, 8-byte aligned)
// chain from its offset up to its declared size; moves checked_to past each entry's header.
bool CertificatesChain(const ByteSource& data, std::uint64_t offset, std::uint64_t size,
                       std::uint64_t& checked_to) {
  std::uint64_t at = offset;
  const std::uint64_t end = offset + size;
  while (at < end) {
    const std::optional<std::string> entry = BytesAt(data, at, 8);
    if (!entry || end - at < 8) return false;
    const std::uint32_t length = LittleEndian32(*entry, 0);
    const std::uint32_t revision = LittleEndian16(*entry, 4);
    const std::uint32_t type = LittleEndian16(*entry, 6);
    if (length < 8 || length > end - at || (revision != 0x0100 && revision != 0x0200) ||
        type == 0 || type > 4) {
      return false;
    }
    checked_to = std::max(checked_to, at + 8);
    at += (std::uint64_t{length} + 7) / 8 * 8;
  }
  return at - end < 8;
}

// Whether the base relocation blocks chain from offset up to their declared size, each lying whole
// in the data: a page address (4 KiB aligned, inside the image), a block size that counts its own
// 8 bytes and its 2-byte entries and keeps the next block 4-byte aligned, and entries of the
// relocation kinds there are (6 is reserved, none is above 10).
bool RelocationsChain(const ByteSource& data, std::uint64_t offset, std::uint32_t size,
                      std::uint32_t image_size) {
  file_ends::ByteCursor cursor(data, offset);
  for (std::uint64_t done = 0; done < size;) {
    const std::optional<std::string> header = cursor.Take(8);
    if (!header) return false;
    const std::uint32_t page = LittleEndian32(*header, 0);
    const std::uint32_t block = LittleEndian32(*header, 4);
    if (page % kPageSize != 0 || page >= image_size || block < 8 || block % 4 != 0 ||
        block > size - done) {
      return false;
    }
    const std::optional<std::string> entries = cursor.Take(block - 8);
    if (!entries) return false;
    for (std::size_t at = 0; at < entries->size(); at += 2) {
      const std::uint32_t kind = LittleEndian16(*entries, at) >> 12;
      if (kind == 6 || kind > 10) return false;
    }
    done += block;
  }
  return true;
}

// The resource tree, lying whole in the data at offset (the resource directory's place in the
// file, size bytes long): each table with no flags set, its named entries (a name string's
// offset, high bit set) before those named by number (16 bits), a subtable under the first two
// levels only, and each leaf's data entry with its reserved field clear and its data inside the
// image. structure_end moves past every table, entry and name read.
class ResourceTree {
 public:
  ResourceTree(const ByteSource& data, std::uint64_t offset, std::uint32_t size,
               std::uint32_t image_size, std::uint64_t structure_end)
      : data_(data),
        offset_(offset),
        size_(size),
        image_size_(image_size),
        entries_left_(size / 8),
        structure_end_(structure_end) {}

  std::uint64_t structure_end() const { return structure_end_; }

  // Whether the table at `at` (from the tree's start) and everything under it hold.
  bool Table(std::uint32_t at, int level) {
    const std::optional<std::string> header =
        at <= size_ - 16 ? BytesAt(data_, offset_ + at, 16) : std::nullopt;
    if (!header || LittleEndian32(*header, 0) != 0) return false;
    const std::uint32_t named = LittleEndian16(*header, 12);
    const std::uint32_t count = named + LittleEndian16(*header, 14);
    if (count > entries_left_ || std::uint64_t{at} + 16 + count * 8 > size_) return false;
    entries_left_ -= count;
    const std::optional<std::string> entries = BytesAt(data_, offset_ + at + 16, count * 8);
    if (!entries) return false;
    structure_end_ = std::max(structure_end_, offset_ + at + 16 + count * 8);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t name = LittleEndian32(*entries, i * 8);
      const std::uint32_t target = LittleEndian32(*entries, i * 8 + 4);
      if (i < named ? !NameHolds(name) : name > 0xFFFF) return false;
      if ((target & kHighBit) != 0) {
        if (level + 1 >= kLevels || !Table(target & ~kHighBit, level + 1)) return false;
      } else if (!LeafHolds(target)) {
        return false;
      }
    }
    return true;
  }

 private:
  static constexpr std::uint32_t kHighBit = 0x80000000;
  static constexpr int kLevels = 3;  // type, name, language

  // A name string (a length, then that many 16-bit characters) at the offset that an entry's
  // name field gives, high bit set.
  bool NameHolds(std::uint32_t name) {
    const std::uint32_t name_at = name & ~kHighBit;
    const std::optional<std::uint64_t> length = (name & kHighBit) != 0 && name_at <= size_ - 2
                                                    ? LittleEndianAt(data_, offset_ + name_at, 2)
                                                    : std::nullopt;
    if (!length || name_at + 2 + *length * 2 > size_) return false;
    structure_end_ = std::max(structure_end_, offset_ + name_at + 2 + *length * 2);
    return true;
  }

  // A leaf's data entry at `target`: its reserved field clear, its data inside the image.
  bool LeafHolds(std::uint32_t target) {
    const std::optional<std::string> leaf =
        target <= size_ - 16 ? BytesAt(data_, offset_ + target, 16) : std::nullopt;
    if (!leaf || LittleEndian32(*leaf, 12) != 0) return false;
    const std::uint64_t leaf_end =
        std::uint64_t{LittleEndian32(*leaf, 0)} + LittleEndian32(*leaf, 4);
    if (leaf_end > image_size_) return false;
    structure_end_ = std::max(structure_end_, offset_ + target + 16);
    return true;
  }

  const ByteSource& data_;
  const std::uint64_t offset_;
  const std::uint32_t size_;
  const std::uint32_t image_size_;
  // Each table and entry takes bytes of its own, so a sound tree has fewer entries than this.
  std::uint64_t entries_left_;
  std::uint64_t structure_end_;
};

// The walk from a PE image's headers through the parts that lie past them, each found through the
// headers (the COFF header for the symbol table, the data directory for the rest): each part moves
// the image's end out to its own, and the records that the walk checks vouch for the bytes up to
// theirs.
class PeWalk {
 public:
  PeWalk(const ReaderInput& input, PeHeaders headers)
      : input_(input), data_(input.data), headers_(std::move(headers)) {
    end_ = headers_.headers_size;
    for (const Section& section : headers_.sections) {
      if (section.raw_size != 0 && section.raw_offset != 0) {
        end_ = std::max(end_, std::uint64_t{section.raw_offset} + section.raw_size);
      }
    }
    records_checked_ = headers_.sections_end;
  }

  // The steps; false where the part contradicts the headers, and the image's end is unknown.
  bool SymbolTable();
  bool Certificates();
  void Resources();
  void Relocations();
  void DebugData();

  FileEnd Answer() const;

 private:
  // The records past the section table that the image has vouch for the bytes up to their end,
  // each where it holds; one that fails says the data is not this image's, and then none does.
  void Vouch(bool holds, std::uint64_t to) {
    if (holds) records_checked_ = std::max(records_checked_, to);
    records_hold_ = records_hold_ && holds;
  }

  const ReaderInput& input_;
  const ByteSource& data_;
  PeHeaders headers_;
  std::uint64_t end_ = 0;
  std::uint64_t records_checked_ = 0;
  bool records_hold_ = true;
  bool end_known_ = true;
  // Where the end is not known: the length the image needs at least (its string table's length
  // field lies past the data).
  std::uint64_t least_end_ = 0;
};

// The COFF symbol table and the string table after it: the last part of an image that has them.
bool PeWalk::SymbolTable() {
  if (headers_.symbol_table == 0 || headers_.symbol_count == 0) return true;
  const std::uint64_t strings_at =
      std::uint64_t{headers_.symbol_table} + std::uint64_t{headers_.symbol_count} * kSymbolSize;
  const std::optional<std::uint64_t> strings_size = LittleEndianAt(data_, strings_at, 4);
  if (!strings_size) {
    end_known_ = false;
    least_end_ = strings_at + 4;
    return true;
  }
  if (*strings_size < 4) return false;
  const std::uint64_t strings_end = strings_at + *strings_size;
  end_ = std::max(end_, strings_end);
  if (strings_end <= data_.size()) {
    Vouch(SymbolsHoldOnce(input_, headers_.symbol_table, headers_.symbol_count, *strings_size,
                          headers_.section_count, std::move(headers_.long_section_names)),
          strings_end);
  }
  return true;
}

// The certificate table, placed by file offset after the headers. The entries' headers are
// checked where they lie; what they sign is checked by the checksum, if at all.
bool PeWalk::Certificates() {
  const auto [at, size] = headers_.Directory(kCertificateDirectory);
  if (size == 0) return true;
  if (at < headers_.headers_size) return false;
  end_ = std::max(end_, std::uint64_t{at} + size);
  std::uint64_t headers_checked = records_checked_;
  const bool chained = CertificatesChain(data_, at, size, headers_checked);
  Vouch(chained, headers_checked);
  return true;
}

void PeWalk::Resources() {
  const auto [address, size] = headers_.Directory(kResourceDirectory);
  if (size == 0) return;
  const std::optional<std::uint64_t> at = FileOffsetOf(headers_.sections, address);
  if (!at) return;
  if (size < 16) {
    Vouch(false, records_checked_);
    return;
  }
  ResourceTree tree(data_, *at, size, headers_.image_size, records_checked_);
  const bool holds = tree.Table(0, 0);
  Vouch(holds, tree.structure_end());
}

// The relocations are the last section of most images that leave out a symbol table.
void PeWalk::Relocations() {
  const auto [address, size] = headers_.Directory(kRelocationDirectory);
  if (size == 0) return;
  const std::optional<std::uint64_t> at = FileOffsetOf(headers_.sections, address);
  if (!at) return;
  Vouch(RelocationsChain(data_, *at, size, headers_.image_size), *at + size);
}

// The debug data that the debug directory's entries place by file offset.
void PeWalk::DebugData() {
  const auto [address, size] = headers_.Directory(kDebugDirectory);
  if (size == 0) return;
  const std::optional<std::uint64_t> at = FileOffsetOf(headers_.sections, address);
  if (!at) return;
  const std::optional<std::string> entries =
      BytesAt(data_, *at, size / kDebugEntrySize * kDebugEntrySize);
  if (!entries) {
    end_known_ = false;
    return;
  }
  for (std::size_t entry = 0; entry < entries->size(); entry += kDebugEntrySize) {
    const std::uint32_t data_size = LittleEndian32(*entries, entry + 16);
    const std::uint32_t offset = LittleEndian32(*entries, entry + 24);
    if (data_size != 0 && offset != 0) end_ = std::max(end_, std::uint64_t{offset} + data_size);
  }
}

FileEnd PeWalk::Answer() const {
  const std::uint64_t checked_to = records_hold_ ? records_checked_ : headers_.sections_end;
  // A part past the data hides how far the image goes: its length is not known yet, only what
  // it needs at least (the sections and that part), which rules out rests too small to hold it.
  if (!end_known_) {
    const std::uint64_t least = std::max(end_, least_end_);
    return FileEnd::GoesOn(least > data_.size() ? least : 0, EndEvidence::kDeclared,
                           std::min(checked_to, data_.size()));
  }
  // A checksum that holds over exactly this length confirms every byte of the image.
  // Only where the records hold: bytes that one of them shows to be another file's are not made
  // this image's by a 16-bit sum that matches by chance.
  if (headers_.stated_checksum != 0 && records_hold_ && end_ <= data_.size() &&
      ImageChecksum(input_, end_, headers_.ChecksumAt()) == headers_.stated_checksum) {
    return Finish(input_, end_, EndEvidence::kChecksum, end_);
  }
  return Finish(input_, end_, EndEvidence::kDeclared, checked_to);
}

FileEnd PeEnd(const ReaderInput& input, std::uint64_t pe_at) {
  std::variant<PeHeaders, FileEnd> headers = ReadPeHeaders(input.data, pe_at);
  if (const FileEnd* answer = std::get_if<FileEnd>(&headers)) return *answer;
  PeWalk walk(input, std::get<PeHeaders>(std::move(headers)));
  if (!walk.SymbolTable() || !walk.Certificates()) return FileEnd::Unknown();
  walk.Resources();
  walk.Relocations();
  walk.DebugData();
  return walk.Answer();
}

}  // namespace

FileEnd FindPeEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  const std::optional<std::string> header = BytesAt(data, 0, 0x1C);
  if (!header || header->compare(0, 2, "MZ") != 0) return FileEnd::Unknown();
  const std::optional<std::uint64_t> new_header = LittleEndianAt(data, 0x3C, 4);
  const std::uint32_t relocation_table = LittleEndian16(*header, 0x18);
  if (new_header && *new_header >= kMzHeaderSize) {
    const std::string signature = file_ends::BytesUpTo(data, *new_header, 4);
    if (signature == std::string_view("PE\0\0", 4)) {
      return PeEnd(input, *new_header).As(PeKind(data, *new_header));
    }
    // Other new executable formats (16-bit Windows, OS/2, virtual device drivers) are not sized.
    const std::string_view kind = std::string_view(signature).substr(0, 2);
    if (kind == "NE" || kind == "LE" || kind == "LX" || kind == "W3" || kind == "W4") {
      return FileEnd::Unknown();
    }
    // No PE image: the MS-DOS header's own counts must be possible (MzEnd).
    if (!DosCountsPossible(*header)) return FileEnd::NotThisFormat();
    // A relocation table at 0x40 or beyond says that the MZ header is the stub of a new
    // executable: one whose header lies past the data may be a PE image cut short; one whose
    // header is no PE header is damaged or of an unknown kind. Its stub's size is not its own.
    if (relocation_table >= 0x40) {
      if (signature.size() < 4 && *new_header < (1u << 24)) {
        return FileEnd::GoesOn(0, EndEvidence::kDeclared, 0);
      }
      return FileEnd::Unknown();
    }
  } else if (!new_header && relocation_table >= 0x40) {
    return FileEnd::GoesOn(0, EndEvidence::kDeclared, 0);  // cut before the pointer to it
  }
  const FileEnd end = MzEnd(input, *header);
  return end.kind == FileEnd::Kind::kNotThisFormat ? end : end.As("EXE");
}

}  // namespace tumbo
