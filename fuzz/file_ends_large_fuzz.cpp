// Fuzzes every format reader on large data made from a small input: the input describes a file of
// up to 8 MiB, mostly zeros, with stretches that repeat a short pattern (a record, an IFD, a
// block of a deflate stream), optionally with a 32-bit number in the pattern that grows by a step
// with each repetition (the offset of the next record in a chain). So the readers meet declared
// sizes of megabytes and chains of hundreds of thousands of records, which inputs of a few
// kilobytes cannot hold. On top of the checks of file_ends_fuzz:
//  - a reader reads at most kReadFactor times the data and kReadSlack bytes (run with
//    -timeout and -malloc_limit_mb to catch work and memory that are not reads).
//
// Input: byte 0 picks the size (64 KiB to 8 MiB, plus bytes 1-2), bytes 3-4 place the seam (a
// fraction of the size); then stretches, each: offset (4 bytes), length (4), pattern length P (1
// byte, 0 for 256), flags (1 byte; bit 0: a growing number), with bit 0 the number's place in the
// pattern (1 byte) and its step (4 bytes), then the P pattern bytes. Numbers are little-endian.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "file_ends/byte_reader.h"
#include "file_ends/file_end.h"
#include "file_ends/head_memo.h"

namespace {

using tumbo::ByteSource;
using tumbo::FileEnd;

constexpr std::uint64_t kReadFactor = 16;
constexpr std::uint64_t kReadSlack = 64 << 20;

struct Stretch {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string pattern;
  std::string tile;  // the pattern repeated to at least 4 KiB
  bool counter = false;
  std::size_t counter_at = 0;
  std::uint32_t step = 0;
};

std::uint32_t Number(const std::uint8_t* at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | at[i];
  return value;
}

// The large data that the stretches describe, [begin, begin + size) of it.
class SparseByteSource final : public ByteSource {
 public:
  SparseByteSource(const std::vector<Stretch>& stretches, std::uint64_t begin, std::uint64_t size)
      : stretches_(stretches), begin_(begin), size_(size) {}

  std::uint64_t size() const override { return size_; }
  std::uint64_t read() const { return read_; }

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) const override {
    if (count > 0 && offset >= size_) {
      std::fprintf(stderr, "file_ends_large: read of %zu bytes at %llu, past the data's %llu\n",
                   count, static_cast<unsigned long long>(offset),
                   static_cast<unsigned long long>(size_));
      std::abort();
    }
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    read_ += count;
    const std::uint64_t from = begin_ + offset;
    const std::uint64_t to = from + count;
    std::memset(buffer, 0, count);
    for (const Stretch& s : stretches_) {
      const std::uint64_t lo = std::max(from, s.offset);
      const std::uint64_t hi = std::min(to, s.offset + s.length);
      if (lo >= hi) continue;
      const std::size_t period = s.pattern.size();
      for (std::uint64_t at = lo; at < hi;) {
        const std::uint64_t repetition = (at - s.offset) / period;
        const std::size_t within = static_cast<std::size_t>((at - s.offset) % period);
        if (!s.counter) {
          // Whole periods of the tile at once.
          const std::size_t n =
              static_cast<std::size_t>(std::min<std::uint64_t>(s.tile.size() - within, hi - at));
          std::memcpy(buffer + (at - from), s.tile.data() + within, n);
          at += n;
          continue;
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(period - within, hi - at));
        std::memcpy(buffer + (at - from), s.pattern.data() + within, n);
        const std::uint32_t value = static_cast<std::uint32_t>(
            Number(reinterpret_cast<const std::uint8_t*>(s.pattern.data()) + s.counter_at, 4) +
            repetition * s.step);
        for (std::size_t i = 0; i < 4; ++i) {
          const std::size_t place = s.counter_at + i;
          if (place >= within && place < within + n) {
            buffer[at - from + (place - within)] = static_cast<char>(value >> (8 * i));
          }
        }
        at += n;
      }
    }
    return count;
  }

 private:
  const std::vector<Stretch>& stretches_;
  const std::uint64_t begin_;
  const std::uint64_t size_;
  mutable std::uint64_t read_ = 0;
};

constexpr const char* kTypes[] = {"JPG", "GIF", "ZIP",  "CAB", "EXE", "WRI", "BMP",
                                  "DOC", "PDF", "HTML", "WAV", "RAR", "TIF", "MP3"};

void Fail(const char* what, const char* file_type, const FileEnd& end, std::uint64_t size,
          std::uint64_t read) {
  std::fprintf(stderr,
               "file_ends_large: %s: %s (kind %d, length %llu, checked to %llu, data %llu, "
               "read %llu)\n",
               file_type, what, static_cast<int>(end.kind),
               static_cast<unsigned long long>(end.length),
               static_cast<unsigned long long>(end.checked_to),
               static_cast<unsigned long long>(size), static_cast<unsigned long long>(read));
  std::abort();
}

// Runs each reader on data, whose reads `counted` counts (the head alone or head and tail).
void CheckReaders(const tumbo::ReaderInput& input,
                  const std::vector<const SparseByteSource*>& counted) {
  const std::uint64_t size = input.data.size();
  for (const char* type : kTypes) {
    std::uint64_t before = 0;
    for (const SparseByteSource* source : counted) before += source->read();
    const FileEnd end = tumbo::FindFileEnd(type, input);
    std::uint64_t read = 0;
    for (const SparseByteSource* source : counted) read += source->read();
    read -= before;
    if (end.kind == FileEnd::Kind::kComplete && (end.length < 1 || end.length > size)) {
      Fail("an end outside the data", type, end, size, read);
    }
    if (end.kind == FileEnd::Kind::kGoesOn && end.length != 0 && end.length <= size) {
      Fail("a declared length inside the data", type, end, size, read);
    }
    if (end.checked_to > size) Fail("checked past the data", type, end, size, read);
    if (read > kReadFactor * size + kReadSlack) Fail("read too much", type, end, size, read);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint64_t total = (std::uint64_t{1} << (16 + data[0] % 8)) + Number(data + 1, 2);
  const std::uint64_t seam = total * Number(data + 3, 2) / 65536;
  std::vector<Stretch> stretches;
  for (std::size_t at = 5; at + 10 <= size;) {
    Stretch s;
    s.offset = Number(data + at, 4) % total;
    s.length = std::min<std::uint64_t>(Number(data + at + 4, 4), total - s.offset);
    const std::size_t period = data[at + 8] == 0 ? 256 : data[at + 8];
    s.counter = (data[at + 9] & 1) != 0;
    at += 10;
    if (s.counter) {
      if (at + 5 > size) break;
      s.counter_at = data[at];
      s.step = Number(data + at + 1, 4);
      at += 5;
    }
    if (at + period > size) break;
    s.pattern.assign(reinterpret_cast<const char*>(data + at), period);
    at += period;
    if (s.counter && s.counter_at + 4 > period) s.counter = false;
    while (s.tile.size() < 4096) s.tile += s.pattern;
    stretches.push_back(std::move(s));
  }

  const SparseByteSource whole(stretches, 0, total);
  CheckReaders(tumbo::ReaderInput::OnePiece(whole), {&whole});

  // Cut at the seam and joined again, the head remembered as the joining step keeps it.
  const SparseByteSource head(stretches, 0, seam);
  const SparseByteSource tail(stretches, seam, total - seam);
  const tumbo::file_ends::RememberedHead remembered(head);
  CheckReaders(tumbo::ReaderInput::HeadAlone(remembered), {&head});
  const tumbo::file_ends::JoinedByteSource joined(remembered, tail);
  CheckReaders(tumbo::ReaderInput::HeadWithRest(joined), {&head, &tail});
  return 0;
}
