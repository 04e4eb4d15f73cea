// CAB: the cabinet header declares the cabinet's whole size (cbCabinet). The header is checked
// (signature, version 1.3, known flags, the optional reserve sizes and the names of the previous
// and next cabinets), then the folder and file tables it places, and every folder's chain of data
// blocks: each block's header gives its length, so the chains must stay inside the declared size
// and the last must close exactly on it. A block whose checksum is set is checked as well.
//
// The end is the declared size, or past it where a signed cabinet's reserve area places its
// signature after the cabinet. checked_to follows the data blocks' headers, and their content
// where a checksum holds, up to the first checksum that fails: a join of a cabinet's head with
// another piece is confirmed by the blocks beyond the seam, not by the size alone.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

using file_ends::BytesAt;
using file_ends::LittleEndian16;
using file_ends::LittleEndian32;

constexpr std::size_t kHeaderSize = 36;
constexpr std::uint16_t kFlagPrevious = 0x0001;
constexpr std::uint16_t kFlagNext = 0x0002;
constexpr std::uint16_t kFlagReserve = 0x0004;
constexpr std::size_t kMaxNameLength = 255;
// A data block holds at most 32 KiB once unpacked (0 for the last block of a folder that goes on
// in the next cabinet).
constexpr std::uint32_t kMaxUnpackedBlock = 32768;

// The checksum of a data block: the XOR of its bytes taken four at a time as little-endian
// numbers, the last one to three bytes gathered high byte first into one number.
std::uint32_t BlockChecksum(std::string_view bytes, std::uint32_t seed) {
  std::uint32_t sum = seed;
  const std::size_t whole = bytes.size() / 4 * 4;
  for (std::size_t at = 0; at < whole; at += 4) sum ^= LittleEndian32(bytes, at);
  std::uint32_t last = 0;
  for (std::size_t at = whole; at < bytes.size(); ++at) {
    last = last << 8 | static_cast<unsigned char>(bytes[at]);
  }
  return sum ^ last;
}

// The length of the zero-ended text at offset (without its zero), or nothing where none ends
// within kMaxNameLength bytes.
std::optional<std::size_t> NameLength(const ByteSource& data, std::uint64_t offset) {
  const std::string bytes = file_ends::BytesUpTo(data, offset, kMaxNameLength + 1);
  const std::size_t zero = bytes.find('\0');
  if (zero == std::string::npos) return std::nullopt;
  return zero;
}

struct Folder {
  std::uint32_t first_block = 0;  // offset of its first data block
  std::uint32_t block_count = 0;
};

}  // namespace

FileEnd FindCabinetEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  const std::optional<std::string> header = BytesAt(data, 0, kHeaderSize);
  if (!header || header->compare(0, 4, "MSCF") != 0) return FileEnd::Unknown();
  const std::uint32_t cabinet_size = LittleEndian32(*header, 8);
  const std::uint32_t files_offset = LittleEndian32(*header, 16);
  const unsigned minor = static_cast<unsigned char>((*header)[24]);
  const unsigned major = static_cast<unsigned char>((*header)[25]);
  const std::uint32_t folder_count = LittleEndian16(*header, 26);
  const std::uint32_t file_count = LittleEndian16(*header, 28);
  const std::uint32_t flags = LittleEndian16(*header, 30);
  if (major != 1 || minor != 3 || (flags & ~0x0007u) != 0 || folder_count == 0 || file_count == 0 ||
      cabinet_size < kHeaderSize || files_offset >= cabinet_size) {
    return FileEnd::Unknown();
  }

  // The header's optional parts: reserve sizes and area, then the neighbouring cabinets' names.
  std::uint64_t pos = kHeaderSize;
  std::size_t folder_reserve = 0;
  std::size_t block_reserve = 0;
  std::uint64_t file_end = cabinet_size;
  if (flags & kFlagReserve) {
    // Until the reserve area is read, a signature after the cabinet may make it longer.
    const std::optional<std::string> sizes = BytesAt(data, pos, 4);
    if (!sizes) return FileEnd::GoesOn(0, EndEvidence::kDeclared, 0);
    const std::size_t header_reserve = LittleEndian16(*sizes, 0);
    folder_reserve = static_cast<unsigned char>((*sizes)[2]);
    block_reserve = static_cast<unsigned char>((*sizes)[3]);
    if (header_reserve > 60000) return FileEnd::Unknown();
    pos += 4;
    // A signed cabinet keeps its signature after the cabinet and says where in this area.
    if (header_reserve >= 12) {
      const std::optional<std::string> reserve = BytesAt(data, pos, 12);
      if (!reserve) return FileEnd::GoesOn(0, EndEvidence::kDeclared, 0);
      if (LittleEndian32(*reserve, 0) == 0x00100000) {
        const std::uint64_t signature_end =
            std::uint64_t{LittleEndian32(*reserve, 4)} + LittleEndian32(*reserve, 8);
        file_end = std::max(file_end, signature_end);
      }
    }
    pos += header_reserve;
  }
  for (const std::uint16_t name_flag : {kFlagPrevious, kFlagNext}) {
    if ((flags & name_flag) == 0) continue;
    for (int name = 0; name < 2; ++name) {  // the cabinet's name, then its disk's
      const std::optional<std::size_t> length = NameLength(data, pos);
      if (!length) {
        if (data.size() <= pos + kMaxNameLength) {
          return FileEnd::GoesOn(file_end, EndEvidence::kDeclared, 0);
        }
        return FileEnd::Unknown();
      }
      pos += *length + 1;
    }
  }

  // The folder table, then the file table where the header places it.
  std::vector<Folder> folders;
  const std::size_t folder_entry_size = 8 + folder_reserve;
  const std::optional<std::string> folder_table =
      BytesAt(data, pos, folder_count * folder_entry_size);
  if (!folder_table) return FileEnd::GoesOn(file_end, EndEvidence::kDeclared, 0);
  for (std::size_t i = 0; i < folder_count; ++i) {
    const std::size_t at = i * folder_entry_size;
    folders.push_back({LittleEndian32(*folder_table, at), LittleEndian16(*folder_table, at + 4)});
  }
  pos += folder_table->size();
  if (files_offset < pos) return FileEnd::Unknown();
  pos = files_offset;
  for (std::uint32_t i = 0; i < file_count; ++i) {
    const std::optional<std::string> entry = BytesAt(data, pos, 16);
    if (!entry) return FileEnd::GoesOn(file_end, EndEvidence::kDeclared, 0);
    const std::uint32_t folder = LittleEndian16(*entry, 8);
    // 0xFFFD..0xFFFF: a file that goes across to the previous or next cabinet.
    if (folder >= folder_count && folder < 0xFFFD) return FileEnd::Unknown();
    const std::optional<std::size_t> length = NameLength(data, pos + 16);
    if (!length) {
      if (data.size() <= pos + 16 + kMaxNameLength) {
        return FileEnd::GoesOn(file_end, EndEvidence::kDeclared, 0);
      }
      return FileEnd::Unknown();
    }
    pos += 16 + *length + 1;
  }
  const std::uint64_t tables_end = pos;
  if (tables_end > cabinet_size) return FileEnd::Unknown();
  std::uint64_t checked_to = tables_end;

  // The data blocks of each folder, in the order they lie in the cabinet.
  std::sort(folders.begin(), folders.end(),
            [](const Folder& a, const Folder& b) { return a.first_block < b.first_block; });
  std::uint64_t blocks_end = tables_end;
  bool checking = true;  // every block so far lay where the chain said and its checksum held
  bool data_ended = false;
  for (const Folder& folder : folders) {
    if (folder.block_count == 0) continue;
    if (folder.first_block < blocks_end) return FileEnd::Unknown();  // overlapping folders
    if (folder.first_block != blocks_end) checking = false;          // a gap nothing accounts for
    std::uint64_t block = folder.first_block;
    for (std::uint32_t i = 0; i < folder.block_count; ++i) {
      const std::optional<std::string> block_header = BytesAt(data, block, 8 + block_reserve);
      if (!block_header) {
        data_ended = true;
        break;
      }
      const std::uint32_t packed = LittleEndian16(*block_header, 4);
      const std::uint32_t unpacked = LittleEndian16(*block_header, 6);
      const std::uint64_t next = block + 8 + block_reserve + packed;
      if (unpacked > kMaxUnpackedBlock || next > cabinet_size) return FileEnd::Unknown();
      if (checking) {
        // The block's header lies where the chain said: checked. Its content is checked only by
        // a checksum, where the writer set one.
        checked_to = std::max(checked_to, block + 8 + block_reserve);
        const std::uint32_t stated = LittleEndian32(*block_header, 0);
        const std::optional<std::string> content =
            stated != 0 ? BytesAt(data, block + 8 + block_reserve, packed) : std::nullopt;
        if (stated != 0 && !content) {
          data_ended = true;
          break;
        }
        // The checksum covers the content, then the block's sizes and reserve area.
        if (stated != 0 && stated == BlockChecksum(std::string_view(*block_header).substr(4),
                                                   BlockChecksum(*content, 0))) {
          checked_to = next;
        } else if (stated != 0) {
          checking = false;
        }
      }
      block = next;
    }
    if (data_ended) break;
    blocks_end = block;
  }
  if (!data_ended && blocks_end != cabinet_size) return FileEnd::Unknown();
  if (file_end > data.size()) return FileEnd::GoesOn(file_end, EndEvidence::kDeclared, checked_to);
  return FileEnd::Complete(file_end, EndEvidence::kDeclared, checked_to);
}

}  // namespace tumbo
