// DOC, PPT, XLS: the compound file that holds them. Its header gives the sector size and lists
// the sectors of the FAT (the first 109 in the header, the rest in a chain of DIFAT sectors); the
// FAT gives every sector's successor or marks it free. The file ends after the last sector in use:
// (last used sector + 2) x sector size, the header taking the slot of sector -1.
//
// Before that end is trusted the structure is checked: the FAT and DIFAT sectors must be marked
// as such in the FAT, every entry must be a sector number inside the FAT or a marker, and the
// chains of the directory, of the mini FAT and of every stream must close after exactly as many
// sectors as their sizes need. checked_to covers the header and the FAT, DIFAT, directory and
// mini FAT sectors that were read and held (the streams' own content is not checked).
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

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kHeaderFatSlots = 109;
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::size_t kDirectoryEntrySize = 128;
constexpr std::uint64_t kMiniStreamCutoff = 4096;
// Far above any real document's FAT (64 MiB of FAT describes 8 GiB with 512-byte sectors); a
// header that asks for more is not believed.
constexpr std::uint64_t kMaxFatBytes = 64ull << 20;

enum class Outcome { kSound, kDataEnded, kBroken };

class CompoundFile {
 public:
  CompoundFile(const ByteSource& data, std::uint32_t sector_shift)
      : data_(data), sector_size_(std::uint64_t{1} << sector_shift) {}

  std::uint64_t checked_to() const { return checked_to_; }
  const std::vector<std::uint32_t>& fat() const { return fat_; }
  std::uint64_t sector_size() const { return sector_size_; }

  std::optional<std::string> Sector(std::uint32_t sector) const {
    return BytesAt(data_, (std::uint64_t{sector} + 1) * sector_size_,
                   static_cast<std::size_t>(sector_size_));
  }

  // The sectors holding the FAT, from the header's list and the DIFAT chain after it.
  Outcome ReadFatSectorList(std::string_view header, std::uint32_t fat_count,
                            std::uint32_t first_difat, std::uint32_t difat_count) {
    for (std::size_t i = 0; i < kHeaderFatSlots; ++i) {
      const std::uint32_t sector = LittleEndian32(header, 0x4C + i * 4);
      if (i < fat_count) {
        if (sector > kMaxRegularSector) return Outcome::kBroken;
        fat_sectors_.push_back(sector);
      } else if (sector != kFreeSector) {
        return Outcome::kBroken;
      }
    }
    const std::size_t per_difat = sector_size_ / 4 - 1;
    std::uint32_t difat = first_difat;
    for (std::uint32_t i = 0; i < difat_count; ++i) {
      if (difat > kMaxRegularSector) return Outcome::kBroken;
      const std::optional<std::string> sector = Sector(difat);
      if (!sector) return Outcome::kDataEnded;
      difat_sectors_.push_back(difat);
      for (std::size_t slot = 0; slot < per_difat; ++slot) {
        const std::uint32_t listed = LittleEndian32(*sector, slot * 4);
        if (fat_sectors_.size() < fat_count) {
          if (listed > kMaxRegularSector) return Outcome::kBroken;
          fat_sectors_.push_back(listed);
        } else if (listed != kFreeSector) {
          return Outcome::kBroken;
        }
      }
      difat = LittleEndian32(*sector, per_difat * 4);
    }
    if (fat_sectors_.size() != fat_count) return Outcome::kBroken;
    if (difat_count > 0 && difat != kEndOfChain && difat != kFreeSector) return Outcome::kBroken;
    return Outcome::kSound;
  }

  // Reads the FAT and checks that it marks its own sectors and the DIFAT's, and that every entry
  // is a sector it describes or a marker.
  Outcome ReadFat() {
    for (const std::uint32_t sector : fat_sectors_) {
      const std::optional<std::string> bytes = Sector(sector);
      if (!bytes) return Outcome::kDataEnded;
      for (std::size_t at = 0; at < bytes->size(); at += 4) {
        fat_.push_back(LittleEndian32(*bytes, at));
      }
    }
    for (const std::uint32_t entry : fat_) {
      if (entry <= kMaxRegularSector ? entry >= fat_.size() : entry < kDifatSector) {
        return Outcome::kBroken;
      }
    }
    for (const std::uint32_t sector : fat_sectors_) {
      if (sector >= fat_.size() || fat_[sector] != kFatSector) return Outcome::kBroken;
      Checked(sector);
    }
    for (const std::uint32_t sector : difat_sectors_) {
      if (sector >= fat_.size() || fat_[sector] != kDifatSector) return Outcome::kBroken;
      Checked(sector);
    }
    return Outcome::kSound;
  }

  // Follows the FAT chain from first; it must close after `count` sectors (any number when count
  // is not given). Gives the chain's sectors.
  std::optional<std::vector<std::uint32_t>> Chain(std::uint32_t first,
                                                  std::optional<std::uint64_t> count) const {
    std::vector<std::uint32_t> sectors;
    for (std::uint32_t sector = first; sector != kEndOfChain; sector = fat_[sector]) {
      if (sector >= fat_.size() || sectors.size() >= fat_.size()) return std::nullopt;
      if (fat_[sector] > kMaxRegularSector && fat_[sector] != kEndOfChain) return std::nullopt;
      sectors.push_back(sector);
    }
    if (count && sectors.size() != *count) return std::nullopt;
    return sectors;
  }

  void Checked(std::uint32_t sector) {
    checked_to_ = std::max(checked_to_, (std::uint64_t{sector} + 2) * sector_size_);
  }

 private:
  const ByteSource& data_;
  std::uint64_t sector_size_;
  std::vector<std::uint32_t> fat_sectors_;
  std::vector<std::uint32_t> difat_sectors_;
  std::vector<std::uint32_t> fat_;
  std::uint64_t checked_to_ = kHeaderSize;
};

std::uint64_t SectorsFor(std::uint64_t size, std::uint64_t sector_size) {
  return (size + sector_size - 1) / sector_size;
}

}  // namespace

FileEnd FindCompoundEnd(const ByteSource& data) {
  const std::optional<std::string> header = BytesAt(data, 0, kHeaderSize);
  if (!header || header->compare(0, kSignature.size(), kSignature) != 0) return FileEnd::Unknown();
  const std::uint32_t major = LittleEndian16(*header, 0x1A);
  const std::uint32_t byte_order = LittleEndian16(*header, 0x1C);
  const std::uint32_t sector_shift = LittleEndian16(*header, 0x1E);
  const std::uint32_t mini_shift = LittleEndian16(*header, 0x20);
  const std::uint32_t directory_count = LittleEndian32(*header, 0x28);
  const std::uint32_t fat_count = LittleEndian32(*header, 0x2C);
  const std::uint32_t first_directory = LittleEndian32(*header, 0x30);
  const std::uint32_t mini_cutoff = LittleEndian32(*header, 0x38);
  const std::uint32_t first_mini_fat = LittleEndian32(*header, 0x3C);
  const std::uint32_t mini_fat_count = LittleEndian32(*header, 0x40);
  const std::uint32_t first_difat = LittleEndian32(*header, 0x44);
  const std::uint32_t difat_count = LittleEndian32(*header, 0x48);
  const bool version3 = major == 3 && sector_shift == 9 && directory_count == 0;
  const bool version4 = major == 4 && sector_shift == 12;
  if ((!version3 && !version4) || byte_order != 0xFFFE || mini_shift != 6 ||
      mini_cutoff != kMiniStreamCutoff || fat_count == 0 ||
      std::uint64_t{fat_count} << sector_shift > kMaxFatBytes || difat_count > fat_count) {
    return FileEnd::Unknown();
  }
  // A version 4 header fills the whole of its 4096-byte slot; the rest is zero.
  if (version4) {
    const std::optional<std::string> rest =
        BytesAt(data, kHeaderSize, (std::size_t{1} << sector_shift) - kHeaderSize);
    if (!rest) return FileEnd::GoesOn(0, EndEvidence::kStructure, 0);
    if (rest->find_first_not_of('\0') != std::string::npos) return FileEnd::Unknown();
  }

  CompoundFile file(data, sector_shift);
  const auto stopped = [&](Outcome outcome) {
    if (outcome == Outcome::kBroken) return FileEnd::Unknown();
    return FileEnd::GoesOn(0, EndEvidence::kStructure, std::min(file.checked_to(), data.size()));
  };
  if (const Outcome list = file.ReadFatSectorList(*header, fat_count, first_difat, difat_count);
      list != Outcome::kSound) {
    return stopped(list);
  }
  if (const Outcome fat = file.ReadFat(); fat != Outcome::kSound) return stopped(fat);
  const std::vector<std::uint32_t>& fat = file.fat();

  const auto last_used = std::find_if(fat.rbegin(), fat.rend(),
                                      [](std::uint32_t entry) { return entry != kFreeSector; });
  if (last_used == fat.rend()) return FileEnd::Unknown();
  const std::uint64_t end =
      (static_cast<std::uint64_t>(fat.rend() - last_used) - 1 + 2) * file.sector_size();

  // The directory: its chain, a root storage as its first entry, and entries of known kinds.
  const std::optional<std::vector<std::uint32_t>> directory =
      file.Chain(first_directory, std::nullopt);
  if (!directory || directory->empty()) return FileEnd::Unknown();
  if (version4 && directory_count != 0 && directory_count != directory->size()) {
    return FileEnd::Unknown();
  }
  struct Stream {
    std::uint32_t first;
    std::uint64_t size;
  };
  std::vector<Stream> streams;  // in the FAT: the mini stream, and streams of cutoff size or more
  bool directory_ended = false;
  for (std::size_t i = 0; i < directory->size(); ++i) {
    const std::optional<std::string> sector = file.Sector((*directory)[i]);
    if (!sector) {
      directory_ended = true;
      continue;
    }
    for (std::size_t at = 0; at < sector->size(); at += kDirectoryEntrySize) {
      const std::string_view entry = std::string_view(*sector).substr(at, kDirectoryEntrySize);
      const std::uint32_t name_length = LittleEndian16(entry, 0x40);
      const unsigned type = static_cast<unsigned char>(entry[0x42]);
      const unsigned colour = static_cast<unsigned char>(entry[0x43]);
      const std::uint32_t first = LittleEndian32(entry, 0x74);
      std::uint64_t size = LittleEndian32(entry, 0x78);
      // A version 3 file uses 32-bit sizes; the high half may hold anything.
      if (version4) size |= std::uint64_t{LittleEndian32(entry, 0x7C)} << 32;
      const bool root = i == 0 && at == 0;
      if (root != (type == 5) || type > 5 || type == 3 || type == 4 || name_length > 64 ||
          name_length % 2 != 0 || colour > 1) {
        return FileEnd::Unknown();
      }
      if ((root || type == 2) && size > 0 && (root || size >= kMiniStreamCutoff)) {
        streams.push_back({first, size});
      }
    }
    file.Checked((*directory)[i]);
  }
  if (directory_ended) return stopped(Outcome::kDataEnded);

  for (const Stream& stream : streams) {
    if (!file.Chain(stream.first, SectorsFor(stream.size, file.sector_size()))) {
      return FileEnd::Unknown();
    }
  }
  if (mini_fat_count > 0) {
    const std::optional<std::vector<std::uint32_t>> mini_fat =
        file.Chain(first_mini_fat, mini_fat_count);
    if (!mini_fat) return FileEnd::Unknown();
    for (const std::uint32_t sector : *mini_fat) {
      if (!file.Sector(sector)) return stopped(Outcome::kDataEnded);
      file.Checked(sector);
    }
  }

  if (end > data.size()) {
    return FileEnd::GoesOn(end, EndEvidence::kStructure, std::min(file.checked_to(), data.size()));
  }
  return FileEnd::Complete(end, EndEvidence::kStructure, file.checked_to());
}

}  // namespace tumbo
