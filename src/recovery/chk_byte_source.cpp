/*
 * Presents the bytes of a CHK file from `begin_` on to the format readers, serving small reads
 * from one reused window and passing large ones straight to the file. Any failed or short read is
 * kept in `failure_`, and every read after it returns 0.
 */
#include "recovery/chk_byte_source.h"

#include <algorithm>
#include <cstring>

namespace tumbo {

Error BecameShorter(const std::string& path) {
  return Error("read %s", path, "it became shorter while it was read");
}

// When `end` is not past `begin`, `size_` is 0 and every read returns nothing.
ChkByteSource::ChkByteSource(ReadableFile& chk, std::uint64_t begin, std::uint64_t end)
    : chk_(chk), begin_(begin), size_(end > begin ? end - begin : 0) {}

std::size_t ChkByteSource::ReadAt(std::uint64_t offset, char* buffer, std::size_t count) const {
  if (offset >= size_ || count == 0 || failure_) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  if (count >= kWindow) return ReadFile(offset, buffer, count);
  const bool inside = offset >= window_offset_ && offset + count <= window_offset_ + window_bytes_;
  // A refill starts the window at `offset` itself, so reads that step forward are served until
  // they pass its 32 KiB.
  if (!inside) {
    if (!window_) window_ = std::make_unique_for_overwrite<char[]>(kWindow);
    window_offset_ = offset;
    window_bytes_ =
        ReadFile(offset, window_.get(),
                 static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - offset)));
  }
  // After a failed refill, `window_bytes_` is 0 and `window_offset_` equals `offset`, so `got` is
  // 0.
  const std::size_t got = static_cast<std::size_t>(
      std::min<std::uint64_t>(count, window_offset_ + window_bytes_ - offset));
  std::memcpy(buffer, window_.get() + (offset - window_offset_), got);
  return got;
}

std::size_t ChkByteSource::ReadFile(std::uint64_t offset, char* out, std::size_t count) const {
  const Result<std::size_t> got = chk_.ReadAt(begin_ + offset, out, count);
  if (!got) {
    failure_ = got.error();
    return 0;
  }
  // Every caller asks for bytes inside the size that the file had.
  if (*got < count) {
    failure_ = BecameShorter(chk_.path());
    return 0;
  }
  return *got;
}

}  // namespace tumbo
