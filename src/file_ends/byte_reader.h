// Small helpers the format readers share: whole reads and little- and big-endian numbers at an
// offset of a ByteSource, a forward cursor that reads in large chunks, a search for a text over
// the whole data, and the cursor of a reader's walk. A read that would pass the end of the data
// gives nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/paths.h"
#include "file_ends/byte_source.h"
#include "file_ends/file_end.h"

namespace tumbo::file_ends {

// Exactly count bytes at offset, or nothing where the data ends before them.
inline std::optional<std::string> BytesAt(const ByteSource& data, std::uint64_t offset,
                                          std::size_t count) {
  if (offset > data.size() || count > data.size() - offset) return std::nullopt;
  std::string bytes(count, '\0');
  if (count > 0 && data.ReadAt(offset, bytes.data(), count) != count) return std::nullopt;
  return bytes;
}

// Up to count bytes at offset: fewer where the data ends first, none at or past its end.
inline std::string BytesUpTo(const ByteSource& data, std::uint64_t offset, std::size_t count) {
  if (offset >= data.size()) return {};
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, data.size() - offset));
  std::string bytes(count, '\0');
  bytes.resize(data.ReadAt(offset, bytes.data(), count));
  return bytes;
}

// An unsigned number of `width` bytes (1, 2, 4 or 8) at offset.
inline std::optional<std::uint64_t> LittleEndianAt(const ByteSource& data, std::uint64_t offset,
                                                   std::size_t width) {
  const std::optional<std::string> bytes = BytesAt(data, offset, width);
  if (!bytes) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>((*bytes)[i]);
  return value;
}

// Numbers inside a buffer already read; the caller has made sure that the bytes are there.
inline std::uint32_t LittleEndian16(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}
inline std::uint32_t LittleEndian32(std::string_view bytes, std::size_t at) {
  return LittleEndian16(bytes, at) | LittleEndian16(bytes, at + 2) << 16;
}
inline std::uint32_t BigEndian16(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
}
inline std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
  return BigEndian16(bytes, at) << 16 | BigEndian16(bytes, at + 2);
}

// Reads forward through the data a byte at a time while fetching it in large chunks, so that a
// reader walking a multi-megabyte file makes one ReadAt per chunk rather than one per byte. Seeks
// inside the chunk in hand cost nothing; every read stays inside [0, size()).
class ByteCursor {
 public:
  static constexpr std::size_t kChunkSize = 64 * 1024;

  explicit ByteCursor(const ByteSource& data, std::uint64_t offset = 0)
      : data_(data), size_(data.size()), offset_(std::min(offset, size_)) {}

  const ByteSource& data() const { return data_; }
  std::uint64_t offset() const { return offset_; }
  bool AtEnd() const { return offset_ >= size_; }
  std::uint64_t Remaining() const { return size_ - offset_; }

  // The byte at the cursor (0..255), or -1 at the end of the data.
  int Peek() {
    if (offset_ >= size_) return -1;
    if (offset_ < chunk_offset_ || offset_ - chunk_offset_ >= chunk_.size()) Fetch();
    return static_cast<unsigned char>(chunk_[offset_ - chunk_offset_]);
  }

  // The byte at the cursor, moving past it; -1 (and no move) at the end of the data.
  int Next() {
    const int byte = Peek();
    if (byte >= 0) ++offset_;
    return byte;
  }

  // Moves to offset; an offset past the end puts the cursor at the end.
  void Seek(std::uint64_t offset) { offset_ = std::min(offset, size_); }

  // Moves count bytes on; false (and the cursor at the end) where the data ends first.
  bool Skip(std::uint64_t count) {
    if (count > Remaining()) {
      offset_ = size_;
      return false;
    }
    offset_ += count;
    return true;
  }

  // The next count bytes copied to out, moving past them; false (and no move) where the data
  // ends first. For the walks that take many small records.
  bool TakeInto(char* out, std::size_t count) {
    if (count > Remaining()) return false;
    if (count <= kChunkSize) {
      if (offset_ < chunk_offset_ || offset_ + count > chunk_offset_ + chunk_.size()) Fetch();
      if (offset_ + count <= chunk_offset_ + chunk_.size()) {
        chunk_.copy(out, count, offset_ - chunk_offset_);
        offset_ += count;
        return true;
      }
    }
    if (data_.ReadAt(offset_, out, count) != count) return false;
    offset_ += count;
    return true;
  }

  // The next count bytes, moving past them; nothing (and no move) where the data ends first.
  std::optional<std::string> Take(std::size_t count) {
    if (count > Remaining()) return std::nullopt;
    if (count <= kChunkSize) {
      if (offset_ < chunk_offset_ || offset_ + count > chunk_offset_ + chunk_.size()) Fetch();
      if (offset_ + count <= chunk_offset_ + chunk_.size()) {
        std::string bytes = chunk_.substr(offset_ - chunk_offset_, count);
        offset_ += count;
        return bytes;
      }
    }
    std::optional<std::string> bytes = BytesAt(data_, offset_, count);
    if (bytes) offset_ += count;
    return bytes;
  }

 private:
  // Reads the chunk at the cursor into the same string each time: a string that keeps its size
  // is not filled again before the read.
  void Fetch() {
    chunk_offset_ = offset_;
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, size_ - offset_));
    chunk_.resize(wanted);
    chunk_.resize(data_.ReadAt(offset_, chunk_.data(), wanted));
  }

  const ByteSource& data_;
  // The data's size, asked once: the byte-at-a-time walks would otherwise ask it for every byte.
  const std::uint64_t size_;
  std::uint64_t offset_;
  std::string chunk_;
  std::uint64_t chunk_offset_ = 0;
};

// The cursor of a reader's walk through a file's structure (format_readers.h): reads forward as
// ByteCursor does, reads exactly where the structure points elsewhere (a sector, a table), and
// keeps how far the walk found the content sound (records, markers, checksums: more than a size
// field's claim), so that the walk's answer carries it.
class WalkCursor : public ByteCursor {
 public:
  using ByteCursor::ByteCursor;

  // Exactly count bytes at offset, or nothing where the data ends before them; the cursor stays.
  // No chunk is fetched: a walk that jumps about reads only what it uses.
  std::optional<std::string> ReadExact(std::uint64_t offset, std::size_t count) const {
    return BytesAt(data(), offset, count);
  }

  std::uint64_t checked_to() const { return checked_to_; }
  // The content up to offset was checked and holds; checked_to never goes back.
  void CheckedTo(std::uint64_t offset) { checked_to_ = std::max(checked_to_, offset); }
  // The content up to the cursor was checked and holds.
  void CheckedHere() { CheckedTo(offset()); }

  // The walk's answers, with how far it checked (never past the data).
  FileEnd Complete(std::uint64_t length, EndEvidence evidence) const {
    return FileEnd::Complete(length, evidence, std::min(checked_to_, data().size()));
  }
  FileEnd GoesOn(std::uint64_t declared_length, EndEvidence evidence) const {
    return FileEnd::GoesOn(declared_length, evidence, std::min(checked_to_, data().size()));
  }

 private:
  std::uint64_t checked_to_ = 0;
};

// Calls found(offset) for each place at or after `from` where needle occurs, in order of offset,
// comparing ASCII letters without regard to case when ignore_case is set; stops early when found
// returns false. Reads the data once, in chunks that overlap by the needle's length less one and
// grow from 4 KiB, so that a search that stops early reads little more than it passed.
template <typename Found>
void ForEachOccurrence(const ByteSource& data, std::string_view needle, bool ignore_case,
                       Found&& found, std::uint64_t from = 0) {
  if (needle.empty() || from >= data.size()) return;
  const std::string pattern = ignore_case ? AsciiLower(std::string(needle)) : std::string(needle);
  constexpr std::size_t kChunk = 256 * 1024;
  // One buffer for every chunk, grown with them.
  std::string buffer;
  std::size_t step = 4096;
  for (std::uint64_t start = from; start < data.size();) {
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(step + pattern.size() - 1, data.size() - start));
    if (buffer.size() < wanted) buffer.resize(wanted);
    const std::size_t got = data.ReadAt(start, buffer.data(), wanted);
    if (got < pattern.size()) return;
    const std::string_view chunk(buffer.data(), got);
    if (ignore_case) {
      std::transform(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got),
                     buffer.begin(), AsciiLowerLetter);
    }
    // Matches that begin inside the overlap belong to the next chunk.
    const std::size_t last_begin = chunk.size() - pattern.size();
    for (std::size_t at = chunk.find(pattern); at != std::string::npos && at <= last_begin;
         at = chunk.find(pattern, at + 1)) {
      if (at >= step) break;
      if (!found(start + at)) return;
    }
    start += step;
    step = std::min(2 * step, kChunk);
  }
}

}  // namespace tumbo::file_ends
