// The buffering of open files, written once for every system: a reader and a writer that own a
// large buffer of their own and its bookkeeping, and leave to each system only a few unbuffered
// operations on its handle (read or write at the current position, move the position, close).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_services.h"

namespace tumbo {

// Size of the read buffer of each reader and of the write buffer of each writer, made on first
// use. Reads and writes of at least this many bytes go straight between the caller's bytes and
// the file.
inline constexpr std::size_t kFileBufferSize = std::size_t{1} << 20;

// An open file for reading. The unread bytes of the buffer are buffer_[begin_, end_); the
// handle's position, offset_, lies just behind them.
class BufferedReader : public ReadableFile {
 public:
  explicit BufferedReader(std::string path) : path_(std::move(path)) {}

  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  const std::string& path() const override { return path_; }
  Result<std::size_t> Read(char* buffer, std::size_t count) override;
  Status Seek(std::uint64_t offset) override;
  Result<std::size_t> ReadAt(std::uint64_t offset, char* buffer, std::size_t count) override;

  // ---- For a writer's copy that bypasses the buffer

  // Up to max_bytes of the bytes already in the buffer, taken as read; no system call.
  std::string_view TakeBuffered(std::uint64_t max_bytes);

  // The next up to max_bytes, taken as read: from the buffer, refilled when it is empty. Empty
  // only at the end of the file. Bytes of a refill beyond max_bytes stay for the next read.
  Result<std::string_view> NextChunk(std::uint64_t max_bytes);

  // The handle's position moved on by bytes that were copied past the buffer, which is empty.
  void MovedOnBy(std::uint64_t bytes) { offset_ += bytes; }

 protected:
  // One read of up to count bytes at the handle's position, which moves on by what it read; 0 at
  // the end of the file.
  virtual Result<std::size_t> ReadRaw(char* buffer, std::size_t count) = 0;

  // Moves the handle's position to offset, which is at most the file's size.
  virtual Status SeekRaw(std::uint64_t offset) = 0;

  // One read of up to count bytes at offset, after which the handle's position is where it was
  // (handle_position()); 0 at or past the end of the file.
  virtual Result<std::size_t> ReadRawAt(std::uint64_t offset, char* buffer, std::size_t count) = 0;

  // Where the handle's position is: just behind the buffered bytes.
  std::uint64_t handle_position() const { return offset_; }

 private:
  // Reads the next bytes into the (empty) buffer; false at the end of the file.
  Result<bool> Refill();

  const std::string path_;
  std::unique_ptr<char[]> buffer_;  // made on first use
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t offset_ = 0;
};

// An open file for writing. buffer_[0, end_) waits to be written.
//
// A base class cannot close the file from its own destructor, as the system's part of the
// object is gone by then: each final class calls CloseQuietly() from its destructor.
class BufferedWriter : public WritableFile {
 public:
  explicit BufferedWriter(std::string path) : path_(std::move(path)) {}

  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  const std::string& path() const override { return path_; }
  Status Write(std::string_view bytes) override;

  // Copies through this file's buffer: what the reader holds buffered first, then reads of a
  // whole buffer, which go straight from the file into it.
  Result<std::uint64_t> CopyFrom(ReadableFile& from, std::uint64_t max_bytes) override;

  Status Close() override;

 protected:
  // Writes all bytes at the handle's position. Fails with the write that failed (the bytes
  // before it are in the file).
  virtual Status WriteRaw(const char* data, std::size_t count) = 0;

  // Closes the handle, which is gone afterwards even when this fails. Returns the system's reason
  // of a failure, or empty text.
  virtual std::string CloseRaw() = 0;

  // Close() for a destructor: a failure is swallowed. The normal path calls Close() and hears of
  // a failed flush; on the way out of a failure there is nobody left to tell.
  void CloseQuietly() noexcept;

  // Throws std::logic_error once the file is closed.
  void CheckOpen() const;

  // Writes what the buffer holds.
  Status Flush();

 private:
  char* Buffer();

  const std::string path_;
  bool open_ = true;
  std::unique_ptr<char[]> buffer_;  // made on first use
  std::size_t end_ = 0;
};

}  // namespace tumbo
