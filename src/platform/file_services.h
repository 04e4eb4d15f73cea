// The file and listing services that the program calls. Everything the program does with files
// goes through this interface: posix_file_services.cpp implements it for this system, and tests
// use fakes of it (an in-memory file system and a fault-injecting wrapper, under tests/).
//
// Open files are objects: OpenForReading and OpenForWriting hand out a ReadableFile or a
// WritableFile that the caller owns and that closes itself when it is destroyed, so every way out
// of a run closes every file and keeps what was written.
//
// One way to fail (error.h): an operation that can fail returns a Result<T> or a Status, whose
// Error names the operation, the path and the system's reason; nothing here throws. A bool or an
// optional in a contract below is an answer, never a failure: "no", "nothing there".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_id.h"

namespace tumbo {

// What a path names, once symbolic links are followed.
enum class FileKind {
  kRegular,
  kFolder,
  kOther,  // a named pipe, a socket or a device
};

// What identifies a file, what it is, and whether it changed.
struct FileInfo {
  FileId id;  // the same file, whatever its state, has the same id
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // modification time in nanoseconds
  FileKind kind = FileKind::kRegular;

  friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

// Held while a settings file is read, changed and written back; released on destruction.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// A file open for reading, from its first byte. Closed when destroyed.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;

  // The path it was opened under, as given.
  virtual const std::string& path() const = 0;

  // Reads up to count bytes from the current position into buffer and moves on by what it read.
  // Gives fewer than count only at the end of the file. Reads are buffered inside, so small
  // counts cost no system call each. Fails "Cannot read <path>: <reason>".
  virtual Result<std::size_t> Read(char* buffer, std::size_t count) = 0;

  // Moves the read position to offset (0 = first byte). An offset past the end leaves the file at
  // its end. Fails "Cannot seek in <path>: <reason>".
  virtual Status Seek(std::uint64_t offset) = 0;

  // Reads up to count bytes at offset into buffer, leaving the read position and what Read has
  // buffered as they are. Not buffered: for a reader that jumps about a file (a format's
  // structure) and asks for what it needs. Gives fewer than count only at the end of the file.
  // Fails "Cannot read <path>: <reason>".
  virtual Result<std::size_t> ReadAt(std::uint64_t offset, char* buffer, std::size_t count) = 0;

  // Identity, size and modification time of the open file. Fails "Cannot read the status of
  // <path>: <reason>".
  virtual Result<FileInfo> Info() = 0;
};

// A file open for writing from its first byte. Destroying it flushes what is buffered and closes
// it (what cannot be written then is lost silently): call Close() on the normal path, so that a
// failed flush is reported.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  // The path it was opened under, as given.
  virtual const std::string& path() const = 0;

  // Writes the bytes at the current position and moves on behind them. Buffered inside; the
  // bytes reach the file at the latest when the file is closed. Fails "Cannot write <path>:
  // <reason>" (bytes before the failed write may be in the file).
  virtual Status Write(std::string_view bytes) = 0;

  // Copies up to max_bytes from the read position of `from` onto the write position (the
  // kernel's file-to-file copy where both files allow it); both positions move on. Returns the
  // number of bytes copied, fewer than max_bytes only when `from` reached its end. Fails with the
  // error of the read of `from` or of the write that failed (what was copied before stays).
  virtual Result<std::uint64_t> CopyFrom(ReadableFile& from, std::uint64_t max_bytes) = 0;

  // Flushes and closes the file; fails with the flush's error, after the file has been closed.
  // Further calls do nothing.
  virtual Status Close() = 0;
};

class FileServices {
 public:
  virtual ~FileServices() = default;

  // ---- Listing of normal files

  // The names (without folder) of the normal files that match pattern: a path whose last part may
  // hold '*' and '?' (see WildcardMatch; letter case does not count). Only regular files are
  // listed: never folders, devices, sockets, or hidden files (on POSIX, names beginning with '.').
  // Names come sorted by their bytes. A folder part that does not exist, or a last part that
  // names nothing, gives an empty list; a folder that exists but cannot be listed fails ("Cannot
  // list /lost/: Permission denied").
  virtual Result<std::vector<std::string>> ListNormalFiles(const std::string& pattern) = 0;

  // Whether path names an existing folder (following symbolic links). Never fails: where it
  // cannot be told, the answer is no.
  virtual bool IsFolder(const std::string& path) = 0;

  // ---- Open files

  // No call below ever waits on a named pipe, a socket or a device: such a file is refused (as
  // what it is not: "Cannot open /d/F0.JPG for writing: not a regular file") without being
  // opened for longer than it takes to see what it is.

  // Opens an existing regular file for reading from its first byte (a symbolic link counts as
  // what it points to). A folder is refused ("Is a directory"), and so is anything else that is
  // not a regular file ("not a regular file"); a file that does not exist fails too ("Cannot
  // open <path> for reading: No such file or directory").
  virtual Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path) = 0;

  // Opens a file for writing from its first byte: created when missing, replaced whole (cut to
  // nothing) when it exists. Only a regular file is ever written: a symbolic link at path is
  // never followed but removed, and the new file takes its place; a folder is refused ("Is a
  // directory"), and a named pipe, socket or device at path is refused ("not a regular file").
  virtual Result<std::unique_ptr<WritableFile>> OpenForWriting(const std::string& path) = 0;

  // Identity, kind, size and modification time of a path (following symbolic links). Nothing (an
  // empty optional, not a failure) when nothing lies there: it does not exist, or is a link that
  // leads nowhere or into a loop. Fails where the path cannot be looked at ("Cannot read the
  // status of <path>: File name too long").
  virtual Result<std::optional<FileInfo>> InfoOfPath(const std::string& path) = 0;

  // Whether anything lies at path itself: a file, a folder, another entry, or a symbolic link,
  // which counts as itself, also where it leads nowhere or into a loop. A path whose folder does
  // not exist names nothing. Never fails: where it cannot be told, the name counts as taken.
  virtual bool NameIsTaken(const std::string& path) = 0;

  // ---- Whole files, for the settings store

  // The whole content of a regular file (following symbolic links). Nothing (not a failure) where
  // InfoOfPath gives nothing; fails for anything else that cannot be read whole: a folder, what
  // is not a regular file, a failed open or read ("Cannot read <path>: <reason>").
  virtual Result<std::optional<std::string>> ReadWholeFile(const std::string& path) = 0;

  // Replaces a regular file's content atomically: written to a temporary file in the same
  // folder, flushed to the disk, then renamed over the old file, whose permissions it keeps. On
  // any failure the old file is left exactly as it was (and no temporary file stays behind) and
  // the error says why ("Cannot write <path>: <reason>"). A read-only file (one without write
  // permission, as a write in place would need) is not replaced: "Permission denied". A symbolic
  // link at path is followed, so the file it points to is replaced and the link stays; a link that
  // leads nowhere ("a symbolic link that leads nowhere") or into a loop is refused and left as it
  // is, and so is a path that names anything but a regular file ("Is a directory", "not a regular
  // file").
  virtual Status ReplaceFile(const std::string& path, std::string_view content) = 0;

  // Takes an exclusive advisory lock that guards a read-modify-write of the file at path against
  // other processes doing the same; blocks until it is free (never on the file itself, which is
  // not opened), or until a close request arrives. Fails where no lock can be taken, or the wait
  // was ended ("Cannot lock <path> for an update: <reason>"); the caller decides whether to go on
  // unguarded.
  virtual Result<std::unique_ptr<FileLock>> LockForUpdate(const std::string& path) = 0;

  // Whether new files can be created in the folder. Never fails: where it cannot be told, the
  // answer is no.
  virtual bool CanWriteInFolder(const std::string& folder) = 0;

  // Makes a folder and any missing parents (a folder that exists already is success). Fails
  // "Cannot create the folder /ro/new: Permission denied".
  virtual Status CreateFolders(const std::string& folder) = 0;
};

}  // namespace tumbo
