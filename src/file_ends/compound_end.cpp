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

// The header's fields that the walk needs, read from its first kHeaderSize bytes.
struct CompoundHeader {
  std::string bytes;  // the whole header: it lists the first FAT sectors
  bool version4;
  std::uint32_t sector_shift;
  std::uint32_t directory_count;
  std::uint32_t fat_count;
  std::uint32_t first_directory;
  std::uint32_t first_mini_fat;
  std::uint32_t mini_fat_count;
  std::uint32_t first_difat;
  std::uint32_t difat_count;
};

// The header of the compound file that data begins with; nothing where the fields that every
// compound file has alike are not so. The signature is checked by the caller.
std::optional<CompoundHeader> ReadCompoundHeader(std::string bytes) {
  const std::uint32_t major = LittleEndian16(bytes, 0x1A);
  const std::uint32_t byte_order = LittleEndian16(bytes, 0x1C);
  const std::uint32_t mini_shift = LittleEndian16(bytes, 0x20);
  const std::uint32_t mini_cutoff = LittleEndian32(bytes, 0x38);
  if ((major != 3 && major != 4) || byte_order != 0xFFFE || mini_shift != 6 ||
      mini_cutoff != kMiniStreamCutoff) {
    return std::nullopt;
  }
  CompoundHeader header{};
  header.version4 = major == 4;
  header.sector_shift = LittleEndian16(bytes, 0x1E);
  header.directory_count = LittleEndian32(bytes, 0x28);
  header.fat_count = LittleEndian32(bytes, 0x2C);
  header.first_directory = LittleEndian32(bytes, 0x30);
  header.first_mini_fat = LittleEndian32(bytes, 0x3C);
  header.mini_fat_count = LittleEndian32(bytes, 0x40);
  header.first_difat = LittleEndian32(bytes, 0x44);
  header.difat_count = LittleEndian32(bytes, 0x48);
  header.bytes = std::move(bytes);
  return header;
}

// Whether the walk follows a file with this header: the sector size of its version, and a FAT
// neither empty nor larger than kMaxFatBytes.
bool Followed(const CompoundHeader& header) {
  const bool version3 = !header.version4 && header.sector_shift == 9 && header.directory_count == 0;
  const bool version4 = header.version4 && header.sector_shift == 12;
  return (version3 || version4) && header.fat_count != 0 &&
         std::uint64_t{header.fat_count} << header.sector_shift <= kMaxFatBytes &&
         header.difat_count <= header.fat_count;
}

// The FAT and its sectors, read through the walk's cursor, which counts the header and every
// FAT, DIFAT, directory and mini FAT sector that was read and held as checked.
class CompoundFile {
 public:
  CompoundFile(const ByteSource& data, std::uint32_t sector_shift)
      : cursor_(data), sector_size_(std::uint64_t{1} << sector_shift) {
    cursor_.CheckedTo(kHeaderSize);
  }

  const file_ends::WalkCursor& cursor() const { return cursor_; }
  file_ends::WalkCursor& cursor() { return cursor_; }
  const std::vector<std::uint32_t>& fat() const { return fat_; }
  std::uint64_t sector_size() const { return sector_size_; }

  std::optional<std::string> Sector(std::uint32_t sector) const {
    return cursor_.ReadExact((std::uint64_t{sector} + 1) * sector_size_,
                             static_cast<std::size_t>(sector_size_));
  }

  // The sectors holding the FAT, from the header's list and the DIFAT chain after it.
  Outcome ReadFatSectorList(const CompoundHeader& header) {
    for (std::size_t i = 0; i < kHeaderFatSlots; ++i) {
      if (!ListFatSector(LittleEndian32(header.bytes, 0x4C + i * 4), header.fat_count)) {
        return Outcome::kBroken;
      }
    }
    std::uint32_t difat = header.first_difat;
    for (std::uint32_t i = 0; i < header.difat_count; ++i) {
      if (difat > kMaxRegularSector) return Outcome::kBroken;
      const std::optional<std::string> sector = Sector(difat);
      if (!sector) return Outcome::kDataEnded;
      difat_sectors_.push_back(difat);
      const std::size_t per_difat = sector_size_ / 4 - 1;
      for (std::size_t slot = 0; slot < per_difat; ++slot) {
        if (!ListFatSector(LittleEndian32(*sector, slot * 4), header.fat_count)) {
          return Outcome::kBroken;
        }
      }
      difat = LittleEndian32(*sector, per_difat * 4);
    }
    if (fat_sectors_.size() != header.fat_count) return Outcome::kBroken;
    const bool chain_closed = difat == kEndOfChain || difat == kFreeSector;
    return header.difat_count > 0 && !chain_closed ? Outcome::kBroken : Outcome::kSound;
  }

  // One slot of the FAT sector list: a sector while the list is short of fat_count, free after.
  bool ListFatSector(std::uint32_t listed, std::uint32_t fat_count) {
    if (fat_sectors_.size() >= fat_count) return listed == kFreeSector;
    if (listed > kMaxRegularSector) return false;
    fat_sectors_.push_back(listed);
    return true;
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
    cursor_.CheckedTo((std::uint64_t{sector} + 2) * sector_size_);
  }

 private:
  file_ends::WalkCursor cursor_;
  std::uint64_t sector_size_;
  std::vector<std::uint32_t> fat_sectors_;
  std::vector<std::uint32_t> difat_sectors_;
  std::vector<std::uint32_t> fat_;
  std::vector<bool> taken_;  // per FAT entry: its sector is in a chain followed already
};

std::uint64_t SectorsFor(std::uint64_t size, std::uint64_t sector_size) {
  return (size + sector_size - 1) / sector_size;
}

struct Stream {
  std::uint32_t first;
  std::uint64_t size;
};

// Bytes of a stream, and the file offset after the last of them (0 where there are none).
struct StreamPiece {
  std::string bytes;
  std::uint64_t end = 0;
};

// The bytes of a stream from position `from` to `to`, read sector by sector along its chain;
// nothing where one of them lies on the wrong side of the seam (before it when `after_seam`,
// at or after it otherwise) or the data ends.
std::optional<StreamPiece> StreamBytes(const ByteSource& data,
                                       const std::vector<std::uint32_t>& sectors,
                                       std::uint64_t sector_size, std::uint64_t from,
                                       std::uint64_t to, std::uint64_t seam, bool after_seam) {
  StreamPiece piece;
  for (std::uint64_t at = from; at < to;) {
    const std::uint64_t index = at / sector_size;
    const std::uint64_t within = at % sector_size;
    const std::uint64_t count = std::min(to - at, sector_size - within);
    const std::uint64_t offset = (std::uint64_t{sectors[index]} + 1) * sector_size + within;
    if (after_seam ? offset < seam : offset + count > seam) return std::nullopt;
    const std::optional<std::string> bytes = BytesAt(data, offset, static_cast<std::size_t>(count));
    if (!bytes) return std::nullopt;
    piece.bytes += *bytes;
    piece.end = offset + count;
    at += count;
  }
  return piece;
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
    const std::optional<StreamPiece> before =
        StreamBytes(data, *sectors, sector_size, position - std::min(position, kWindow), position,
                    seam, /*after_seam=*/false);
    const std::optional<StreamPiece> after =
        StreamBytes(data, *sectors, sector_size, position, after_end, seam, /*after_seam=*/true);
    if (!before || !after || !BytesRunOn(before->bytes, after->bytes)) return std::nullopt;
    std::uint64_t checked = after->end;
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

// Whether a directory entry's fields are possible: the root storage first and only there, a
// known type, a name of up to 32 UTF-16 units with its closing zero, a red or black colour.
bool EntryPossible(std::string_view entry, bool root) {
  const std::uint32_t name_length = LittleEndian16(entry, 0x40);
  const unsigned type = static_cast<unsigned char>(entry[0x42]);
  const unsigned colour = static_cast<unsigned char>(entry[0x43]);
  return root == (type == 5) && type <= 5 && type != 3 && type != 4 && name_length <= 64 &&
         name_length % 2 == 0 && colour <= 1;
}

// The walk from the header on: the FAT, the directory, then every chain the directory names.
class CompoundWalk {
 public:
  CompoundWalk(const ReaderInput& input, const CompoundHeader& header)
      : input_(input), header_(header), file_(input.data, header.sector_shift) {}

  FileEnd Run() {
    if (const Outcome list = file_.ReadFatSectorList(header_); list != Outcome::kSound) {
      return Stopped(list);
    }
    if (const Outcome fat = file_.ReadFat(); fat != Outcome::kSound) return Stopped(fat);
    const std::optional<std::uint64_t> end = EndOfLastSectorInUse();
    if (!end) return FileEnd::Unknown();
    if (const Outcome directory = ReadDirectory(); directory != Outcome::kSound) {
      return Stopped(directory);
    }
    const std::string_view kind = DocumentKind(entries_);
    if (const Outcome chains = FollowChains(); chains != Outcome::kSound) {
      return Stopped(chains).As(kind);
    }
    if (*end > input_.data.size()) {
      return file_.cursor().GoesOn(*end, EndEvidence::kStructure).As(kind);
    }
    if (input_.seam) {
      if (const std::optional<std::uint64_t> ran_on =
              StreamRunsOnAcrossSeam(input_.data, file_, streams_, *input_.seam)) {
        file_.cursor().CheckedTo(std::min(*ran_on, *end));
      }
    }
    return file_.cursor().Complete(*end, EndEvidence::kStructure).As(kind);
  }

 private:
  FileEnd Stopped(Outcome outcome) const {
    if (outcome == Outcome::kBroken) return FileEnd::Unknown();
    return file_.cursor().GoesOn(0, EndEvidence::kStructure);
  }

  // (last used sector + 2) x sector size; nothing where the FAT marks every sector free.
  std::optional<std::uint64_t> EndOfLastSectorInUse() const {
    const std::vector<std::uint32_t>& fat = file_.fat();
    const auto last_used = std::find_if(fat.rbegin(), fat.rend(),
                                        [](std::uint32_t entry) { return entry != kFreeSector; });
    if (last_used == fat.rend()) return std::nullopt;
    return (static_cast<std::uint64_t>(fat.rend() - last_used) - 1 + 2) * file_.sector_size();
  }

  // The directory: its chain, a root storage as its first entry, and entries of known kinds.
  // Keeps the entries, and the streams that lie in the FAT: the mini stream, and streams of
  // cutoff size or more.
  Outcome ReadDirectory() {
    const std::optional<std::vector<std::uint32_t>> directory =
        file_.Chain(header_.first_directory, std::nullopt);
    if (!directory || directory->empty()) return Outcome::kBroken;
    if (header_.version4 && header_.directory_count != 0 &&
        header_.directory_count != directory->size()) {
      return Outcome::kBroken;
    }
    bool directory_ended = false;
    for (std::size_t i = 0; i < directory->size(); ++i) {
      const std::optional<std::string> sector = file_.Sector((*directory)[i]);
      if (!sector) {
        directory_ended = true;
        continue;
      }
      for (std::size_t at = 0; at < sector->size(); at += kDirectoryEntrySize) {
        const std::string_view entry = std::string_view(*sector).substr(at, kDirectoryEntrySize);
        if (!AddEntry(entry, /*root=*/i == 0 && at == 0)) return Outcome::kBroken;
      }
      file_.Checked((*directory)[i]);
    }
    return directory_ended ? Outcome::kDataEnded : Outcome::kSound;
  }

  // Keeps one directory entry, and its stream where that lies in the FAT; false where the
  // entry is not possible.
  bool AddEntry(std::string_view entry, bool root) {
    if (!EntryPossible(entry, root)) return false;
    const std::uint32_t name_length = LittleEndian16(entry, 0x40);
    const unsigned type = static_cast<unsigned char>(entry[0x42]);
    const std::uint32_t first = LittleEndian32(entry, 0x74);
    std::uint64_t size = LittleEndian32(entry, 0x78);
    // A version 3 file uses 32-bit sizes; the high half may hold anything.
    if (header_.version4) size |= std::uint64_t{LittleEndian32(entry, 0x7C)} << 32;
    entries_.push_back({std::string(entry.substr(0, name_length)), LittleEndian32(entry, 0x44),
                        LittleEndian32(entry, 0x48), LittleEndian32(entry, 0x4C), type});
    if ((root || type == 2) && size > 0 && (root || size >= kMiniStreamCutoff)) {
      streams_.push_back({first, size});
    }
    return true;
  }

  // Every stream's chain closes after as many sectors as its size needs, and the mini FAT's
  // after as many as the header says, each sector of the mini FAT there to be read.
  Outcome FollowChains() {
    for (const Stream& stream : streams_) {
      if (!file_.Chain(stream.first, SectorsFor(stream.size, file_.sector_size()))) {
        return Outcome::kBroken;
      }
    }
    if (header_.mini_fat_count == 0) return Outcome::kSound;
    const std::optional<std::vector<std::uint32_t>> mini_fat =
        file_.Chain(header_.first_mini_fat, header_.mini_fat_count);
    if (!mini_fat) return Outcome::kBroken;
    for (const std::uint32_t sector : *mini_fat) {
      if (!file_.Sector(sector)) return Outcome::kDataEnded;
      file_.Checked(sector);
    }
    return Outcome::kSound;
  }

  const ReaderInput& input_;
  const CompoundHeader& header_;
  CompoundFile file_;
  std::vector<DirectoryEntry> entries_;
  std::vector<Stream> streams_;  // in the FAT: the mini stream, and streams of cutoff size or more
};

}  // namespace

FileEnd FindCompoundEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  // The first two bytes of the mark are what a signature table holds; the rest must follow.
  const std::string mark = file_ends::BytesUpTo(data, 0, kSignature.size());
  if (mark.size() == kSignature.size() && mark.starts_with(kSignature.substr(0, 2)) &&
      mark != kSignature) {
    return FileEnd::NotThisFormat();
  }
  std::optional<std::string> bytes = BytesAt(data, 0, kHeaderSize);
  if (!bytes || !bytes->starts_with(kSignature)) return FileEnd::Unknown();
  const std::optional<CompoundHeader> header = ReadCompoundHeader(std::move(*bytes));
  if (!header) return FileEnd::NotThisFormat();
  if (!Followed(*header)) return FileEnd::Unknown();
  // A version 4 header fills the whole of its 4096-byte slot; the rest is zero.
  if (header->version4) {
    const std::optional<std::string> rest =
        BytesAt(data, kHeaderSize, (std::size_t{1} << header->sector_shift) - kHeaderSize);
    if (!rest) return FileEnd::GoesOn(0, EndEvidence::kStructure, 0);
    if (rest->find_first_not_of('\0') != std::string::npos) return FileEnd::Unknown();
  }
  return CompoundWalk(input, *header).Run();
}

}  // namespace tumbo
