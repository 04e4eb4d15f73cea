// ZIP: the local file records one after another from the first byte (header, name, extra field,
// the entry's data, and a data descriptor where flag bit 3 says the sizes follow the data), then
// the central directory, an optional digital signature, the Zip64 end record and its locator
// where present, and the end-of-central-directory record with its comment, which ends the file.
//
// Where an entry's size is only in its data descriptor, a deflated entry is inflated to find the
// end of its stream; any other, and a deflated one that gives more than 32 bytes for each of its
// own (zlib_check.h), is searched for the descriptor whose compressed size matches the distance.
// The CRC-32 of every stored or deflated entry is checked; an encrypted entry or one packed by
// another method is followed by its sizes alone. Each central directory record must match the local
// record it points to, and the end record must count and place the directory exactly. A CRC that
// fails, or that is not checked because the entry inflates too densely, does not move the end,
// which the records settle, but stops checked_to at that entry's data, so a join whose tail does
// not hold the right content is not confirmed. Every record is read once and every entry's data at
// most twice (its inflation and a search for its descriptor); a remembered head's records, CRCs and
// inflations are walked and worked out once for all the rests it is joined with.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"
#include "file_ends/head_memo.h"
#include "file_ends/zlib_check.h"

namespace tumbo {

namespace {

using file_ends::BytesAt;
using file_ends::InflateOutcome;
using file_ends::LittleEndian16;
using file_ends::LittleEndian32;
using file_ends::LittleEndianAt;

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint32_t kDigitalSignature = 0x05054b50;
// The marker a spanned archive that fitted on one disk may begin with, before its first record.
constexpr std::uint32_t kSingleSpanMarker = 0x30304b50;

constexpr std::uint32_t kNoValue32 = 0xFFFFFFFF;  // "see the Zip64 extra field"
constexpr std::uint32_t kNoValue16 = 0xFFFF;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
// The most local records followed (a Zip64 archive may declare more): about 3 MiB of what the
// central directory is compared with.
constexpr std::size_t kMostEntries = 65536;

std::uint64_t LittleEndian64(std::string_view bytes, std::size_t at) {
  return LittleEndian32(bytes, at) | std::uint64_t{LittleEndian32(bytes, at + 4)} << 32;
}

// The 8-byte values of the Zip64 extra field in an extra area, or nothing when it has none.
std::optional<std::vector<std::uint64_t>> Zip64Values(std::string_view extra) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint32_t id = LittleEndian16(extra, at);
    const std::size_t size = LittleEndian16(extra, at + 2);
    if (at + 4 + size > extra.size()) break;  // padding at the end of the area
    if (id == kZip64ExtraId) {
      std::vector<std::uint64_t> values;
      for (std::size_t v = 0; v + 8 <= size; v += 8)
        values.push_back(LittleEndian64(extra, at + 4 + v));
      return values;
    }
    at += 4 + size;
  }
  return std::nullopt;
}

struct Entry {
  std::uint64_t offset = 0;  // of the local header
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  std::string name;
  bool zip64 = false;  // the local header has a Zip64 extra field (8-byte descriptor sizes)
  bool listed = false;
};

// Why a walk stopped early.
enum class Stop { kDataEnded, kBroken };

class ZipWalk {
 public:
  explicit ZipWalk(const ReaderInput& input) : input_(input), data_(input.data) {}

  FileEnd Run() {
    if (!BeginsWithRecordMark()) return FileEnd::NotThisFormat();
    std::uint64_t pos = 0;
    if (Signature(0) == kSingleSpanMarker && Signature(4) == kLocalSignature) pos = 4;
    if (const std::optional<Stop> stop = LocalRecords(pos)) return Stopped(*stop);
    const std::optional<std::uint32_t> signature = Signature(pos);
    if (!signature) return Stopped(Stop::kDataEnded);
    if (*signature != kCentralSignature && *signature != kEndSignature &&
        *signature != kZip64EndSignature) {
      return Stopped(Stop::kBroken);
    }
    return CentralDirectory(pos);
  }

 private:
  std::optional<std::uint32_t> Signature(std::uint64_t at) const {
    const std::optional<std::uint64_t> value = LittleEndianAt(data_, at, 4);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
  }

  // "PK" begins a ZIP file only as the first half of one of its records' marks.
  bool BeginsWithRecordMark() const {
    const std::optional<std::uint32_t> first = Signature(0);
    return !first || (*first & 0xFFFF) != 0x4b50 || *first == kLocalSignature ||
           *first == kCentralSignature || *first == kEndSignature || *first == kZip64EndSignature ||
           *first == kSingleSpanMarker || *first == kDescriptorSignature;
  }

  // The local records from pos on, moving pos past them; the stop where the walk ends among them.
  // A remembered head's local records are walked once: joined with a rest, the walk goes on from
  // the last record start that the head alone settled.
  std::optional<Stop> LocalRecords(std::uint64_t& pos) {
    const std::optional<file_ends::MemoView> memo = file_ends::MemoOf(input_);
    const file_ends::HeadMemo::Key key{file_ends::HeadMemo::kZipRecords, 0, 0, 0};
    const bool head_alone = memo && memo->head_size == data_.size();
    if (memo && !head_alone) {
      if (const auto* kept = memo->memo.Find<const KeptWalk>(key)) {
        pos = kept->mark.pos;
        entries_ = kept->entries;
        Restore(kept->mark);
      }
    }
    std::optional<Mark> settled;
    std::optional<Stop> stop;
    while (!stop && Signature(pos) == kLocalSignature) {
      // The records before pos read nothing past pos + 16 (a data descriptor of either width
      // and the signature after it): where the head holds those bytes, it settles them.
      if (head_alone && pos + 16 <= data_.size()) settled = MarkAt(pos);
      stop = LocalRecord(pos);
    }
    if (head_alone && settled) {
      auto kept = std::make_unique<KeptWalk>();
      kept->mark = *settled;
      kept->entries.assign(entries_.begin(),
                           entries_.begin() + static_cast<std::ptrdiff_t>(settled->entries));
      memo->memo.Keep(key, std::move(kept));
    }
    return stop;
  }

  EndEvidence Evidence() const {
    return !entries_.empty() && every_crc_held_ ? EndEvidence::kChecksum : EndEvidence::kStructure;
  }
  std::uint64_t CheckedTo() const {
    return first_bad_crc_ ? std::min(checked_to_, *first_bad_crc_) : checked_to_;
  }
  FileEnd Stopped(Stop stop) const {
    if (stop == Stop::kBroken) return FileEnd::Unknown();
    return FileEnd::GoesOn(0, Evidence(), CheckedTo());
  }

  // One local record at pos: moves pos past it (and past its data descriptor).
  std::optional<Stop> LocalRecord(std::uint64_t& pos) {
    const std::optional<std::string> header = BytesAt(data_, pos, 30);
    if (!header) return Stop::kDataEnded;
    Entry entry;
    entry.offset = pos;
    entry.flags = static_cast<std::uint16_t>(LittleEndian16(*header, 6));
    entry.method = static_cast<std::uint16_t>(LittleEndian16(*header, 8));
    entry.crc = LittleEndian32(*header, 14);
    entry.compressed = LittleEndian32(*header, 18);
    entry.uncompressed = LittleEndian32(*header, 22);
    const std::size_t name_length = LittleEndian16(*header, 26);
    const std::size_t extra_length = LittleEndian16(*header, 28);
    const std::optional<std::string> variable =
        BytesAt(data_, pos + 30, name_length + extra_length);
    if (!variable) return Stop::kDataEnded;
    entry.name = variable->substr(0, name_length);
    if (const auto values = Zip64Values(std::string_view(*variable).substr(name_length))) {
      TakeZip64Sizes(*values, entry);
    }
    const std::uint64_t data_start = pos + 30 + name_length + extra_length;
    checked_to_ = std::max(checked_to_, data_start);

    const bool has_descriptor = (entry.flags & kFlagDescriptor) != 0;
    std::optional<InflateOutcome> inflated;
    std::uint64_t data_end = 0;
    if (const std::optional<Stop> stop = DataEnd(entry, data_start, inflated, data_end)) {
      return stop;
    }
    pos = data_end;
    if (has_descriptor) {
      if (const std::optional<Stop> stop = Descriptor(pos, data_end - data_start, entry)) {
        return stop;
      }
    }
    CheckContent(entry, data_start, inflated, pos);
    // What the central directory is compared with, kept small: an archive may hold millions of
    // entries. Past kMostEntries the archive is not followed.
    if (entries_.size() == kMostEntries) return Stop::kBroken;
    entries_.push_back({entry.offset, NameHash(entry.name), entry.crc, entry.compressed,
                        entry.uncompressed, false});
    return std::nullopt;
  }

  // A local header's Zip64 field holds both sizes, uncompressed first, when either overflows;
  // a writer that stores only the overflowing one is read as well.
  static void TakeZip64Sizes(const std::vector<std::uint64_t>& values, Entry& entry) {
    entry.zip64 = true;
    const bool uncompressed_overflows = entry.uncompressed == kNoValue32;
    const bool compressed_overflows = entry.compressed == kNoValue32;
    const std::size_t compressed_at = values.size() >= 2 || uncompressed_overflows ? 1 : 0;
    if (uncompressed_overflows && !values.empty()) entry.uncompressed = values[0];
    if (compressed_overflows && compressed_at < values.size()) {
      entry.compressed = values[compressed_at];
    }
  }

  // Where the entry's data, from data_start, ends (into data_end): after its compressed size, or
  // where the sizes follow the data, at the end of its deflate stream or at the data descriptor
  // found after it. The inflation made on the way is kept in `inflated`.
  std::optional<Stop> DataEnd(const Entry& entry, std::uint64_t data_start,
                              std::optional<InflateOutcome>& inflated, std::uint64_t& data_end) {
    const bool has_descriptor = (entry.flags & kFlagDescriptor) != 0;
    const bool sealed = (entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0;
    if (!has_descriptor || entry.compressed != 0) {
      if (entry.compressed > data_.size() - data_start) {
        CheckHeadPart(entry, data_start);
        return Stop::kDataEnded;
      }
      data_end = data_start + entry.compressed;
      return std::nullopt;
    }
    if (entry.method == kMethodDeflated && !sealed) {
      // The sizes come after the data: the deflate stream itself says where it ends, unless it
      // is too dense to inflate in good time; then the descriptor is looked for, as below.
      inflated = file_ends::InflateRawAt(input_, data_start, kNoLimit, kNoLimit);
      if (inflated->status == InflateOutcome::Status::kDataEnded) return Stop::kDataEnded;
      if (inflated->status == InflateOutcome::Status::kBroken) return Stop::kBroken;
      if (inflated->status != InflateOutcome::Status::kTooDense) {
        data_end = data_start + inflated->consumed;
        return std::nullopt;
      }
    }
    const std::optional<std::uint64_t> found = FindDescriptor(data_start, entry.zip64);
    if (!found) return Stop::kDataEnded;
    data_end = *found;
    return std::nullopt;
  }

  // Where this is a remembered head (head_memo.h) that ends inside an entry's data, checks that
  // data as far as the head holds it, so that the check goes on from the head's end, rather than
  // from the entry's start, for every rest that the head is joined with.
  void CheckHeadPart(const Entry& entry, std::uint64_t data_start) const {
    const std::optional<file_ends::MemoView> memo = file_ends::MemoOf(input_);
    const bool sealed = (entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0;
    if (!memo || memo->head_size != data_.size() || sealed) return;
    if (entry.method == kMethodDeflated) {
      file_ends::InflateRawAt(input_, data_start, entry.compressed, entry.uncompressed);
    } else if (entry.method == kMethodStored) {
      file_ends::Crc32At(input_, data_start, data_.size() - data_start);
    }
  }

  // The first data descriptor after data_start whose compressed size is its distance from there.
  std::optional<std::uint64_t> FindDescriptor(std::uint64_t data_start, bool zip64) const {
    std::optional<std::uint64_t> found;
    file_ends::ForEachOccurrence(
        data_, std::string_view("PK\x07\x08", 4), false,
        [&](std::uint64_t at) {
          const std::uint64_t distance = at - data_start;
          const std::optional<std::uint64_t> size = LittleEndianAt(data_, at + 8, zip64 ? 8 : 4);
          if (size && *size == distance) {
            found = at;
            return false;
          }
          return true;
        },
        data_start);
    return found;
  }

  // The data descriptor at pos (its signature is optional); its sizes must agree with the data.
  std::optional<Stop> Descriptor(std::uint64_t& pos, std::uint64_t compressed, Entry& entry) {
    std::uint64_t at = pos;
    if (Signature(at) == kDescriptorSignature) at += 4;
    // The sizes are 8 bytes each in a Zip64 entry, 4 otherwise; a writer that uses 8 without the
    // Zip64 field is still read, when its sizes and the record after it agree.
    for (const std::size_t width : {entry.zip64 ? 8u : 4u, entry.zip64 ? 4u : 8u}) {
      const std::optional<std::string> fields = BytesAt(data_, at, 4 + 2 * width);
      if (!fields) return Stop::kDataEnded;
      const std::uint64_t stated_compressed =
          width == 8 ? LittleEndian64(*fields, 4) : LittleEndian32(*fields, 4);
      const std::uint64_t after = at + 4 + 2 * width;
      const std::optional<std::uint32_t> next = Signature(after);
      if (stated_compressed != compressed) continue;
      if (next && *next != kLocalSignature && *next != kCentralSignature &&
          *next != kEndSignature && *next != kZip64EndSignature) {
        continue;
      }
      entry.crc = LittleEndian32(*fields, 0);
      entry.compressed = stated_compressed;
      entry.uncompressed = width == 8 ? LittleEndian64(*fields, 12) : LittleEndian32(*fields, 8);
      pos = after;
      return std::nullopt;
    }
    return Stop::kBroken;
  }

  // Checks the entry's data against its CRC-32 and sizes; `end` is where the record ends.
  void CheckContent(const Entry& entry, std::uint64_t data_start,
                    std::optional<InflateOutcome> inflated, std::uint64_t end) {
    const bool sealed = (entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0;
    bool held = false;
    if (sealed || (entry.method != kMethodStored && entry.method != kMethodDeflated)) {
      every_crc_held_ = false;
      return;
    }
    if (entry.method == kMethodStored) {
      const std::optional<std::uint32_t> crc =
          file_ends::Crc32At(input_, data_start, entry.compressed);
      held = crc && *crc == entry.crc && entry.compressed == entry.uncompressed;
    } else {
      if (!inflated) {
        inflated =
            file_ends::InflateRawAt(input_, data_start, entry.compressed, entry.uncompressed);
      }
      held = inflated->status == InflateOutcome::Status::kEnded &&
             inflated->consumed == entry.compressed && inflated->produced == entry.uncompressed &&
             inflated->crc == entry.crc;
    }
    if (held) {
      checked_to_ = std::max(checked_to_, end);
    } else {
      every_crc_held_ = false;
      if (!first_bad_crc_) first_bad_crc_ = data_start;
    }
  }

  // The end-of-central-directory record's fields, with the Zip64 end record's values where the
  // archive has one and the end record's own field overflows.
  struct EndRecord {
    std::uint32_t disk;
    std::uint32_t directory_disk;  // the disk that the central directory begins on
    std::uint64_t entries_here;
    std::uint64_t entries_total;
    std::uint64_t directory_size;
    std::uint64_t directory_offset;
    std::uint32_t comment_length;
  };
  static EndRecord ReadEndRecord(std::string_view end,
                                 const std::optional<std::string>& zip64_end) {
    EndRecord record{LittleEndian16(end, 4),  LittleEndian16(end, 6),  LittleEndian16(end, 8),
                     LittleEndian16(end, 10), LittleEndian32(end, 12), LittleEndian32(end, 16),
                     LittleEndian16(end, 20)};
    if (!zip64_end) return record;
    if (record.disk == kNoValue16) record.disk = LittleEndian32(*zip64_end, 16);
    if (record.directory_disk == kNoValue16) record.directory_disk = LittleEndian32(*zip64_end, 20);
    if (record.entries_here == kNoValue16) record.entries_here = LittleEndian64(*zip64_end, 24);
    if (record.entries_total == kNoValue16) record.entries_total = LittleEndian64(*zip64_end, 32);
    if (record.directory_size == kNoValue32) record.directory_size = LittleEndian64(*zip64_end, 40);
    if (record.directory_offset == kNoValue32) {
      record.directory_offset = LittleEndian64(*zip64_end, 48);
    }
    return record;
  }

  // The central directory's records from pos on, each matching a local record; moves pos past
  // them and counts them in listed.
  std::optional<Stop> DirectoryRecords(std::uint64_t& pos, std::uint64_t& listed) {
    while (Signature(pos) == kCentralSignature) {
      const std::optional<std::string> header = BytesAt(data_, pos, 46);
      if (!header) return Stop::kDataEnded;
      const std::size_t name_length = LittleEndian16(*header, 28);
      const std::size_t extra_length = LittleEndian16(*header, 30);
      const std::size_t comment_length = LittleEndian16(*header, 32);
      const std::optional<std::string> variable =
          BytesAt(data_, pos + 46, name_length + extra_length + comment_length);
      if (!variable) return Stop::kDataEnded;
      if (!MatchesLocalRecord(*header, *variable, name_length, extra_length)) {
        return Stop::kBroken;
      }
      ++listed;
      pos += 46 + name_length + extra_length + comment_length;
      checked_to_ = std::max(checked_to_, pos);
    }
    return std::nullopt;
  }

  // The Zip64 end record at pos and its locator, where the archive needs them: read into
  // zip64_end, and pos moved past both.
  std::optional<Stop> Zip64End(std::uint64_t& pos, std::optional<std::string>& zip64_end) {
    if (Signature(pos) != kZip64EndSignature) return std::nullopt;
    zip64_end = BytesAt(data_, pos, 56);
    if (!zip64_end) return Stop::kDataEnded;
    const std::uint64_t record_size = LittleEndian64(*zip64_end, 4);
    if (record_size < 44 || record_size > data_.size()) return Stop::kBroken;
    const std::uint64_t record_at = pos;
    pos += 12 + record_size;
    const std::optional<std::string> locator = BytesAt(data_, pos, 20);
    if (!locator) return Stop::kDataEnded;
    if (LittleEndian32(*locator, 0) != kZip64LocatorSignature || LittleEndian32(*locator, 4) != 0 ||
        LittleEndian64(*locator, 8) != record_at || LittleEndian32(*locator, 16) != 1) {
      return Stop::kBroken;
    }
    pos += 20;
    return std::nullopt;
  }

  // The central directory at pos, and the records after it to the end of the file.
  FileEnd CentralDirectory(std::uint64_t pos) {
    const std::uint64_t directory_start = pos;
    std::uint64_t listed = 0;
    if (const std::optional<Stop> stop = DirectoryRecords(pos, listed)) return Stopped(*stop);
    const std::uint64_t directory_end = pos;
    if (Signature(pos) == kDigitalSignature) {
      const std::optional<std::uint64_t> size = LittleEndianAt(data_, pos + 4, 2);
      if (!size) return Stopped(Stop::kDataEnded);
      pos += 6 + *size;
    }
    std::optional<std::string> zip64_end;
    if (const std::optional<Stop> stop = Zip64End(pos, zip64_end)) return Stopped(*stop);

    const std::optional<std::string> end = BytesAt(data_, pos, 22);
    if (!end) return Stopped(Stop::kDataEnded);
    if (LittleEndian32(*end, 0) != kEndSignature) return Stopped(Stop::kBroken);
    const EndRecord record = ReadEndRecord(*end, zip64_end);
    // One disk, and a directory that the end record counts and places exactly.
    const bool sizes_agree = record.directory_size == directory_end - directory_start ||
                             record.directory_size == pos - directory_start;
    if (record.disk != 0 || record.directory_disk != 0 || record.entries_here != listed ||
        record.entries_total != listed || !sizes_agree ||
        record.directory_offset != directory_start) {
      return Stopped(Stop::kBroken);
    }
    const std::uint64_t file_end = pos + 22 + record.comment_length;
    checked_to_ = std::max(checked_to_, pos + 22);
    if (file_end > data_.size()) return FileEnd::GoesOn(file_end, Evidence(), CheckedTo());
    // The comment is part of the file: with it, the whole archive has been read.
    checked_to_ = std::max(checked_to_, file_end);
    return FileEnd::Complete(file_end, Evidence(), CheckedTo());
  }

  // Whether a central directory record names a local record read before, with the same name,
  // CRC and sizes, that no other central record has named.
  bool MatchesLocalRecord(std::string_view header, std::string_view variable,
                          std::size_t name_length, std::size_t extra_length) {
    std::uint64_t uncompressed = LittleEndian32(header, 24);
    std::uint64_t compressed = LittleEndian32(header, 20);
    std::uint64_t offset = LittleEndian32(header, 42);
    if (const auto values = Zip64Values(variable.substr(name_length, extra_length))) {
      // Only the fields that overflowed are there, in this order.
      std::size_t next = 0;
      if (uncompressed == kNoValue32 && next < values->size()) uncompressed = (*values)[next++];
      if (compressed == kNoValue32 && next < values->size()) compressed = (*values)[next++];
      if (offset == kNoValue32 && next < values->size()) offset = (*values)[next++];
    }
    // The local records were read in the order of their offsets.
    const auto found =
        std::lower_bound(entries_.begin(), entries_.end(), offset,
                         [](const Recorded& entry, std::uint64_t at) { return entry.offset < at; });
    if (found == entries_.end() || found->offset != offset) return false;
    Recorded& entry = *found;
    if (entry.listed) return false;
    entry.listed = true;
    return entry.name_hash == NameHash(variable.substr(0, name_length)) &&
           entry.crc == LittleEndian32(header, 16) && entry.compressed == compressed &&
           entry.uncompressed == uncompressed;
  }

  // The walk's state at the start of a local record.
  struct Mark {
    std::uint64_t pos;
    std::size_t entries;
    std::uint64_t checked_to;
    bool every_crc_held;
    std::optional<std::uint64_t> first_bad_crc;
  };
  Mark MarkAt(std::uint64_t pos) const {
    return {pos, entries_.size(), checked_to_, every_crc_held_, first_bad_crc_};
  }
  void Restore(const Mark& mark) {
    checked_to_ = mark.checked_to;
    every_crc_held_ = mark.every_crc_held;
    first_bad_crc_ = mark.first_bad_crc;
  }

  const ReaderInput input_;
  const ByteSource& data_;
  // A local record as the central directory must name it.
  struct Recorded {
    std::uint64_t offset;
    std::size_t name_hash;
    std::uint32_t crc;
    std::uint64_t compressed;
    std::uint64_t uncompressed;
    bool listed;
  };
  static std::size_t NameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

  std::vector<Recorded> entries_;

  struct KeptWalk final : file_ends::HeadMemo::Entry {
    Mark mark;
    std::vector<Recorded> entries;
  };
  std::uint64_t checked_to_ = 0;
  bool every_crc_held_ = true;
  std::optional<std::uint64_t> first_bad_crc_;
};

}  // namespace

FileEnd FindZipEnd(const ReaderInput& input) { return ZipWalk(input).Run(); }

}  // namespace tumbo
