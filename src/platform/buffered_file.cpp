/*
 * Buffers reads and writes of a file in kFileBufferSize blocks over the ReadRaw, SeekRaw,
 * ReadRawAt, WriteRaw and CloseRaw calls. The reader keeps the bytes it holds between begin_ and
 * end_, with offset_ the file position just past end_, so Seek can stay inside the buffer. The
 * writer gathers bytes until a write would overflow, flushing first so bytes reach the file in the
 * order given. Close must come last: any later Write or CopyFrom throws.
 */
#include "platform/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tumbo {

// ---- BufferedReader

Result<std::size_t> BufferedReader::Read(char* buffer, std::size_t count) {
  // Loops until count bytes are given or the file ends, so a short result means end of file, not a
  // short raw read.
  std::size_t done = 0;
  while (done < count) {
    if (begin_ == end_) {
      if (count - done >= kFileBufferSize) {
        // A large request goes straight into the caller's buffer.
        const Result<std::size_t> got = ReadRaw(buffer + done, count - done);
        if (!got) return got.error();
        if (*got == 0) break;
        offset_ += *got;
        done += *got;
        continue;
      }
      const Result<bool> refilled = Refill();
      if (!refilled) return refilled.error();
      if (!*refilled) break;
    }
    const std::size_t take = std::min(count - done, end_ - begin_);
    std::memcpy(buffer + done, buffer_.get() + begin_, take);
    begin_ += take;
    done += take;
  }
  return done;
}

Status BufferedReader::Seek(std::uint64_t offset) {
  const std::uint64_t buffered_from = offset_ - end_;
  // Seeking to offset_ itself counts as in the buffer, leaving it drained so the next Read refills
  // from there.
  if (offset >= buffered_from && offset <= offset_ && end_ > 0) {
    begin_ = static_cast<std::size_t>(offset - buffered_from);  // still in the buffer
    return {};
  }
  const Result<FileInfo> info = Info();
  if (!info) return info.error();
  // An offset past the end is clamped to the size, so later reads give zero bytes rather than
  // failing.
  offset = std::min(offset, info->size);
  if (Status moved = SeekRaw(offset); !moved) return moved;
  begin_ = end_ = 0;
  offset_ = offset;
  return {};
}

Result<std::size_t> BufferedReader::ReadAt(std::uint64_t offset, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // Reads at an absolute position and leaves begin_, end_ and offset_ as they are.
    const Result<std::size_t> got = ReadRawAt(offset + done, buffer + done, count - done);
    if (!got) return got.error();
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

// The view points into buffer_, whose bytes the next Refill overwrites.
std::string_view BufferedReader::TakeBuffered(std::uint64_t max_bytes) {
  const std::size_t take =
      static_cast<std::size_t>(std::min<std::uint64_t>(end_ - begin_, max_bytes));
  const std::string_view bytes(buffer_.get() + begin_, take);
  begin_ += take;
  return bytes;
}

Result<std::string_view> BufferedReader::NextChunk(std::uint64_t max_bytes) {
  if (begin_ == end_) {
    const Result<bool> refilled = Refill();
    if (!refilled) return refilled.error();
    // An empty view marks the end of the file.
    if (!*refilled) return std::string_view();
  }
  return TakeBuffered(max_bytes);
}

Result<bool> BufferedReader::Refill() {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kFileBufferSize);
  // Emptied before the read, so a failed read leaves no stale bytes to give.
  begin_ = end_ = 0;
  const Result<std::size_t> got = ReadRaw(buffer_.get(), kFileBufferSize);
  if (!got) return got.error();
  end_ = *got;
  offset_ += end_;
  return end_ > 0;
}

// ---- BufferedWriter

Status BufferedWriter::Write(std::string_view bytes) {
  CheckOpen();
  // Example: with 60 bytes buffered of a 100-byte buffer, a 50-byte write flushes the 60 first,
  // then is buffered alone.
  if (bytes.size() > kFileBufferSize - end_) {
    if (Status flushed = Flush(); !flushed) return flushed;
  }
  // Anything a whole buffer or larger goes out directly, after the flush above keeps the order.
  if (bytes.size() >= kFileBufferSize) return WriteRaw(bytes.data(), bytes.size());
  std::memcpy(Buffer() + end_, bytes.data(), bytes.size());
  end_ += bytes.size();
  return {};
}

Result<std::uint64_t> BufferedWriter::CopyFrom(ReadableFile& from, std::uint64_t max_bytes) {
  CheckOpen();
  // Flushed first so the copied bytes follow those already written; the buffer then serves as
  // scratch space.
  if (Status flushed = Flush(); !flushed) return flushed.error();
  std::uint64_t copied = 0;
  while (copied < max_bytes) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes - copied, kFileBufferSize));
    const Result<std::size_t> got = from.Read(Buffer(), wanted);
    if (!got) return got.error();
    if (Status written = WriteRaw(buffer_.get(), *got); !written) return written.error();
    copied += *got;
    // A short read from the source is taken as its end.
    if (*got < wanted) break;
  }
  return copied;
}

Status BufferedWriter::Close() {
  if (!open_) return {};
  Status flushed = Flush();
  const std::string close_problem = CloseRaw();
  // Marked closed even when the flush or close failed, so a second Close returns success.
  open_ = false;
  buffer_.reset();
  // A network file system may report a failed write only when the file is closed.
  if (flushed && !close_problem.empty()) return Error("write %s", path_, close_problem);
  return flushed;
}

void BufferedWriter::CloseQuietly() noexcept {
  // Nobody is left to tell: see the declaration.
  [[maybe_unused]] const Status ignored = Close();
}

void BufferedWriter::CheckOpen() const {
  if (!open_) throw std::logic_error(path_ + " is written after it was closed");
}

Status BufferedWriter::Flush() {
  if (end_ == 0) return {};
  const std::size_t pending = end_;
  end_ = 0;  // after a failure the bytes are given up: the error is reported once
  return WriteRaw(buffer_.get(), pending);
}

char* BufferedWriter::Buffer() {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kFileBufferSize);
  return buffer_.get();
}

}  // namespace tumbo
