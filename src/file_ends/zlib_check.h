// Content checks built on zlib for the readers of archive formats: the CRC-32 of a stretch of the
// data, and the inflation of a raw deflate stream to find where it ends and what it holds. Both
// read through the ByteSource in 64 KiB chunks and never outside [0, size()); both work out what
// lies in a remembered head once (head_memo.h).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "file_ends/byte_reader.h"
#include "file_ends/byte_source.h"
#include "file_ends/head_memo.h"

namespace tumbo::file_ends {

inline constexpr std::size_t kCheckChunkSize = 64 * 1024;
// An inflation gives at most this many bytes for each compressed byte it has taken (and
// kInflateSlack bytes more): a deflate stream may hold a thousand times its size, and inflating a
// few megabytes of such a stream would take as long as reading gigabytes.
inline constexpr std::uint64_t kMostInflateRatio = 32;
inline constexpr std::uint64_t kInflateSlack = 64;

namespace detail {

// A CRC over fewer bytes of the head than this is worked out again rather than kept.
inline constexpr std::uint64_t kSmallestKeptCrc = 4096;

struct KeptCrc final : HeadMemo::Entry {
  explicit KeptCrc(std::uint32_t value) : crc(value) {}
  std::uint32_t crc;
};

}  // namespace detail

// Adds bytes to a running CRC-32 (start with 0).
inline std::uint32_t Crc32Update(std::uint32_t crc, std::string_view bytes) {
  // zlib takes a uInt count; the chunks given here are far below its limit.
  return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Adds count bytes at offset to a running CRC-32; nothing where the data gives fewer.
inline std::optional<std::uint32_t> Crc32Over(const ByteSource& data, std::uint32_t crc,
                                              std::uint64_t offset, std::uint64_t count) {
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

// The CRC-32 of count bytes at offset, or nothing where the data ends before them. The part that
// lies in a remembered head (head_memo.h) is worked out once.
inline std::optional<std::uint32_t> Crc32At(const ReaderInput& input, std::uint64_t offset,
                                            std::uint64_t count) {
  const ByteSource& data = input.data;
  if (offset > data.size() || count > data.size() - offset) return std::nullopt;
  std::uint32_t crc = 0;
  std::uint64_t done = 0;
  if (const std::optional<MemoView> memo = MemoOf(input); memo && offset < memo->head_size) {
    const std::uint64_t in_head = std::min(count, memo->head_size - offset);
    if (in_head >= detail::kSmallestKeptCrc) {
      const HeadMemo::Key key{HeadMemo::kCrc32, offset, in_head, 0};
      if (const auto* kept = memo->memo.Find<const detail::KeptCrc>(key)) {
        crc = kept->crc;
      } else {
        const std::optional<std::uint32_t> part = Crc32Over(data, 0, offset, in_head);
        if (!part) return std::nullopt;
        crc = *part;
        memo->memo.Keep(key, std::make_unique<detail::KeptCrc>(crc));
      }
      done = in_head;
    }
  }
  return Crc32Over(data, crc, offset + done, count - done);
}

struct InflateOutcome {
  enum class Status {
    kEnded,      // the stream's last block was reached
    kDataEnded,  // sound so far, but the limit came before the stream's end
    kBroken,     // not a deflate stream, or it gives more than max_output bytes
    kTooDense,   // sound so far, but it gives more than kMostInflateRatio bytes a byte
  };
  Status status = Status::kBroken;
  std::uint64_t consumed = 0;  // compressed bytes, up to the end of the stream when kEnded
  std::uint64_t produced = 0;  // inflated bytes
  std::uint32_t crc = 0;       // CRC-32 of the inflated bytes
};

namespace detail {

// What an inflation that began in a remembered head came to, where the head settled it.
struct KeptOutcome final : HeadMemo::Entry {
  explicit KeptOutcome(const InflateOutcome& value) : outcome(value) {}
  InflateOutcome outcome;
};

// An inflation's state where it had taken every byte of the head, to go on from with each rest.
struct KeptInflation final : HeadMemo::Entry {
  ~KeptInflation() override {
    if (live) inflateEnd(&stream);
  }
  z_stream stream{};
  bool live = false;
  InflateOutcome outcome;
  std::uint64_t read = 0;
};

}  // namespace detail

// Inflates the raw deflate stream (no zlib or gzip wrapper) that begins at offset, reading no
// further than offset + limit (nor past the data's end); stops as broken once it would give more
// than max_output bytes, and as too dense once it gives more than kMostInflateRatio bytes for each
// byte it has taken. In a remembered head (head_memo.h) an inflation that the head's bytes settle
// is worked out once, and one that runs on past the head goes on from the head's end.
inline InflateOutcome InflateRawAt(const ReaderInput& input, std::uint64_t offset,
                                   std::uint64_t limit, std::uint64_t max_output) {
  const ByteSource& data = input.data;
  InflateOutcome outcome;
  if (offset > data.size()) return outcome;
  const std::uint64_t asked_limit = limit;
  limit = std::min(limit, data.size() - offset);

  // Where the head ends, counted from offset; reads stop there once, where the state is kept.
  const std::optional<MemoView> memo = MemoOf(input);
  const bool in_head = memo && offset < memo->head_size;
  const std::uint64_t head_end = in_head ? memo->head_size - offset : UINT64_MAX;
  const HeadMemo::Key key{HeadMemo::kInflation, offset, asked_limit, max_output};

  z_stream stream{};
  std::uint64_t read = 0;
  bool resumed = false;
  if (in_head) {
    if (const auto* settled = memo->memo.Find<const detail::KeptOutcome>(key)) {
      return settled->outcome;
    }
    if (auto* state = memo->memo.Find<detail::KeptInflation>(key)) {
      if (inflateCopy(&stream, &state->stream) != Z_OK) return outcome;
      outcome = state->outcome;
      read = state->read;
      resumed = true;
    }
  }
  if (!resumed && inflateInit2(&stream, -MAX_WBITS) != Z_OK) return outcome;
  struct Ender {
    z_stream& stream;
    ~Ender() { inflateEnd(&stream); }
  } ender{stream};

  std::string compressed;
  std::string output(kCheckChunkSize, '\0');
  std::uint64_t chunk = 512;
  bool source_failed = false;
  int result = Z_OK;
  while (true) {
    if (stream.avail_in == 0) {
      if (read == head_end && !resumed && read < asked_limit) {
        auto state = std::make_unique<detail::KeptInflation>();
        if (inflateCopy(&state->stream, &stream) == Z_OK) {
          state->live = true;
          state->outcome = outcome;
          state->read = read;
          memo->memo.Keep(key, std::move(state));
        }
      }
      if (read >= limit) {
        outcome.status = InflateOutcome::Status::kDataEnded;
        break;
      }
      // Chunks that grow from small ones: a stream often ends within a few hundred bytes, and
      // an archive of many small entries would otherwise be read 64 KiB an entry.
      std::uint64_t want = std::min<std::uint64_t>(chunk, limit - read);
      chunk = std::min<std::uint64_t>(2 * chunk, kCheckChunkSize);
      if (read < head_end) want = std::min(want, head_end - read);
      compressed = BytesUpTo(data, offset + read, static_cast<std::size_t>(want));
      if (compressed.size() != want) {  // a failing source: leave it broken
        source_failed = true;
        break;
      }
      read += want;
      stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
      stream.avail_in = static_cast<uInt>(compressed.size());
    }
    // No more output than the bytes taken so far allow, and one byte to tell that it is more.
    const std::uint64_t allowed = kMostInflateRatio * (read - stream.avail_in + kInflateSlack);
    const std::uint64_t room =
        std::min<std::uint64_t>(output.size(), allowed - outcome.produced + 1);
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(room);
    result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t got = static_cast<std::size_t>(room - stream.avail_out);
    outcome.produced += got;
    if (outcome.produced > max_output) break;
    if (outcome.produced > kMostInflateRatio * (read - stream.avail_in + kInflateSlack)) {
      outcome.status = InflateOutcome::Status::kTooDense;
      break;
    }
    outcome.crc = Crc32Update(outcome.crc, std::string_view(output.data(), got));
    if (result == Z_STREAM_END) {
      outcome.status = InflateOutcome::Status::kEnded;
      break;
    }
    // Z_BUF_ERROR only says that no progress was possible: more input is wanted.
    if (result != Z_OK && result != Z_BUF_ERROR) break;
    if (result == Z_BUF_ERROR && stream.avail_in != 0 && stream.avail_out != 0) break;
  }
  outcome.consumed = read - stream.avail_in;
  // What the head's bytes alone settled holds for every rest.
  const bool settled = outcome.status != InflateOutcome::Status::kDataEnded || read == asked_limit;
  if (in_head && !resumed && !source_failed && settled && read <= head_end) {
    memo->memo.Keep(key, std::make_unique<detail::KeptOutcome>(outcome));
  }
  return outcome;
}

}  // namespace tumbo::file_ends
