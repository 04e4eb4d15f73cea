// The file and listing services that the program calls. Everything the program does with files
// goes through this interface: posix_file_services.cpp implements it for this system, and tests
// use fakes of it (an in-memory file system and a fault-injecting wrapper, under tests/).
//
// Unless a contract says otherwise, a failing operation throws PlatformError naming the
// operation, the path and the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumbo {

// What identifies a file and tells whether it changed.
struct FileInfo {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // modification time in nanoseconds

  // The same file (device and inode), whatever its state.
  bool SameFileAs(const FileInfo& other) const {
    return device == other.device && inode == other.inode;
  }
  friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

// The result of an operation whose failure the caller handles itself.
struct Outcome {
  bool ok = true;
  std::string error;  // a full sentence, as PlatformError::what() reads, when !ok

  explicit operator bool() const { return ok; }
  static Outcome Failed(std::string error) { return Outcome{false, std::move(error)}; }
};

// Held while a settings file is read, changed and written back; released on destruction.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class FileServices {
 public:
  virtual ~FileServices() = default;

  // ---- Listing of normal files

  // The names (without folder) of the normal files that match pattern: a path whose last part may
  // hold '*' and '?' (see WildcardMatch; letter case does not count). Only regular files are
  // listed: never folders, devices, sockets, or hidden files (on POSIX, names beginning with '.').
  // Names come sorted by their bytes. A folder part that does not exist, or a last part that
  // names nothing, gives an empty list; a folder that exists but cannot be listed throws.
  virtual std::vector<std::string> ListNormalFiles(const std::string& pattern) = 0;

  // Whether path names an existing folder (following symbolic links).
  virtual bool IsFolder(const std::string& path) = 0;

  // ---- Byte-stream files under small numbers (1 and 2)

  // Opens an existing file for reading from its first byte. The number must not be in use.
  virtual void OpenForReading(int file_number, const std::string& path) = 0;

  // Opens a file for writing from its first byte: created when missing, replaced whole (cut to
  // nothing) when it exists. The number must not be in use.
  virtual void OpenForWriting(int file_number, const std::string& path) = 0;

  // Reads up to count bytes from the current position into buffer and moves on by what it read.
  // Gives fewer than count only at the end of the file. Reads are buffered inside, so small
  // counts cost no system call each.
  virtual std::size_t Read(int file_number, char* buffer, std::size_t count) = 0;

  // True when no byte is left at the current position of a file open for reading.
  virtual bool AtEnd(int file_number) = 0;

  // Writes the bytes at the current position and moves on behind them. Buffered inside; the
  // bytes reach the file at the latest when the file is closed.
  virtual void Write(int file_number, std::string_view bytes) = 0;

  // Closes one file (nothing happens when the number is not open). Flushes a written file; a
  // flush that fails throws, after the file has been closed.
  virtual void Close(int file_number) = 0;

  // Closes every open file, flushing what was written; never throws (used on the way out).
  virtual void CloseAll() = 0;

  // ---- Support for the fast scan

  // Identity, size and modification time of an open file.
  virtual FileInfo InfoOf(int file_number) = 0;

  // The same of a path (following symbolic links); nothing when it does not exist.
  virtual std::optional<FileInfo> InfoOfPath(const std::string& path) = 0;

  // Moves the read position of a file open for reading to offset (0 = first byte). An offset
  // past the end leaves the file at its end.
  virtual void Seek(int file_number, std::uint64_t offset) = 0;

  // Copies up to max_bytes from the read position of `from` onto the write position of `to` (the
  // kernel's file-to-file copy where there is one); both positions move on. Returns the number of
  // bytes copied, fewer than max_bytes only when `from` reached its end.
  virtual std::uint64_t CopyBytes(int from, int to, std::uint64_t max_bytes) = 0;

  // Copies every byte from the read position of `from` to its end; returns their number.
  std::uint64_t CopyToEnd(int from, int to) {
    return CopyBytes(from, to, ~std::uint64_t{0});
  }

  // ---- Whole files, for the settings store

  // The whole content of a file; nothing when it does not exist or cannot be read.
  virtual std::optional<std::string> ReadWholeFile(const std::string& path) = 0;

  // Replaces a file's content atomically: written to a temporary file in the same folder,
  // flushed to the disk, then renamed over the old file, whose permissions it keeps. On any
  // failure the old file is left exactly as it was (and no temporary file stays behind); the
  // outcome says why. A read-only file (one without write permission, as a write in place would
  // need) is not replaced: "Permission denied". Never throws.
  virtual Outcome ReplaceFile(const std::string& path, std::string_view content) = 0;

  // Takes an exclusive advisory lock that guards a read-modify-write of the file at path against
  // other processes doing the same; blocks until it is free. Never throws: where no lock can be
  // taken, the returned lock guards nothing.
  virtual std::unique_ptr<FileLock> LockForUpdate(const std::string& path) = 0;

  // Whether new files can be created in the folder.
  virtual bool CanWriteInFolder(const std::string& folder) = 0;

  // Makes a folder and any missing parents; false when that failed. Never throws.
  virtual bool MakeFolders(const std::string& folder) = 0;
};

}  // namespace tumbo
