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

#include "common/paths.h"
#include "common/wildcard.h"
#include "platform/platform_error.h"

namespace tumbo {

namespace {

[[noreturn]] void Fail(const std::string& operation, const std::string& path, int error_number) {
  throw PlatformError(operation, path, SystemReason(error_number));
}

[[noreturn]] void LogicError(int file_number, const std::string& what) {
  throw std::logic_error("file number " + std::to_string(file_number) + " " + what);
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
int WriteFully(int fd, const char* data, std::size_t count, std::uint64_t* written = nullptr) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
    if (written) *written += static_cast<std::uint64_t>(n);
  }
  return 0;
}

// Linux releases the descriptor even when close() reports EINTR, so it is never retried.
int CloseFd(int fd) { return (::close(fd) < 0 && errno != EINTR) ? errno : 0; }

FileInfo InfoFromStat(const struct stat& st) {
  return FileInfo{
      static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
      static_cast<std::uint64_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The folder that holds path, as a path of its own ("." for a bare name).
std::string FolderOf(const std::string& path) {
  std::string folder = FolderPart(path, PathStyle::kPosix);
  if (folder.empty()) return ".";
  if (folder.size() > 1) folder.pop_back();
  return folder;
}

// The file that writing to path changes: a symbolic link is followed, so that a settings file
// linked from elsewhere is updated where it lies instead of being replaced by a copy.
std::string WriteTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::string target = resolved;
      std::free(resolved);
      return target;
    }
  }
  return path;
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

}  // namespace

struct PosixFileServices::OpenFile {
  int fd = -1;
  std::string path;
  bool writing = false;
  bool regular = true;
  std::unique_ptr<char[]> buffer;  // made on first use
  // Reading: the unread bytes are buffer[begin, end). Writing: buffer[0, end) waits to be written.
  std::size_t begin = 0;
  std::size_t end = 0;
  // The file position of the descriptor; when reading, just behind the buffered bytes.
  std::uint64_t offset = 0;

  char* Buffer() {
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    return buffer.get();
  }

  // Reads the next bytes into the (empty) buffer; false at the end of the file.
  bool Refill() {
    begin = end = 0;
    const ssize_t got = ReadOnce(fd, Buffer(), kBufferSize);
    if (got < 0) Fail("read %s", path, errno);
    end = static_cast<std::size_t>(got);
    offset += end;
    return got > 0;
  }

  void WriteThrough(const char* data, std::size_t count) {
    const int error = WriteFully(fd, data, count, &offset);
    if (error != 0) Fail("write %s", path, error);
  }

  void Flush() {
    if (end == 0) return;
    const std::size_t pending = end;
    end = 0;  // after a failure the bytes are given up: the error is reported once
    WriteThrough(buffer.get(), pending);
  }

  struct stat Stat() {
    struct stat st;
    if (::fstat(fd, &st) < 0) Fail("read the status of %s", path, errno);
    return st;
  }
};

PosixFileServices::PosixFileServices() = default;

PosixFileServices::~PosixFileServices() { CloseAll(); }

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

// ---- Numbered files

PosixFileServices::OpenFile& PosixFileServices::Opened(int file_number, bool writing) {
  const auto it = open_.find(file_number);
  if (it == open_.end()) LogicError(file_number, "is not open");
  if (it->second->writing != writing) {
    LogicError(file_number, writing ? "is not open for writing" : "is not open for reading");
  }
  return *it->second;
}

void PosixFileServices::OpenNumbered(int file_number, const std::string& path, bool writing) {
  if (open_.contains(file_number)) LogicError(file_number, "is already open");
  const char* operation = writing ? "open %s for writing" : "open %s for reading";
  const int fd = writing ? OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0666)
                         : OpenRetrying(path, O_RDONLY);
  if (fd < 0) Fail(operation, path, errno);
  struct stat st;
  const int error = ::fstat(fd, &st) < 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (error != 0) {
    ::close(fd);
    Fail(operation, path, error);
  }
  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  file->path = path;
  file->writing = writing;
  file->regular = S_ISREG(st.st_mode);
  if (!writing) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  open_[file_number] = std::move(file);
}

void PosixFileServices::OpenForReading(int file_number, const std::string& path) {
  OpenNumbered(file_number, path, false);
}

void PosixFileServices::OpenForWriting(int file_number, const std::string& path) {
  OpenNumbered(file_number, path, true);
}

std::size_t PosixFileServices::Read(int file_number, char* buffer, std::size_t count) {
  OpenFile& file = Opened(file_number, false);
  std::size_t done = 0;
  while (done < count) {
    if (file.begin == file.end) {
      if (count - done >= kBufferSize) {
        // A large request goes straight into the caller's buffer.
        const ssize_t got = ReadOnce(file.fd, buffer + done, count - done);
        if (got < 0) Fail("read %s", file.path, errno);
        if (got == 0) break;
        file.offset += static_cast<std::uint64_t>(got);
        done += static_cast<std::size_t>(got);
        continue;
      }
      if (!file.Refill()) break;
    }
    const std::size_t take = std::min(count - done, file.end - file.begin);
    std::memcpy(buffer + done, file.buffer.get() + file.begin, take);
    file.begin += take;
    done += take;
  }
  return done;
}

bool PosixFileServices::AtEnd(int file_number) {
  OpenFile& file = Opened(file_number, false);
  if (file.begin < file.end) return false;
  // For a regular file the size tells, without reading ahead (a scan that reads large blocks
  // straight into its own buffer then never pays for a copy).
  if (file.regular) return file.offset >= static_cast<std::uint64_t>(file.Stat().st_size);
  return !file.Refill();
}

void PosixFileServices::Write(int file_number, std::string_view bytes) {
  OpenFile& file = Opened(file_number, true);
  if (bytes.size() > kBufferSize - file.end) file.Flush();
  if (bytes.size() >= kBufferSize) {
    file.WriteThrough(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(file.Buffer() + file.end, bytes.data(), bytes.size());
  file.end += bytes.size();
}

void PosixFileServices::Close(int file_number) {
  const auto it = open_.find(file_number);
  if (it == open_.end()) return;
  const std::unique_ptr<OpenFile> file = std::move(it->second);
  open_.erase(it);
  std::optional<PlatformError> failure;
  if (file->writing) {
    try {
      file->Flush();
    } catch (const PlatformError& error) {
      failure = error;
    }
  }
  const int close_error = CloseFd(file->fd);
  // A network file system may report a failed write only when the file is closed.
  if (file->writing && !failure && close_error != 0) {
    failure = PlatformError("write %s", file->path, SystemReason(close_error));
  }
  if (failure) throw *failure;
}

void PosixFileServices::CloseAll() {
  while (!open_.empty()) {
    try {
      Close(open_.begin()->first);
    } catch (...) {
      // On the way out there is nobody left to tell.
    }
  }
}

// ---- Support for the fast scan

FileInfo PosixFileServices::InfoOf(int file_number) {
  const auto it = open_.find(file_number);
  if (it == open_.end()) LogicError(file_number, "is not open");
  OpenFile& file = *it->second;
  if (file.writing) file.Flush();  // so that the size counts every byte written
  return InfoFromStat(file.Stat());
}

std::optional<FileInfo> PosixFileServices::InfoOfPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    Fail("read the status of %s", path, errno);
  }
  return InfoFromStat(st);
}

void PosixFileServices::Seek(int file_number, std::uint64_t offset) {
  OpenFile& file = Opened(file_number, false);
  if (file.regular) offset = std::min(offset, static_cast<std::uint64_t>(file.Stat().st_size));
  const std::uint64_t buffered_from = file.offset - file.end;
  if (offset >= buffered_from && offset <= file.offset && file.end > 0) {
    file.begin = static_cast<std::size_t>(offset - buffered_from);  // still in the buffer
    return;
  }
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    Fail("seek in %s", file.path, EINVAL);
  }
  if (::lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    Fail("seek in %s", file.path, errno);
  file.begin = file.end = 0;
  file.offset = offset;
}

std::uint64_t PosixFileServices::CopyBytes(int from, int to, std::uint64_t max_bytes) {
  OpenFile& source = Opened(from, false);
  OpenFile& target = Opened(to, true);
  target.Flush();
  std::uint64_t copied = 0;
  // What the read buffer holds already comes first; behind it the descriptor's position is right.
  if (source.begin < source.end) {
    const std::size_t buffered =
        static_cast<std::size_t>(std::min<std::uint64_t>(source.end - source.begin, max_bytes));
    target.WriteThrough(source.buffer.get() + source.begin, buffered);
    copied += buffered;
    source.begin += buffered;
  }
  bool in_kernel = source.regular;
  while (copied < max_bytes) {
    const std::uint64_t wanted = std::min<std::uint64_t>(max_bytes - copied, std::uint64_t{1} << 30);
    if (in_kernel) {
      const ssize_t n = ::copy_file_range(source.fd, nullptr, target.fd, nullptr,
                                          static_cast<std::size_t>(wanted), 0);
      if (n > 0) {
        source.offset += static_cast<std::uint64_t>(n);
        target.offset += static_cast<std::uint64_t>(n);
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
          in_kernel = false;  // not between these two files: copy through our buffer
          continue;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
          Fail("write %s", target.path, error);
        default:
          Fail("copy %s to " + target.path, source.path, error);
      }
    }
    if (!source.Refill()) break;
    // Bytes of the refilled buffer beyond what was asked for stay there for the next read.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(source.end, wanted));
    target.WriteThrough(source.buffer.get(), take);
    source.begin = take;
    copied += take;
  }
  return copied;
}

// ---- Whole files

std::optional<std::string> PosixFileServices::ReadWholeFile(const std::string& path) {
  const int fd = OpenRetrying(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> content;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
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
  const std::string target = WriteTarget(path);
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) return failed(EISDIR);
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
  const int fd = OpenRetrying(FolderOf(WriteTarget(path)), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::make_unique<NoLock>();
  while (::flock(fd, LOCK_EX) < 0) {
    if (errno != EINTR) {
      ::close(fd);
      return std::make_unique<NoLock>();
    }
  }
  return std::make_unique<FolderLock>(fd);
}

bool PosixFileServices::CanWriteInFolder(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  return IsFolder(path) && ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool PosixFileServices::MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    const std::string prefix = folder.substr(0, at);
    if (prefix.empty() || prefix.back() == '/') continue;
    if (::mkdir(prefix.c_str(), 0777) < 0 && (errno != EEXIST || !IsFolder(prefix))) return false;
  }
  return true;
}

}  // namespace tumbo
