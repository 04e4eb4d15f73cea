// The bytes a format reader looks at: a recovered file's data from its first byte on, read at any
// offset. The readers do no I/O of their own; the caller puts a CHK file (from the matching block
// to its end), a buffer in a test, or two CHK files joined at a seam behind this interface.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tumbo {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // How many bytes there are.
  virtual std::uint64_t size() const = 0;

  // Copies up to count bytes from offset into buffer; returns how many it copied, fewer than
  // count only where the data ends (none at or past size()). A source whose reads can fail reads
  // as ended from its first failure on and keeps the error for its owner to ask about, so a
  // reader sees a failed read as data that ends there.
  virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) const = 0;
};

// Bytes in memory, for tests and for data already read.
class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes) : bytes_(bytes) {}

  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) const override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t got = std::min<std::uint64_t>(count, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, got);
    return got;
  }

 private:
  std::string_view bytes_;
};

}  // namespace tumbo
