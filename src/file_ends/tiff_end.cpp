// TIF (little-endian, "II*\0"): the header points to the first IFD, each IFD to the next. The file
// ends at the farthest byte of anything the IFDs place: the IFDs themselves, every entry's value
// that does not fit in its entry, the image data (strips, tiles, or a JPEG stream) and the free
// space they list; sub-IFDs and the EXIF, GPS and interoperability IFDs are followed as well.
//
// Each IFD must hold entries of known types in ascending tag order, and each image IFD must say
// where its data lies. IFDs are visited once (a chain that loops back ends there), and their
// number is bounded. checked_to covers the IFDs that were read and held; image data is placed by
// the IFDs but not checked.
//
// The work is bounded by the data's size: an array of strip or tile places that several IFDs
// share is read once, the IFDs and arrays read come to at most kReadFactor times the data (and
// kReadSlack bytes) before the file is given up as unknown, and a list of sub-IFDs waits in the
// queue as one item, its offsets read one at a time as they are visited.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

using file_ends::BytesAt;
using file_ends::LittleEndian16;
using file_ends::LittleEndian32;

constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kMaxEntries = 4096;
constexpr std::size_t kMaxIfds = 4096;
// Arrays of strip or tile places are read this many values at a time.
constexpr std::size_t kValuesPerRead = 8192;
// The IFDs and arrays read come to at most kReadFactor times the data's size and kReadSlack.
constexpr std::uint64_t kReadFactor = 2;
constexpr std::uint64_t kReadSlack = 1 << 20;

enum Tag : std::uint32_t {
  kStripOffsets = 273,
  kStripByteCounts = 279,
  kFreeOffsets = 288,
  kFreeByteCounts = 289,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kSubIfds = 330,
  kJpegInterchangeFormat = 513,
  kJpegInterchangeFormatLength = 514,
  kJpegQTables = 519,
  kJpegDcTables = 520,
  kJpegAcTables = 521,
  kExifIfd = 34665,
  kGpsIfd = 34853,
  kInteroperabilityIfd = 40965,
};

// The size of one value of each field type (1 BYTE ... 13 IFD); 0 for a type this reader does not
// know, whose values it cannot place.
std::size_t TypeSize(std::uint32_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8:
      return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;  // LONG, SLONG, FLOAT, IFD
    case 5:
    case 10:
    case 12:
      return 8;  // RATIONAL, SRATIONAL, DOUBLE
    default:
      return 0;
  }
}

struct Field {
  std::uint32_t type = 0;
  std::uint64_t count = 0;
  std::uint64_t at = 0;  // where its values lie: in the entry, or out of line
};

enum class Outcome { kSound, kDataEnded, kBroken };

// The little-endian TIFF header: where the first IFD lies.
struct TiffHeader {
  std::uint32_t first_ifd = 0;
};

// The header that data begins with; nothing where it is no little-endian TIFF header.
std::optional<TiffHeader> ReadTiffHeader(const ByteSource& data) {
  const std::optional<std::string> bytes = BytesAt(data, 0, 8);
  if (!bytes || bytes->compare(0, 4, std::string_view("II*\0", 4)) != 0) return std::nullopt;
  return TiffHeader{LittleEndian32(*bytes, 4)};
}

// An IFD's entries by tag, in the IFD's order.
using Fields = std::vector<std::pair<std::uint32_t, Field>>;

const Field* FindField(const Fields& fields, std::uint32_t tag) {
  for (const auto& [t, f] : fields) {
    if (t == tag) return &f;
  }
  return nullptr;
}

// The walk over the IFDs from the header's first one on. The cursor carries how far the IFDs
// read and held reach; end_ is the farthest byte of anything they place.
class TiffWalk {
 public:
  TiffWalk(const ByteSource& data, const TiffHeader& header) : data_(data), cursor_(data) {
    end_ = 8;
    cursor_.CheckedTo(8);
    read_budget_ = kReadFactor * data_.size() + kReadSlack;
    pending_.push_back({header.first_ifd, 0, 0, true});
  }

  FileEnd Run() {
    while (!pending_.empty()) {
      const Outcome outcome = VisitNext();
      if (outcome == Outcome::kBroken) return FileEnd::Unknown();
      if (outcome == Outcome::kDataEnded) data_ended_ = true;
    }
    // Every IFD read: they declare the whole length, even where it passes the data's end.
    if (data_ended_ || end_ > data_.size()) {
      return cursor_.GoesOn(data_ended_ ? 0 : end_, EndEvidence::kStructure);
    }
    return cursor_.Complete(end_, EndEvidence::kStructure);
  }

 private:
  // An IFD to visit (left 0: at is its offset), or a list of `left` IFD offsets of `size`
  // bytes each from `at` on.
  struct Pending {
    std::uint64_t at;
    std::uint64_t left;
    std::size_t size;
    bool image;  // an IFD of the main chain or a sub-IFD, which must place its image data
  };

  // Visits the IFD that the queue's last item names.
  Outcome VisitNext() {
    Pending& top = pending_.back();
    if (top.left == 0) {
      const Pending next = top;
      pending_.pop_back();
      return Ifd(next.at, next.image);
    }
    // The next offset of a list of sub-IFDs.
    const std::optional<std::uint64_t> value = file_ends::LittleEndianAt(data_, top.at, top.size);
    const bool image = top.image;
    top.at += top.size;
    if (--top.left == 0) pending_.pop_back();
    return value ? Ifd(*value, image) : Outcome::kDataEnded;
  }

  // Counts bytes about to be read against the walk's budget; false once it is spent.
  bool Spend(std::uint64_t bytes) {
    if (bytes > read_budget_) return false;
    read_budget_ -= bytes;
    return true;
  }

  void Reaches(std::uint64_t offset) { end_ = std::max(end_, offset); }

  // Reads the IFD at offset, records how far it and what it places reach, and queues the IFDs it
  // points to.
  Outcome Ifd(std::uint64_t offset, bool image) {
    if (offset < 8 || !visited_.insert(offset).second) return Outcome::kBroken;
    if (visited_.size() > kMaxIfds) return Outcome::kBroken;
    const std::optional<std::uint64_t> count = file_ends::LittleEndianAt(data_, offset, 2);
    if (!count) return Outcome::kDataEnded;
    if (*count == 0 || *count > kMaxEntries) return Outcome::kBroken;
    const std::uint64_t ifd_end = offset + 2 + *count * kEntrySize + 4;
    if (!Spend(*count * kEntrySize + 6)) return Outcome::kBroken;
    const std::optional<std::string> entries =
        cursor_.ReadExact(offset + 2, static_cast<std::size_t>(*count * kEntrySize + 4));
    if (!entries) return Outcome::kDataEnded;
    const std::optional<Fields> fields = ReadFields(*entries, *count, offset);
    if (!fields) return Outcome::kBroken;
    Reaches(ifd_end);
    cursor_.CheckedTo(ifd_end);
    if (const Outcome placed = PlacedData(*fields, image); placed != Outcome::kSound) {
      return placed;
    }
    // The IFDs this one points to: the next in its chain, and those of its sub-IFD tags.
    const std::uint32_t next = LittleEndian32(*entries, *count * kEntrySize);
    if (next != 0) pending_.push_back({next, 0, 0, image});
    return QueueLinkedIfds(*fields);
  }

  // The IFD's entries: known types, in ascending tag order; each value that does not fit in its
  // entry lies out of line, and reaches as far as it goes. Nothing where an entry fails.
  std::optional<Fields> ReadFields(std::string_view entries, std::uint64_t count,
                                   std::uint64_t offset) {
    std::uint32_t previous_tag = 0;
    Fields fields;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = i * kEntrySize;
      const std::uint32_t tag = LittleEndian16(entries, at);
      Field field{LittleEndian16(entries, at + 2), LittleEndian32(entries, at + 4), 0};
      const std::size_t type_size = TypeSize(field.type);
      if (type_size == 0 || (i > 0 && tag <= previous_tag)) return std::nullopt;
      previous_tag = tag;
      const std::uint64_t bytes = field.count * type_size;
      if (bytes <= 4) {
        field.at = offset + 2 + at + 8;
      } else {
        field.at = LittleEndian32(entries, at + 8);
        if (field.at < 8) return std::nullopt;
        Reaches(field.at + bytes);
      }
      fields.emplace_back(tag, field);
    }
    return fields;
  }

  // The image data (strips, tiles or a JPEG stream) and free space that the IFD places; an
  // image IFD must place its image data.
  Outcome PlacedData(const Fields& fields, bool image) {
    if (FindField(fields, kJpegQTables) || FindField(fields, kJpegDcTables) ||
        FindField(fields, kJpegAcTables)) {
      return Outcome::kBroken;  // old-style JPEG tables, placed by offsets this reader does not
                                // size
    }
    bool places_image = false;
    for (const auto& [offsets, counts] :
         {std::pair{kStripOffsets, kStripByteCounts}, std::pair{kTileOffsets, kTileByteCounts},
          std::pair{kFreeOffsets, kFreeByteCounts},
          std::pair{kJpegInterchangeFormat, kJpegInterchangeFormatLength}}) {
      const Field* where = FindField(fields, offsets);
      const Field* length = FindField(fields, counts);
      if (!where && !length) continue;
      if (!where || !length) return Outcome::kBroken;
      if (const Outcome outcome = Pieces(*where, *length); outcome != Outcome::kSound) {
        return outcome;
      }
      if (offsets != kFreeOffsets) places_image = true;
    }
    return image && !places_image ? Outcome::kBroken : Outcome::kSound;
  }

  // Queues the IFDs of the sub-IFD, EXIF, GPS and interoperability tags.
  Outcome QueueLinkedIfds(const Fields& fields) {
    for (const auto& [tag, is_image] :
         {std::pair{kSubIfds, true}, std::pair{kExifIfd, false}, std::pair{kGpsIfd, false},
          std::pair{kInteroperabilityIfd, false}}) {
      const Field* field = FindField(fields, tag);
      if (!field) continue;
      if (field->type != 4 && field->type != 13) return Outcome::kBroken;
      // Only as many offsets as there may still be IFDs to visit: any more is not a TIFF.
      if (field->count > kMaxIfds) return Outcome::kBroken;
      if (field->count > 0) pending_.push_back({field->at, field->count, 4, is_image});
    }
    return Outcome::kSound;
  }

  // Pieces placed by an array of offsets and an array of byte counts, pairwise. Arrays that
  // another IFD placed already are not read again.
  Outcome Pieces(const Field& offsets, const Field& counts) {
    if (offsets.count != counts.count) return Outcome::kBroken;
    const auto key = std::tuple(offsets.at, offsets.type, counts.at, counts.type, offsets.count);
    if (const auto seen = pieces_seen_.find(key); seen != pieces_seen_.end()) return seen->second;
    const Outcome outcome = ReadPieces(offsets, counts);
    pieces_seen_.emplace(key, outcome);
    return outcome;
  }

  Outcome ReadPieces(const Field& offsets, const Field& counts) {
    const std::size_t offset_size = TypeSize(offsets.type);
    const std::size_t count_size = TypeSize(counts.type);
    const auto number = [](std::string_view bytes, std::size_t i, std::size_t size) {
      return size == 2 ? LittleEndian16(bytes, i * 2) : LittleEndian32(bytes, i * 4);
    };
    if ((offsets.type != 3 && offsets.type != 4) || (counts.type != 3 && counts.type != 4)) {
      return Outcome::kBroken;
    }
    for (std::uint64_t first = 0; first < offsets.count; first += kValuesPerRead) {
      const std::uint64_t n = std::min<std::uint64_t>(kValuesPerRead, offsets.count - first);
      if (!Spend(n * (offset_size + count_size))) return Outcome::kBroken;
      const std::optional<std::string> places = cursor_.ReadExact(
          offsets.at + first * offset_size, static_cast<std::size_t>(n * offset_size));
      const std::optional<std::string> lengths = cursor_.ReadExact(
          counts.at + first * count_size, static_cast<std::size_t>(n * count_size));
      if (!places || !lengths) return Outcome::kDataEnded;
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t length = number(*lengths, i, count_size);
        if (length == 0) continue;
        const std::uint64_t place = number(*places, i, offset_size);
        if (place < 8) return Outcome::kBroken;
        Reaches(place + length);
      }
    }
    return Outcome::kSound;
  }

  const ByteSource& data_;
  file_ends::WalkCursor cursor_;
  std::vector<Pending> pending_;
  std::set<std::uint64_t> visited_;
  std::map<std::tuple<std::uint64_t, std::uint32_t, std::uint64_t, std::uint32_t, std::uint64_t>,
           Outcome>
      pieces_seen_;
  std::uint64_t read_budget_ = 0;
  std::uint64_t end_ = 0;
  bool data_ended_ = false;
};

}  // namespace

FileEnd FindTiffEnd(const ReaderInput& input) {
  const std::optional<TiffHeader> header = ReadTiffHeader(input.data);
  if (!header) return FileEnd::Unknown();
  return TiffWalk(input.data, *header).Run();
}

}  // namespace tumbo
