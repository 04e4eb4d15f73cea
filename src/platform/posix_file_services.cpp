#include "platform/posix_file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/paths.h"
#include "common/wildcard.h"
#include "platform/platform_error.h"

namespace tumbo {

namespace {

[[noreturn]] void Fail(const std::string& operation, const std::string& path, int error_number) {
  throw PlatformError(operation, path, SystemReason(error_number));
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// One read() call, repeated only when a signal interrupted it.
ssize_t ReadOnce(int fd, char* buffer, std::size_t count) {
  ssize_t got;
  do {
    got = ::read(fd, buffer, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Writes all bytes, looping over short writes and interruptions. Returns 0, or the error number of
// the write that failed (the bytes before it are in the file).
int WriteFully(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Linux releases the descriptor even when close() reports EINTR, so it is never retried.
int CloseFd(int fd) { return (::close(fd) < 0 && errno != EINTR) ? errno : 0; }

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  return FileKind::kOther;
}

FileInfo InfoFromStat(const struct stat& st) {
  return FileInfo{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                  static_cast<std::uint64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                  KindOf(st.st_mode)};
}

// Every open starts without blocking, so that a named pipe never makes it wait for the other
// end; once the file is known to be regular, its reads and writes may block as usual.
void ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Why an open of path failed with error_number. A socket, and a pipe that nobody reads when it is
// opened for writing, cannot be opened at all (ENXIO, "No such device or address"), which says
// less than what they are.
std::string OpenFailure(const std::string& path, int error_number) {
  struct stat st;
  if (error_number == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return kNotARegularFile;
  }
  return SystemReason(error_number);
}

// Why an open file of the status st is not used, or empty text when it is a regular file.
std::string NotRegular(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {};
  return S_ISDIR(st.st_mode) ? SystemReason(EISDIR) : kNotARegularFile;
}

// The folder that holds path, as a path of its own ("." for a bare name).
std::string FolderOf(const std::string& path) {
  std::string folder = FolderPart(path, PathStyle::kPosix);
  if (folder.empty()) return ".";
  if (folder.size() > 1) folder.pop_back();
  return folder;
}

// The file that replacing path changes: a symbolic link is followed, so that a settings file
// linked from elsewhere is updated where it lies instead of being replaced by a copy. A link that
// leads nowhere, or into a loop, gives the reason it cannot be followed instead: it is left as it
// is rather than replaced by a file.
struct WriteTarget {
  std::string path;
  std::string problem;  // empty when path can be written
};

WriteTarget WriteTargetOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {path, {}};
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return {path, errno == ENOENT || errno == ENOTDIR ? kLinkLeadsNowhere : SystemReason(errno)};
  }
  std::string target = resolved;
  std::free(resolved);
  return {target, {}};
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Held on the folder of a settings file: see LockForUpdate.
class FolderLock : public FileLock {
 public:
  explicit FolderLock(int fd) : fd_(fd) {}
  ~FolderLock() override { ::close(fd_); }  // closing the last descriptor releases the lock

 private:
  int fd_;
};

class NoLock : public FileLock {};

// An open file for reading. The unread bytes of the buffer are buffer_[begin_, end_); the
// descriptor's position, offset_, lies just behind them.
class PosixReader final : public ReadableFile {
 public:
  PosixReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixReader() override { ::close(fd_); }

  PosixReader(const PosixReader&) = delete;
  PosixReader& operator=(const PosixReader&) = delete;

  const std::string& path() const override { return path_; }

  std::size_t Read(char* buffer, std::size_t count) override {
    std::size_t done = 0;
    while (done < count) {
      if (begin_ == end_) {
        if (count - done >= PosixFileServices::kBufferSize) {
          // A large request goes straight into the caller's buffer.
          const ssize_t got = ReadOnce(fd_, buffer + done, count - done);
          if (got < 0) Fail("read %s", path_, errno);
          if (got == 0) break;
          offset_ += static_cast<std::uint64_t>(got);
          done += static_cast<std::size_t>(got);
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

  void Seek(std::uint64_t offset) override {
    offset = std::min(offset, static_cast<std::uint64_t>(Stat().st_size));
    const std::uint64_t buffered_from = offset_ - end_;
    if (offset >= buffered_from && offset <= offset_ && end_ > 0) {
      begin_ = static_cast<std::size_t>(offset - buffered_from);  // still in the buffer
      return;
    }
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      Fail("seek in %s", path_, EINVAL);
    }
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) Fail("seek in %s", path_, errno);
    begin_ = end_ = 0;
    offset_ = offset;
  }

  FileInfo Info() override { return InfoFromStat(Stat()); }

  // ---- For PosixWriter::CopyFrom

  int fd() const { return fd_; }

  // Up to max_bytes of the bytes already in the buffer, taken as read; no system call.
  std::string_view TakeBuffered(std::uint64_t max_bytes) {
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(end_ - begin_, max_bytes));
    const std::string_view bytes(buffer_.get() + begin_, take);
    begin_ += take;
    return bytes;
  }

  // The next up to max_bytes, taken as read: from the buffer, refilled when it is empty. Empty
  // only at the end of the file. Bytes of a refill beyond max_bytes stay for the next read.
  std::string_view NextChunk(std::uint64_t max_bytes) {
    if (begin_ == end_ && !Refill()) return {};
    return TakeBuffered(max_bytes);
  }

  // The descriptor's position moved on by bytes that the kernel copied; the buffer is empty.
  void MovedOnBy(std::uint64_t bytes) { offset_ += bytes; }

 private:
  // Reads the next bytes into the (empty) buffer; false at the end of the file.
  bool Refill() {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(PosixFileServices::kBufferSize);
    begin_ = end_ = 0;
    const ssize_t got = ReadOnce(fd_, buffer_.get(), PosixFileServices::kBufferSize);
    if (got < 0) Fail("read %s", path_, errno);
    end_ = static_cast<std::size_t>(got);
    offset_ += end_;
    return got > 0;
  }

  struct stat Stat() const {
    struct stat st;
    if (::fstat(fd_, &st) < 0) Fail("read the status of %s", path_, errno);
    return st;
  }

  const int fd_;
  const std::string path_;
  std::unique_ptr<char[]> buffer_;  // made on first use
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t offset_ = 0;
};

// An open file for writing. buffer_[0, end_) waits to be written.
class PosixWriter final : public WritableFile {
 public:
  PosixWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixWriter() override {
    try {
      Close();
    } catch (...) {
      // The normal path calls Close() and hears of a failed flush; on the way out of a failure
      // there is nobody left to tell.
    }
  }

  PosixWriter(const PosixWriter&) = delete;
  PosixWriter& operator=(const PosixWriter&) = delete;

  const std::string& path() const override { return path_; }

  void Write(std::string_view bytes) override {
    CheckOpen();
    if (bytes.size() > PosixFileServices::kBufferSize - end_) Flush();
    if (bytes.size() >= PosixFileServices::kBufferSize) {
      WriteThrough(bytes.data(), bytes.size());
      return;
    }
    std::memcpy(Buffer() + end_, bytes.data(), bytes.size());
    end_ += bytes.size();
  }

  std::uint64_t CopyFrom(ReadableFile& from, std::uint64_t max_bytes) override {
    CheckOpen();
    Flush();
    auto* const source = dynamic_cast<PosixReader*>(&from);
    if (source == nullptr) return CopyThroughBuffer(from, max_bytes);

    // What the read buffer holds already comes first; behind it the descriptor's position is
    // right.
    const std::string_view buffered = source->TakeBuffered(max_bytes);
    WriteThrough(buffered.data(), buffered.size());
    std::uint64_t copied = buffered.size();
    bool in_kernel = true;
    while (copied < max_bytes) {
      const std::uint64_t wanted = std::min<std::uint64_t>(max_bytes - copied, kCopyStepLimit);
      if (in_kernel) {
        const ssize_t n = ::copy_file_range(source->fd(), nullptr, fd_, nullptr,
                                            static_cast<std::size_t>(wanted), 0);
        if (n > 0) {
          source->MovedOnBy(static_cast<std::uint64_t>(n));
          copied += static_cast<std::uint64_t>(n);
          continue;
        }
        if (n == 0) break;
        const int error = errno;
        switch (error) {
          case EINTR:
            continue;
          case EXDEV:
          case ENOSYS:
          case EINVAL:
          case EOPNOTSUPP:
          case EBADF:
          case ETXTBSY:
          case EPERM:
            in_kernel = false;  // not between these two files: copy through the read buffer
            continue;
          case ENOSPC:
          case EDQUOT:
          case EFBIG:
            Fail("write %s", path_, error);
          default:
            Fail("copy %s to " + path_, source->path(), error);
        }
      }
      const std::string_view chunk = source->NextChunk(wanted);
      if (chunk.empty()) break;
      WriteThrough(chunk.data(), chunk.size());
      copied += chunk.size();
    }
    return copied;
  }

  void Close() override {
    if (fd_ < 0) return;
    std::optional<PlatformError> failure;
    try {
      Flush();
    } catch (const PlatformError& error) {
      failure = error;
    }
    const int close_error = CloseFd(fd_);
    fd_ = -1;
    buffer_.reset();
    // A network file system may report a failed write only when the file is closed.
    if (!failure && close_error != 0) {
      failure = PlatformError("write %s", path_, SystemReason(close_error));
    }
    if (failure) throw *failure;
  }

 private:
  // The most one system call of the kernel's copy is asked for.
  static constexpr std::uint64_t kCopyStepLimit = std::uint64_t{1} << 30;

  void CheckOpen() const {
    if (fd_ < 0) throw std::logic_error(path_ + " is written after it was closed");
  }

  char* Buffer() {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(PosixFileServices::kBufferSize);
    return buffer_.get();
  }

  void WriteThrough(const char* data, std::size_t count) {
    const int error = WriteFully(fd_, data, count);
    if (error != 0) Fail("write %s", path_, error);
  }

  void Flush() {
    if (end_ == 0) return;
    const std::size_t pending = end_;
    end_ = 0;  // after a failure the bytes are given up: the error is reported once
    WriteThrough(buffer_.get(), pending);
  }

  // A copy from a reader of another kind: read into this file's (empty) buffer, then written.
  std::uint64_t CopyThroughBuffer(ReadableFile& from, std::uint64_t max_bytes) {
    std::uint64_t copied = 0;
    while (copied < max_bytes) {
      const std::size_t wanted = static_cast<std::size_t>(
          std::min<std::uint64_t>(max_bytes - copied, PosixFileServices::kBufferSize));
      const std::size_t got = from.Read(Buffer(), wanted);
      WriteThrough(buffer_.get(), got);
      copied += got;
      if (got < wanted) break;
    }
    return copied;
  }

  int fd_;
  const std::string path_;
  std::unique_ptr<char[]> buffer_;  // made on first use
  std::size_t end_ = 0;
};

// Keeps an open descriptor of path when it is a regular file (blocking from now on); otherwise
// closes it and throws why it is not used.
void KeepOnlyRegular(int fd, const char* operation, const std::string& path) {
  struct stat st;
  const std::string problem = ::fstat(fd, &st) < 0 ? SystemReason(errno) : NotRegular(st);
  if (problem.empty()) {
    ClearNonBlocking(fd);
    return;
  }
  ::close(fd);
  throw PlatformError(operation, path, problem);
}

int OpenRegularForReading(const std::string& path) {
  const char* operation = "open %s for reading";
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) throw PlatformError(operation, path, OpenFailure(path, errno));
  KeepOnlyRegular(fd, operation, path);
  return fd;
}

// Opens the regular file at path for writing, cut to nothing. A symbolic link at path is removed
// first, never followed: a recovered file must not land wherever a link in the destination
// points. Another program may put a new link there meanwhile, so removal and open take a few
// rounds before they give up.
int OpenRegularForWriting(const std::string& path) {
  const char* operation = "open %s for writing";
  for (int round = 0; round < 8; ++round) {
    const int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd >= 0) {
      KeepOnlyRegular(fd, operation, path);
      // Cut only now that it is known to be a regular file.
      if (::ftruncate(fd, 0) < 0) {
        const int error = errno;
        ::close(fd);
        Fail(operation, path, error);
      }
      return fd;
    }
    const int error = errno;
    struct stat st;
    if (error != ELOOP || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      throw PlatformError(operation, path, OpenFailure(path, error));
    }
    if (::unlink(path.c_str()) < 0 && errno != ENOENT) {
      Fail("replace the symbolic link %s", path, errno);
    }
  }
  Fail("replace the symbolic link %s", path, EEXIST);
}

}  // namespace

// ---- Listing

std::vector<std::string> PosixFileServices::ListNormalFiles(const std::string& pattern) {
  const std::string folder_part = FolderPart(pattern, PathStyle::kPosix);
  const std::string name_pattern = FileNamePart(pattern, PathStyle::kPosix);
  const std::string folder = folder_part.empty() ? "." : folder_part;

  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    Fail("list %s", folder, errno);
  }
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      const int error = errno;
      ::closedir(dir);
      if (error != 0) Fail("list %s", folder, error);
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' || !WildcardMatch(name_pattern, name)) continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      // A link counts as what it points to; one that points nowhere, or an entry gone since,
      // is not a normal file.
      struct stat st;
      regular = ::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool PosixFileServices::IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- Open files

std::unique_ptr<ReadableFile> PosixFileServices::OpenForReading(const std::string& path) {
  const int fd = OpenRegularForReading(path);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<PosixReader>(fd, path);
}

std::unique_ptr<WritableFile> PosixFileServices::OpenForWriting(const std::string& path) {
  return std::make_unique<PosixWriter>(OpenRegularForWriting(path), path);
}

std::optional<FileInfo> PosixFileServices::InfoOfPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    Fail("read the status of %s", path, errno);
  }
  return InfoFromStat(st);
}

// ---- Whole files

std::optional<std::string> PosixFileServices::ReadWholeFile(const std::string& path) {
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> content;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ClearNonBlocking(fd);
    content.emplace();
    content->reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    while (true) {
      const ssize_t got = ReadOnce(fd, chunk, sizeof chunk);
      if (got < 0) {
        content.reset();
        break;
      }
      if (got == 0) break;
      content->append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return content;
}

Outcome PosixFileServices::ReplaceFile(const std::string& path, std::string_view content) {
  auto failed = [&path](int error_number) {
    return Outcome::Failed(PlatformError("write", path, SystemReason(error_number)).what());
  };
  const WriteTarget write_target = WriteTargetOf(path);
  if (!write_target.problem.empty()) {
    return Outcome::Failed(PlatformError("write", path, write_target.problem).what());
  }
  const std::string& target = write_target.path;
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (const std::string problem = NotRegular(old); !problem.empty()) {
      return Outcome::Failed(PlatformError("write", path, problem).what());
    }
    // A read-only file stays as it is, as a write in place would have to; a file without any
    // write permission counts as read-only even for the superuser.
    if ((old.st_mode & 0222) == 0) return failed(EACCES);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) < 0) return failed(errno);
    mode = old.st_mode & 07777;
  }

  // The temporary name is hidden, so that a crash that leaves it behind never shows it in a
  // listing of normal files.
  const std::string folder = FolderPart(target, PathStyle::kPosix);
  std::string temporary = folder + "." + FileNamePart(target, PathStyle::kPosix) + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failed(errno);

  int error = WriteFully(fd, content.data(), content.size());
  if (error == 0 && exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    // Keep the owner when the superuser rewrites a user's file; elsewhere this cannot succeed
    // and need not.
    [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
  }
  if (error == 0 && ::fchmod(fd, mode) < 0) error = errno;
  if (error == 0 && ::fsync(fd) < 0) error = errno;
  const int close_error = CloseFd(fd);
  if (error == 0) error = close_error;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) < 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failed(error);
  }
  // Make the rename itself durable. The new content is in place already, so a failure here is
  // not a failure of the replacement.
  const int folder_fd = OpenRetrying(FolderOf(target), O_RDONLY | O_DIRECTORY);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return Outcome{};
}

std::unique_ptr<FileLock> PosixFileServices::LockForUpdate(const std::string& path) {
  // The lock is taken on the folder that holds the file, not on the file: ReplaceFile renames a
  // new file over the old one, so a lock on the old file would guard a file that is no longer
  // there, and a separate lock file would be litter beside the settings. Writers of other files
  // in the same folder wait for each other too, which costs nothing here.
  const int fd = OpenRetrying(FolderOf(WriteTargetOf(path).path), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::make_unique<NoLock>();
  // Not retried after a signal: the only signals that interrupt a wait here are close requests,
  // and a close request ends every wait at once, even one for a lock that is never released.
  if (::flock(fd, LOCK_EX) < 0) {
    ::close(fd);
    return std::make_unique<NoLock>();
  }
  return std::make_unique<FolderLock>(fd);
}

bool PosixFileServices::CanWriteInFolder(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  return IsFolder(path) && ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool PosixFileServices::MakeFolders(const std::string& folder) { return CreateFolders(folder).ok; }

Outcome PosixFileServices::CreateFolders(const std::string& folder) {
  auto failed = [&folder](int error_number) {
    return Outcome::Failed(
        PlatformError("create the folder %s", folder, SystemReason(error_number)).what());
  };
  if (folder.empty()) return failed(ENOENT);
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    const std::string prefix = folder.substr(0, at);
    if (prefix.empty() || prefix.back() == '/') continue;
    if (::mkdir(prefix.c_str(), 0777) < 0) {
      const int error = errno;
      if (error != EEXIST || !IsFolder(prefix)) return failed(error);
    }
  }
  return Outcome{};
}

}  // namespace tumbo
