// Content checks built on zlib for the readers of archive formats: the CRC-32 of a stretch of the
// data, and the inflation of a raw deflate stream to find where it ends and what it holds. Both
// read through the ByteSource in 64 KiB chunks and never outside [0, size()).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "file_ends/byte_reader.h"
#include "file_ends/byte_source.h"

namespace tumbo::file_ends {

inline constexpr std::size_t kCheckChunkSize = 64 * 1024;

// Adds bytes to a running CRC-32 (start with 0).
inline std::uint32_t Crc32Update(std::uint32_t crc, std::string_view bytes) {
  // zlib takes a uInt count; the chunks given here are far below its limit.
  return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The CRC-32 of count bytes at offset, or nothing where the data ends before them.
inline std::optional<std::uint32_t> Crc32At(const ByteSource& data, std::uint64_t offset,
                                            std::uint64_t count) {
  if (offset > data.size() || count > data.size() - offset) return std::nullopt;
  std::uint32_t crc = 0;
  std::string chunk;
  for (std::uint64_t done = 0; done < count;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCheckChunkSize, count - done));
    chunk = BytesUpTo(data, offset + done, want);
    if (chunk.size() != want) return std::nullopt;
    crc = Crc32Update(crc, chunk);
    done += want;
  }
  return crc;
}

struct InflateOutcome {
  enum class Status {
    kEnded,      // the stream's last block was reached
    kDataEnded,  // sound so far, but the limit came before the stream's end
    kBroken,     // not a deflate stream, or it gives more than max_output bytes
  };
  Status status = Status::kBroken;
  std::uint64_t consumed = 0;  // compressed bytes, up to the end of the stream when kEnded
  std::uint64_t produced = 0;  // inflated bytes
  std::uint32_t crc = 0;       // CRC-32 of the inflated bytes
};

// Inflates the raw deflate stream (no zlib or gzip wrapper) that begins at offset, reading no
// further than offset + limit (nor past the data's end), and stops as broken once it would give
// more than max_output bytes.
inline InflateOutcome InflateRawAt(const ByteSource& data, std::uint64_t offset,
                                   std::uint64_t limit, std::uint64_t max_output) {
  InflateOutcome outcome;
  if (offset > data.size()) return outcome;
  limit = std::min(limit, data.size() - offset);

  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return outcome;
  std::string input;
  std::string output(kCheckChunkSize, '\0');
  std::uint64_t read = 0;
  int result = Z_OK;
  while (true) {
    if (stream.avail_in == 0) {
      if (read >= limit) {
        outcome.status = InflateOutcome::Status::kDataEnded;
        break;
      }
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kCheckChunkSize, limit - read));
      input = BytesUpTo(data, offset + read, want);
      if (input.size() != want) break;  // a failing source: leave it broken
      read += want;
      stream.next_in = reinterpret_cast<Bytef*>(input.data());
      stream.avail_in = static_cast<uInt>(input.size());
    }
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t got = output.size() - stream.avail_out;
    outcome.produced += got;
    if (outcome.produced > max_output) break;
    outcome.crc = Crc32Update(outcome.crc, std::string_view(output.data(), got));
    if (result == Z_STREAM_END) {
      outcome.status = InflateOutcome::Status::kEnded;
      break;
    }
    // Z_BUF_ERROR only says that no progress was possible: more input is wanted.
    if (result != Z_OK && result != Z_BUF_ERROR) break;
    if (result == Z_BUF_ERROR && stream.avail_in != 0) break;
  }
  outcome.consumed = read - stream.avail_in;
  inflateEnd(&stream);
  return outcome;
}

}  // namespace tumbo::file_ends
