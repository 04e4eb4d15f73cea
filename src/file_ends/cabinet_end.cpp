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

// The fixed part of the cabinet header.
struct CabinetHeader {
  std::uint32_t cabinet_size;
  std::uint32_t files_offset;
  std::uint32_t folder_count;
  std::uint32_t file_count;
  std::uint32_t flags;
};

// The header that data begins with; nothing where it is no cabinet header of version 1.3 with
// known flags, folders and files, and a file table inside the cabinet.
std::optional<CabinetHeader> ReadCabinetHeader(const ByteSource& data) {
  const std::optional<std::string> bytes = BytesAt(data, 0, kHeaderSize);
  if (!bytes || bytes->compare(0, 4, "MSCF") != 0) return std::nullopt;
  const CabinetHeader header{LittleEndian32(*bytes, 8), LittleEndian32(*bytes, 16),
                             LittleEndian16(*bytes, 26), LittleEndian16(*bytes, 28),
                             LittleEndian16(*bytes, 30)};
  const unsigned minor = static_cast<unsigned char>((*bytes)[24]);
  const unsigned major = static_cast<unsigned char>((*bytes)[25]);
  if (major != 1 || minor != 3 || (header.flags & ~0x0007u) != 0 || header.folder_count == 0 ||
      header.file_count == 0 || header.cabinet_size < kHeaderSize ||
      header.files_offset >= header.cabinet_size) {
    return std::nullopt;
  }
  return header;
}

enum class Outcome { kSound, kDataEnded, kBroken };

// How a step over data blocks ended, and where the next block begins when it was sound.
struct Reach {
  Outcome outcome;
  std::uint64_t at;
};

// The walk from the fixed header on: the header's optional parts, the folder and file tables,
// then the data blocks. Each step gives an answer where the walk stops in it, nothing where it
// goes on. The header and tables are read at pos_; the blocks' checks move the cursor's
// checked_to on.
class CabinetWalk {
 public:
  CabinetWalk(const ByteSource& data, const CabinetHeader& header)
      : data_(data), header_(header), cursor_(data), file_end_(header.cabinet_size) {}

  FileEnd Run() {
    if (const std::optional<FileEnd> stop = ReadReserve()) return *stop;
    if (const std::optional<FileEnd> stop = SkipNeighbourNames()) return *stop;
    if (const std::optional<FileEnd> stop = ReadFolderTable()) return *stop;
    if (const std::optional<FileEnd> stop = SkipFileTable()) return *stop;
    if (pos_ > header_.cabinet_size) return FileEnd::Unknown();
    cursor_.CheckedTo(pos_);
    if (const std::optional<FileEnd> stop = WalkBlocks()) return *stop;
    if (file_end_ > data_.size()) return cursor_.GoesOn(file_end_, EndEvidence::kDeclared);
    return cursor_.Complete(file_end_, EndEvidence::kDeclared);
  }

 private:
  // The data ends in the header or tables, after what says where the file ends.
  FileEnd DataEnded() const { return cursor_.GoesOn(file_end_, EndEvidence::kDeclared); }

  // The reserve sizes and the header's reserve area.
  std::optional<FileEnd> ReadReserve() {
    if ((header_.flags & kFlagReserve) == 0) return std::nullopt;
    // Until the reserve area is read, a signature after the cabinet may make it longer.
    const std::optional<std::string> sizes = BytesAt(data_, pos_, 4);
    if (!sizes) return cursor_.GoesOn(0, EndEvidence::kDeclared);
    const std::size_t header_reserve = LittleEndian16(*sizes, 0);
    folder_reserve_ = static_cast<unsigned char>((*sizes)[2]);
    block_reserve_ = static_cast<unsigned char>((*sizes)[3]);
    if (header_reserve > 60000) return FileEnd::Unknown();
    pos_ += 4;
    // A signed cabinet keeps its signature after the cabinet and says where in this area.
    if (header_reserve >= 12) {
      const std::optional<std::string> reserve = BytesAt(data_, pos_, 12);
      if (!reserve) return cursor_.GoesOn(0, EndEvidence::kDeclared);
      if (LittleEndian32(*reserve, 0) == 0x00100000) {
        const std::uint64_t signature_end =
            std::uint64_t{LittleEndian32(*reserve, 4)} + LittleEndian32(*reserve, 8);
        file_end_ = std::max(file_end_, signature_end);
      }
    }
    pos_ += header_reserve;
    return std::nullopt;
  }

  // The previous and the next cabinet's names, each with its disk's, where the flags say so.
  std::optional<FileEnd> SkipNeighbourNames() {
    for (const std::uint16_t name_flag : {kFlagPrevious, kFlagNext}) {
      if ((header_.flags & name_flag) == 0) continue;
      for (int name = 0; name < 2; ++name) {  // the cabinet's name, then its disk's
        if (const std::optional<FileEnd> stop = SkipName()) return *stop;
      }
    }
    return std::nullopt;
  }

  // A zero-ended name at pos_.
  std::optional<FileEnd> SkipName() {
    const std::optional<std::size_t> length = NameLength(data_, pos_);
    if (!length) {
      if (data_.size() <= pos_ + kMaxNameLength) return DataEnded();
      return FileEnd::Unknown();
    }
    pos_ += *length + 1;
    return std::nullopt;
  }

  // The folder table, which must end before the file table that the header places.
  std::optional<FileEnd> ReadFolderTable() {
    const std::size_t folder_entry_size = 8 + folder_reserve_;
    const std::optional<std::string> folder_table =
        BytesAt(data_, pos_, header_.folder_count * folder_entry_size);
    if (!folder_table) return DataEnded();
    for (std::size_t i = 0; i < header_.folder_count; ++i) {
      const std::size_t at = i * folder_entry_size;
      folders_.push_back(
          {LittleEndian32(*folder_table, at), LittleEndian16(*folder_table, at + 4)});
    }
    pos_ += folder_table->size();
    if (header_.files_offset < pos_) return FileEnd::Unknown();
    pos_ = header_.files_offset;
    return std::nullopt;
  }

  // The file table: each entry names a folder of the cabinet (or one that goes across to a
  // neighbouring cabinet), and its name.
  std::optional<FileEnd> SkipFileTable() {
    for (std::uint32_t i = 0; i < header_.file_count; ++i) {
      const std::optional<std::string> entry = BytesAt(data_, pos_, 16);
      if (!entry) return DataEnded();
      const std::uint32_t folder = LittleEndian16(*entry, 8);
      // 0xFFFD..0xFFFF: a file that goes across to the previous or next cabinet.
      if (folder >= header_.folder_count && folder < 0xFFFD) return FileEnd::Unknown();
      pos_ += 16;
      if (const std::optional<FileEnd> stop = SkipName()) return *stop;
    }
    return std::nullopt;
  }

  // The data blocks of each folder, in the order they lie in the cabinet, up to the cabinet's
  // declared size.
  std::optional<FileEnd> WalkBlocks() {
    std::sort(folders_.begin(), folders_.end(),
              [](const Folder& a, const Folder& b) { return a.first_block < b.first_block; });
    std::uint64_t blocks_end = pos_;
    for (const Folder& folder : folders_) {
      if (folder.block_count == 0) continue;
      if (folder.first_block < blocks_end) return FileEnd::Unknown();  // overlapping folders
      if (folder.first_block != blocks_end) checking_ = false;         // a gap nothing accounts for
      const Reach chain = FolderBlocks(folder);
      if (chain.outcome == Outcome::kBroken) return FileEnd::Unknown();
      if (chain.outcome == Outcome::kDataEnded) return std::nullopt;
      blocks_end = chain.at;
    }
    if (blocks_end != header_.cabinet_size) return FileEnd::Unknown();
    return std::nullopt;
  }

  // One folder's chain of data blocks.
  Reach FolderBlocks(const Folder& folder) {
    std::uint64_t block = folder.first_block;
    for (std::uint32_t i = 0; i < folder.block_count; ++i) {
      const Reach step = Block(block);
      if (step.outcome != Outcome::kSound) return step;
      block = step.at;
    }
    return {Outcome::kSound, block};
  }

  // The data block at `block`: its sizes inside the cabinet, and while every block so far held,
  // its checks.
  Reach Block(std::uint64_t block) {
    const std::optional<std::string> block_header = cursor_.ReadExact(block, 8 + block_reserve_);
    if (!block_header) return {Outcome::kDataEnded, block};
    const std::uint32_t packed = LittleEndian16(*block_header, 4);
    const std::uint32_t unpacked = LittleEndian16(*block_header, 6);
    const std::uint64_t next = block + 8 + block_reserve_ + packed;
    if (unpacked > kMaxUnpackedBlock || next > header_.cabinet_size) {
      return {Outcome::kBroken, block};
    }
    if (checking_ && !CheckBlock(*block_header, block, packed)) {
      return {Outcome::kDataEnded, block};
    }
    return {Outcome::kSound, next};
  }

  // The block's header lies where the chain said: checked. Its content is checked only by a
  // checksum, where the writer set one; the first that fails ends the checking. False where the
  // data ends in the content.
  bool CheckBlock(std::string_view block_header, std::uint64_t block, std::uint32_t packed) {
    const std::uint64_t content_at = block + 8 + block_reserve_;
    cursor_.CheckedTo(content_at);
    const std::uint32_t stated = LittleEndian32(block_header, 0);
    if (stated == 0) return true;
    const std::optional<std::string> content = cursor_.ReadExact(content_at, packed);
    if (!content) return false;
    // The checksum covers the content, then the block's sizes and reserve area.
    if (stated == BlockChecksum(block_header.substr(4), BlockChecksum(*content, 0))) {
      cursor_.CheckedTo(content_at + packed);
    } else {
      checking_ = false;
    }
    return true;
  }

  const ByteSource& data_;
  const CabinetHeader& header_;
  file_ends::WalkCursor cursor_;
  std::uint64_t file_end_;
  std::uint64_t pos_ = kHeaderSize;  // where the header's next part or table begins
  std::size_t folder_reserve_ = 0;
  std::size_t block_reserve_ = 0;
  std::vector<Folder> folders_;
  bool checking_ = true;  // every block so far lay where the chain said and its checksum held
};

}  // namespace

FileEnd FindCabinetEnd(const ReaderInput& input) {
  const std::optional<CabinetHeader> header = ReadCabinetHeader(input.data);
  if (!header) return FileEnd::Unknown();
  return CabinetWalk(input.data, *header).Run();
}

}  // namespace tumbo
