// DOC, PPT, XLS: the compound file that holds them. Its header gives the sector size and lists
// the sectors of the FAT (the first 109 in the header, the rest in a chain of DIFAT sectors); the
// FAT gives every sector's successor or marks it free. The file ends after the last sector in use:
// (last used sector + 2) x sector size, the header taking the slot of sector -1.
//
// Before that end is trusted the structure is checked: the FAT and DIFAT sectors must be marked
// as such in the FAT, every entry must be a sector number inside the FAT or a marker, and the
// chains of the directory, of the mini FAT and of every stream must close after exactly as many
// sectors as their sizes need, no two chains sharing a sector. checked_to covers the header and the
// FAT, DIFAT, directory and mini FAT sectors that were read and held.
//
// Following a stream's chain checks only where its sectors lie, not what they hold, so a stream
// sector counts as checked only where its bytes were looked at: where data joined at a seam puts
// the seam inside a stream's data, the bytes just after the seam must run on as the bytes just
// before it ran (the same kind of bytes in like measure), and the rest of the stream's last
// sector past its size, where that lies after the seam, must be zeros as a writer leaves it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
// Above any but the largest documents' FAT (4 MiB of FAT describes 512 MiB with 512-byte sectors,
// 4 GiB with 4096-byte ones); a header that asks for more is not followed, which keeps the FAT
// in memory small.
constexpr std::uint64_t kMaxFatBytes = 4ull << 20;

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
  // is not given). Gives the chain's sectors. Where `claim` is set, the chain's sectors are taken
  // for it: a sector that an earlier chain took fails it, as no sector belongs to two chains, and
  // so all chains together take no more steps than the FAT has entries.
  std::optional<std::vector<std::uint32_t>> Chain(std::uint32_t first,
                                                  std::optional<std::uint64_t> count,
                                                  bool claim = true) {
    if (claim && taken_.size() != fat_.size()) taken_.assign(fat_.size(), false);
    std::vector<std::uint32_t> sectors;
    for (std::uint32_t sector = first; sector != kEndOfChain; sector = fat_[sector]) {
      if (sector >= fat_.size() || sectors.size() >= fat_.size()) return std::nullopt;
      if (fat_[sector] > kMaxRegularSector && fat_[sector] != kEndOfChain) return std::nullopt;
      if (claim) {
        if (taken_[sector]) return std::nullopt;
        taken_[sector] = true;
      }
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
  std::vector<bool> taken_;  // per FAT entry: its sector is in a chain followed already
  std::uint64_t checked_to_ = kHeaderSize;
};

std::uint64_t SectorsFor(std::uint64_t size, std::uint64_t sector_size) {
  return (size + sector_size - 1) / sector_size;
}

struct Stream {
  std::uint32_t first;
  std::uint64_t size;
};

// The bytes of a stream from position `from` to `to`, read sector by sector along its chain;
// nothing where one of them lies on the wrong side of the seam (before it when `after_seam`,
// at or after it otherwise) or the data ends. `last` is the file offset after the last byte.
std::optional<std::string> StreamBytes(const ByteSource& data,
                                       const std::vector<std::uint32_t>& sectors,
                                       std::uint64_t sector_size, std::uint64_t from,
                                       std::uint64_t to, std::uint64_t seam, bool after_seam,
                                       std::uint64_t& last) {
  std::string bytes;
  for (std::uint64_t at = from; at < to;) {
    const std::uint64_t index = at / sector_size;
    const std::uint64_t within = at % sector_size;
    const std::uint64_t count = std::min(to - at, sector_size - within);
    const std::uint64_t offset = (std::uint64_t{sectors[index]} + 1) * sector_size + within;
    if (after_seam ? offset < seam : offset + count > seam) return std::nullopt;
    const std::optional<std::string> piece = BytesAt(data, offset, static_cast<std::size_t>(count));
    if (!piece) return std::nullopt;
    bytes += *piece;
    last = offset + count;
    at += count;
  }
  return bytes;
}

// Whether the bytes after the seam are of the kind of those before it. The bytes before must
// tell something: not any byte value at all (compressed or random data, which any junk would
// match), and not mostly one value (which zeros or a fill would match). Those after must keep
// to the values seen before, but for a few, and come in like measure.
bool BytesRunOn(std::string_view before, std::string_view after) {
  constexpr std::size_t kMostValues = 160;
  std::array<std::uint32_t, 256> seen_before{};
  std::array<std::uint32_t, 256> seen_after{};
  for (const char c : before) ++seen_before[static_cast<unsigned char>(c)];
  for (const char c : after) ++seen_after[static_cast<unsigned char>(c)];
  const auto values = static_cast<std::size_t>(
      std::count_if(seen_before.begin(), seen_before.end(), [](std::uint32_t n) { return n > 0; }));
  const std::uint32_t commonest = *std::max_element(seen_before.begin(), seen_before.end());
  if (values > kMostValues || commonest * 2 > before.size()) return false;
  std::uint64_t unseen = 0;
  double distance = 0;
  for (std::size_t value = 0; value < 256; ++value) {
    if (seen_before[value] == 0) unseen += seen_after[value];
    distance += std::abs(static_cast<double>(seen_before[value]) / before.size() -
                         static_cast<double>(seen_after[value]) / after.size());
  }
  // Up to one byte in 200 of a value not seen before; half the summed differences of the
  // shares is the share of bytes that would have to change for the two to match.
  return unseen * 200 <= after.size() && distance / 2 <= 0.4;
}

// Where the seam falls inside the data of one of the streams, the file offset up to which the
// bytes after it were checked by BytesRunOn and the rest of the stream's last sector; nothing
// where the seam lies elsewhere or the check fails.
std::optional<std::uint64_t> StreamRunsOnAcrossSeam(const ByteSource& data, CompoundFile& file,
                                                    const std::vector<Stream>& streams,
                                                    std::uint64_t seam) {
  const std::uint64_t sector_size = file.sector_size();
  constexpr std::uint64_t kWindow = 4096;
  constexpr std::uint64_t kFewestBefore = 512;
  constexpr std::uint64_t kFewestAfter = 64;
  for (const Stream& stream : streams) {
    // The chains held when they were first followed; only one is kept in memory at a time.
    const std::optional<std::vector<std::uint32_t>> sectors =
        file.Chain(stream.first, std::nullopt, /*claim=*/false);
    if (!sectors) return std::nullopt;
    std::uint64_t position = 0;
    bool found = false;
    for (std::size_t i = 0; i < sectors->size() && !found; ++i) {
      const std::uint64_t begin = (std::uint64_t{(*sectors)[i]} + 1) * sector_size;
      if (seam >= begin && seam < begin + sector_size) {
        position = i * sector_size + (seam - begin);
        found = true;
      }
    }
    if (!found) continue;
    if (position < kFewestBefore || position >= stream.size) return std::nullopt;
    const std::uint64_t after_end = std::min(stream.size, position + kWindow);
    if (after_end - position < kFewestAfter) return std::nullopt;
    std::uint64_t ignored = 0;
    std::uint64_t checked = 0;
    const std::optional<std::string> before =
        StreamBytes(data, *sectors, sector_size, position - std::min(position, kWindow), position,
                    seam, false, ignored);
    const std::optional<std::string> after =
        StreamBytes(data, *sectors, sector_size, position, after_end, seam, true, checked);
    if (!before || !after || !BytesRunOn(*before, *after)) return std::nullopt;
    const std::uint64_t slack = stream.size % sector_size;
    const std::uint64_t last_sector = (std::uint64_t{sectors->back()} + 1) * sector_size;
    if (slack != 0 && last_sector + slack >= seam) {
      const std::optional<std::string> rest =
          BytesAt(data, last_sector + slack, static_cast<std::size_t>(sector_size - slack));
      if (!rest || rest->find_first_not_of('\0') != std::string::npos) return std::nullopt;
      checked = std::max(checked, last_sector + sector_size);
    }
    return checked;
  }
  return std::nullopt;
}

// A directory entry as far as the kind of document needs it.
struct DirectoryEntry {
  std::string name;  // UTF-16LE, with its closing zero
  std::uint32_t left;
  std::uint32_t right;
  std::uint32_t child;
  unsigned type;
};

// Which program wrote the compound file, by the streams at its top level (the root storage's
// children; an embedded object's streams lie deeper): "DOC" for a WordDocument stream, "XLS" for
// Workbook or Book, "PPT" for PowerPoint Document. Empty where none of them, or more than one
// kind, is there.
std::string_view DocumentKind(const std::vector<DirectoryEntry>& entries) {
  const auto utf16 = [](std::string_view ascii) {
    std::string name;
    for (const char c : ascii) name += std::string{c, '\0'};
    return name + std::string(2, '\0');
  };
  const std::pair<std::string, std::string_view> kKinds[] = {
      {utf16("WordDocument"), "DOC"},
      {utf16("Workbook"), "XLS"},
      {utf16("Book"), "XLS"},
      {utf16("PowerPoint Document"), "PPT"},
  };
  std::string_view found;
  if (entries.empty()) return found;
  // The root's children form a tree of siblings; each entry is visited at most once.
  std::vector<bool> seen(entries.size(), false);
  std::vector<std::uint32_t> to_visit{entries[0].child};
  while (!to_visit.empty()) {
    const std::uint32_t at = to_visit.back();
    to_visit.pop_back();
    if (at >= entries.size() || seen[at]) continue;
    seen[at] = true;
    const DirectoryEntry& entry = entries[at];
    to_visit.push_back(entry.left);
    to_visit.push_back(entry.right);
    if (entry.type != 2) continue;
    for (const auto& [name, kind] : kKinds) {
      if (entry.name != name) continue;
      if (!found.empty() && found != kind) return {};
      found = kind;
    }
  }
  return found;
}

}  // namespace

FileEnd FindCompoundEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  // The first two bytes of the mark are what a signature table holds; the rest must follow.
  const std::string mark = file_ends::BytesUpTo(data, 0, kSignature.size());
  if (mark.size() == kSignature.size() && mark.starts_with(kSignature.substr(0, 2)) &&
      mark != kSignature) {
    return FileEnd::NotThisFormat();
  }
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
  // Fields that every compound file has alike.
  if ((major != 3 && major != 4) || byte_order != 0xFFFE || mini_shift != 6 ||
      mini_cutoff != kMiniStreamCutoff) {
    return FileEnd::NotThisFormat();
  }
  if ((!version3 && !version4) || fat_count == 0 ||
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
  std::vector<Stream> streams;  // in the FAT: the mini stream, and streams of cutoff size or more
  bool directory_ended = false;
  std::vector<DirectoryEntry> entries;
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
      entries.push_back({std::string(entry.substr(0, std::min<std::size_t>(name_length, 64))),
                         LittleEndian32(entry, 0x44), LittleEndian32(entry, 0x48),
                         LittleEndian32(entry, 0x4C), type});
      if ((root || type == 2) && size > 0 && (root || size >= kMiniStreamCutoff)) {
        streams.push_back({first, size});
      }
    }
    file.Checked((*directory)[i]);
  }
  if (directory_ended) return stopped(Outcome::kDataEnded);
  const std::string_view kind = DocumentKind(entries);

  for (const Stream& stream : streams) {
    if (!file.Chain(stream.first, SectorsFor(stream.size, file.sector_size()))) {
      return FileEnd::Unknown().As(kind);
    }
  }
  if (mini_fat_count > 0) {
    const std::optional<std::vector<std::uint32_t>> mini_fat =
        file.Chain(first_mini_fat, mini_fat_count);
    if (!mini_fat) return FileEnd::Unknown().As(kind);
    for (const std::uint32_t sector : *mini_fat) {
      if (!file.Sector(sector)) return stopped(Outcome::kDataEnded).As(kind);
      file.Checked(sector);
    }
  }

  if (end > data.size()) {
    return FileEnd::GoesOn(end, EndEvidence::kStructure, std::min(file.checked_to(), data.size()))
        .As(kind);
  }
  std::uint64_t checked_to = file.checked_to();
  if (const std::optional<std::uint64_t> seam = input.seam) {
    if (const std::optional<std::uint64_t> ran_on =
            StreamRunsOnAcrossSeam(data, file, streams, *seam)) {
      checked_to = std::max(checked_to, std::min(*ran_on, end));
    }
  }
  return FileEnd::Complete(end, EndEvidence::kStructure, checked_to).As(kind);
}

}  // namespace tumbo
