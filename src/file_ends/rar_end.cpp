// RAR: the blocks of the archive, one after another, each with a header checked by its CRC, up to
// the end-of-archive block.
//
// Versions 1.5 to 4 begin with the marker 52 61 72 21 1A 07 00; every block after it starts with
// HEAD_CRC (the low 16 bits of the CRC-32 of the header from HEAD_TYPE on), HEAD_TYPE, HEAD_FLAGS
// and HEAD_SIZE, and where flag 0x8000 is set the size of the data that follows the header (for
// file and service blocks PACK_SIZE, with HIGH_PACK_SIZE where flag 0x0100 is set).
//
// Version 5 begins with 52 61 72 21 1A 07 01 00; every header starts with the CRC-32 of the rest
// of the header, its size and type as variable-length numbers, its flags, and the sizes of its
// extra area (flag 0x0001) and of the data area after it (flag 0x0002).
//
// The walk ends with Complete at the end-of-archive block; with GoesOn where the data ends at or
// inside a block after headers that held (an archive without an end block whose data ends right
// after a block may be whole: the caller then keeps every byte); and with Unknown where a header
// fails its CRC or makes no sense, which includes an archive without an end block followed by
// anything else. Headers
// whose content is encrypted cannot be followed: Unknown as well.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"
#include "file_ends/zlib_check.h"

namespace tumbo {

namespace {

using file_ends::BytesAt;
using file_ends::LittleEndian16;
using file_ends::LittleEndian32;

constexpr std::string_view kMarker15("Rar!\x1A\x07\x00", 7);
constexpr std::string_view kMarker50("Rar!\x1A\x07\x01\x00", 8);

constexpr unsigned kMainHead = 0x73;
constexpr unsigned kFileHead = 0x74;
constexpr unsigned kNewSubHead = 0x7A;
constexpr unsigned kEndHead = 0x7B;
constexpr std::uint32_t kLongBlock = 0x8000;
constexpr std::uint32_t kLargeFile = 0x0100;
constexpr std::uint32_t kMainEncryptedHeaders = 0x0080;
// File and service headers: the fixed fields up to HIGH_PACK_SIZE.
constexpr std::size_t kFileHeaderFixed = 32;

constexpr unsigned kHead5Main = 1;
constexpr unsigned kHead5End = 5;
constexpr std::uint64_t kHead5ExtraArea = 0x0001;
constexpr std::uint64_t kHead5DataArea = 0x0002;
// A version 5 header is at most 2 MiB; its size takes at most 3 bytes.
constexpr std::uint64_t kMaxHeader5Size = 2 * 1024 * 1024;

FileEnd DataEnded(std::uint64_t checked_to) {
  return FileEnd::GoesOn(0, EndEvidence::kStructure, checked_to);
}

// What follows a block whose header ends at header_end (inside the data) and whose data area is
// data_size bytes: the end-of-archive block ends the archive behind its data; any other block's
// data must lie inside the data, and then nothing is said (the next block follows it).
std::optional<FileEnd> AfterBlock(const ByteSource& data, bool end_block, std::uint64_t header_end,
                                  std::uint64_t data_size) {
  const bool inside = data_size <= data.size() - header_end;
  if (!end_block) {
    if (inside) return std::nullopt;
    return DataEnded(header_end);
  }
  const std::uint64_t end = header_end + data_size;
  if (inside) return FileEnd::Complete(end, EndEvidence::kStructure, end);
  // A size that no file can have (the sum would pass 2^64) declares nothing.
  if (data_size > UINT64_MAX - header_end) return FileEnd::Unknown();
  return FileEnd::GoesOn(end, EndEvidence::kStructure, header_end);
}

// Whether a stored file's data, where data joined at a seam puts the seam inside it, holds its
// CRC-32: the headers after it would hold as well behind bytes of another file. Compressed,
// encrypted and split files, and data on one side of the seam, are not checked.
bool StoredDataHolds(const ReaderInput& input, std::string_view header, std::uint32_t flags,
                     std::uint64_t data_begin, std::uint64_t data_size) {
  constexpr unsigned kStored = 0x30;
  constexpr std::uint32_t kSplitOrEncrypted = 0x0001 | 0x0002 | 0x0004;
  const std::optional<std::uint64_t> seam = input.seam;
  if (!seam || *seam <= data_begin || *seam >= data_begin + data_size) return true;
  if (header.size() < kFileHeaderFixed || static_cast<unsigned char>(header[25]) != kStored ||
      (flags & kSplitOrEncrypted) != 0) {
    return true;
  }
  return file_ends::Crc32At(input, data_begin, data_size) == LittleEndian32(header, 16);
}

FileEnd Walk15(const ReaderInput& input) {
  const ByteSource& data = input.data;
  std::uint64_t pos = kMarker15.size();
  std::uint64_t checked = pos;  // the end of the last header that held
  bool first = true;
  while (true) {
    const std::optional<std::string> base = BytesAt(data, pos, 7);
    if (!base) return DataEnded(checked);
    const unsigned type = static_cast<unsigned char>((*base)[2]);
    const std::uint32_t flags = LittleEndian16(*base, 3);
    const std::uint32_t header_size = LittleEndian16(*base, 5);
    // The archive header comes first; known block types only.
    if (header_size < 7 || type < 0x73 || type > kEndHead || first != (type == kMainHead)) {
      return FileEnd::Unknown();
    }
    if (type == kMainHead && (flags & kMainEncryptedHeaders) != 0) return FileEnd::Unknown();
    const std::optional<std::string> header = BytesAt(data, pos, header_size);
    if (!header) return DataEnded(checked);
    const std::uint32_t crc = file_ends::Crc32Update(0, std::string_view(*header).substr(2));
    if ((crc & 0xFFFF) != LittleEndian16(*header, 0)) return FileEnd::Unknown();

    std::uint64_t data_size = 0;
    if (flags & kLongBlock) {
      if (header_size < 11) return FileEnd::Unknown();
      data_size = LittleEndian32(*header, 7);
      if ((type == kFileHead || type == kNewSubHead) && (flags & kLargeFile)) {
        if (header_size < kFileHeaderFixed + 8) return FileEnd::Unknown();
        data_size |= std::uint64_t{LittleEndian32(*header, kFileHeaderFixed)} << 32;
      }
    }
    const std::uint64_t header_end = pos + header_size;
    if (std::optional<FileEnd> end = AfterBlock(data, type == kEndHead, header_end, data_size)) {
      return *end;
    }
    if (type == kFileHead && !StoredDataHolds(input, *header, flags, header_end, data_size)) {
      return FileEnd::Unknown();
    }
    pos = header_end + data_size;
    checked = header_end;
    first = false;
  }
}

// A variable-length number of version 5: 7 bits a byte, low bits first, the high bit saying that
// another byte follows. Moves at past it.
std::optional<std::uint64_t> ReadVint(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
    const unsigned byte = static_cast<unsigned char>(bytes[at++]);
    value |= std::uint64_t{byte & 0x7F} << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

FileEnd Walk50(const ReaderInput& input) {
  const ByteSource& data = input.data;
  std::uint64_t pos = kMarker50.size();
  std::uint64_t checked = pos;
  bool first = true;
  while (true) {
    // The CRC and the header's size come first; the size then says how much to read.
    const std::string start = file_ends::BytesUpTo(data, pos, 7);
    std::size_t at = 4;
    const std::optional<std::uint64_t> size = ReadVint(start, at);
    if (!size) {
      if (start.size() < 7) return DataEnded(checked);
      return FileEnd::Unknown();
    }
    if (*size == 0 || *size > kMaxHeader5Size) return FileEnd::Unknown();
    const std::uint64_t header_end = pos + at + *size;
    const std::optional<std::string> header = BytesAt(data, pos, at + *size);
    if (!header) return DataEnded(checked);
    if (file_ends::Crc32Update(0, std::string_view(*header).substr(4)) !=
        LittleEndian32(*header, 0)) {
      return FileEnd::Unknown();
    }
    const std::optional<std::uint64_t> type = ReadVint(*header, at);
    const std::optional<std::uint64_t> flags = type ? ReadVint(*header, at) : std::nullopt;
    if (!flags || *type == 0 || *type > kHead5End) return FileEnd::Unknown();
    // The main header comes first, and once only. An archive whose headers are encrypted has an
    // encryption header in its place, and cannot be followed.
    if (first != (*type == kHead5Main)) return FileEnd::Unknown();
    std::uint64_t data_size = 0;
    if (*flags & kHead5ExtraArea) {
      const std::optional<std::uint64_t> extra_size = ReadVint(*header, at);
      if (!extra_size || *extra_size > *size) return FileEnd::Unknown();
    }
    if (*flags & kHead5DataArea) {
      const std::optional<std::uint64_t> stated = ReadVint(*header, at);
      if (!stated) return FileEnd::Unknown();
      data_size = *stated;
    }
    if (std::optional<FileEnd> end = AfterBlock(data, *type == kHead5End, header_end, data_size)) {
      return *end;
    }
    pos = header_end + data_size;
    checked = header_end;
    first = false;
  }
}

}  // namespace

FileEnd FindRarEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  const std::string head = file_ends::BytesUpTo(data, 0, kMarker50.size());
  if (head.compare(0, kMarker15.size(), kMarker15) == 0) return Walk15(input);
  if (head == kMarker50) return Walk50(input);
  return FileEnd::Unknown();
}

}  // namespace tumbo
