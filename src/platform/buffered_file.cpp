#include "platform/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/platform_error.h"

namespace tumbo {

// ---- BufferedReader

std::size_t BufferedReader::Read(char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (begin_ == end_) {
      if (count - done >= kFileBufferSize) {
        // A large request goes straight into the caller's buffer.
        const std::size_t got = ReadRaw(buffer + done, count - done);
        if (got == 0) break;
        offset_ += got;
        done += got;
        continue;
      }
      if (!Refill()) break;
    }
    const std::size_t take = std::min(count - done, end_ - begin_);
    std::memcpy(buffer + done, buffer_.get() + begin_, take);
    begin_ += take;
    done += take;
  }
  return done;
}

void BufferedReader::Seek(std::uint64_t offset) {
  const std::uint64_t buffered_from = offset_ - end_;
  if (offset >= buffered_from && offset <= offset_ && end_ > 0) {
    begin_ = static_cast<std::size_t>(offset - buffered_from);  // still in the buffer
    return;
  }
  offset = std::min(offset, Info().size);
  SeekRaw(offset);
  begin_ = end_ = 0;
  offset_ = offset;
}

std::size_t BufferedReader::ReadAt(std::uint64_t offset, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::size_t got = ReadRawAt(offset + done, buffer + done, count - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::string_view BufferedReader::TakeBuffered(std::uint64_t max_bytes) {
  const std::size_t take =
      static_cast<std::size_t>(std::min<std::uint64_t>(end_ - begin_, max_bytes));
  const std::string_view bytes(buffer_.get() + begin_, take);
  begin_ += take;
  return bytes;
}

std::string_view BufferedReader::NextChunk(std::uint64_t max_bytes) {
  if (begin_ == end_ && !Refill()) return {};
  return TakeBuffered(max_bytes);
}

bool BufferedReader::Refill() {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kFileBufferSize);
  begin_ = end_ = 0;
  end_ = ReadRaw(buffer_.get(), kFileBufferSize);
  offset_ += end_;
  return end_ > 0;
}

// ---- BufferedWriter

void BufferedWriter::Write(std::string_view bytes) {
  CheckOpen();
  if (bytes.size() > kFileBufferSize - end_) Flush();
  if (bytes.size() >= kFileBufferSize) {
    WriteRaw(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(Buffer() + end_, bytes.data(), bytes.size());
  end_ += bytes.size();
}

std::uint64_t BufferedWriter::CopyFrom(ReadableFile& from, std::uint64_t max_bytes) {
  CheckOpen();
  Flush();
  std::uint64_t copied = 0;
  while (copied < max_bytes) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes - copied, kFileBufferSize));
    const std::size_t got = from.Read(Buffer(), wanted);
    WriteRaw(buffer_.get(), got);
    copied += got;
    if (got < wanted) break;
  }
  return copied;
}

void BufferedWriter::Close() {
  if (!open_) return;
  std::optional<PlatformError> failure;
  try {
    Flush();
  } catch (const PlatformError& error) {
    failure = error;
  }
  const std::string close_problem = CloseRaw();
  open_ = false;
  buffer_.reset();
  // A network file system may report a failed write only when the file is closed.
  if (!failure && !close_problem.empty()) {
    failure = PlatformError("write %s", path_, close_problem);
  }
  if (failure) throw *failure;
}

void BufferedWriter::CloseQuietly() noexcept {
  try {
    Close();
  } catch (...) {
    // Nobody is left to tell: see the declaration.
  }
}

void BufferedWriter::CheckOpen() const {
  if (!open_) throw std::logic_error(path_ + " is written after it was closed");
}

void BufferedWriter::Flush() {
  if (end_ == 0) return;
  const std::size_t pending = end_;
  end_ = 0;  // after a failure the bytes are given up: the error is reported once
  WriteRaw(buffer_.get(), pending);
}

char* BufferedWriter::Buffer() {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kFileBufferSize);
  return buffer_.get();
}

}  // namespace tumbo
