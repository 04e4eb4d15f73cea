// The bytes of a CHK file as a format reader sees them (file_ends/byte_source.h): the part of an
// open CHK file from a given offset to its end, read at any offset through the file's positional
// reads, which leave its read position and its read buffer alone.
//
// The format readers see no failures: a read of the file that fails reads as the end of the data,
// and the source keeps the error (failure()) for the one who made it, who tells a failed read of
// the run's own CHK file from one of a candidate rest by which source holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "file_ends/byte_source.h"
#include "platform/file_services.h"

namespace tumbo {

// A CHK file that another program made shorter while the run read it is a failed read: "Cannot
// read <path>: it became shorter while it was read".
Error BecameShorter(const std::string& path);

class ChkByteSource final : public ByteSource {
 public:
  // The bytes of chk from offset begin to offset end (its size when the reading starts).
  ChkByteSource(ReadableFile& chk, std::uint64_t begin, std::uint64_t end);

  std::uint64_t size() const override { return size_; }

  // Small reads are served from one buffer of kWindow bytes that is refilled where a read falls
  // outside it, so a reader stepping through headers makes few reads of the file; a large read
  // goes straight to the caller's buffer. A read that fails, or finds the file shorter than `end`
  // (BecameShorter), gives no bytes, and neither does any read after it: failure() says why.
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) const override;

  // The first read of the file that failed, or nothing.
  const std::optional<Error>& failure() const { return failure_; }

  static constexpr std::size_t kWindow = 32 * 1024;

 private:
  // Reads count bytes of the file at begin_ + offset into out; 0 after a failure, which it keeps.
  std::size_t ReadFile(std::uint64_t offset, char* out, std::size_t count) const;

  ReadableFile& chk_;
  const std::uint64_t begin_;
  const std::uint64_t size_;
  mutable std::unique_ptr<char[]> window_;  // made on the first small read, not filled
  mutable std::uint64_t window_offset_ = 0;  // of window_'s first byte, from begin_
  mutable std::size_t window_bytes_ = 0;     // how many of window_'s bytes hold data
  mutable std::optional<Error> failure_;
};

}  // namespace tumbo
