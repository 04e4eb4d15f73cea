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
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "common/paths.h"
#include "common/wildcard.h"
#include "platform/buffered_file.h"
#include "platform/error.h"

namespace tumbo {

namespace {

Error Failed(std::string_view operation, const std::string& path, int error_number) {
  return Error(operation, path, SystemReason(error_number));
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

// Written without digit separators: the complexity measure that the tree is held to reads them as
// character literals.
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

FileInfo InfoFromStat(const struct stat& st) {
  return FileInfo{
      FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
      static_cast<std::uint64_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNanosecondsPerSecond + st.st_mtim.tv_nsec,
      KindOf(st.st_mode)};
}

// Every open starts without blocking, so that a named pipe never makes it wait for the other
// end; once the file is known to be regular, its reads and writes may block as usual. The opens
// set no other status flag that F_SETFL changes, so none needs to be kept.
void ClearNonBlocking(int fd) { ::fcntl(fd, F_SETFL, 0); }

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

// An open file for reading: a descriptor under the shared read buffer.
class PosixReader final : public BufferedReader {
 public:
  PosixReader(int fd, std::string path) : BufferedReader(std::move(path)), fd_(fd) {}
  ~PosixReader() override { ::close(fd_); }

  Result<FileInfo> Info() override {
    struct stat st;
    if (::fstat(fd_, &st) < 0) return Failed("read the status of %s", path(), errno);
    return InfoFromStat(st);
  }

  // For PosixWriter::CopyFrom.
  int fd() const { return fd_; }

 private:
  Result<std::size_t> ReadRaw(char* buffer, std::size_t count) override {
    const ssize_t got = ReadOnce(fd_, buffer, count);
    if (got < 0) return Failed("read %s", path(), errno);
    return static_cast<std::size_t>(got);
  }

  Status SeekRaw(std::uint64_t offset) override {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return Failed("seek in %s", path(), EINVAL);
    }
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
      return Failed("seek in %s", path(), errno);
    }
    return {};
  }

  Result<std::size_t> ReadRawAt(std::uint64_t offset, char* buffer, std::size_t count) override {
    if (offset >= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return std::size_t{0};
    }
    ssize_t got;
    do {
      got = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return Failed("read %s", path(), errno);
    return static_cast<std::size_t>(got);
  }

  const int fd_;
};

// An open file for writing: a descriptor under the shared write buffer, and the kernel's
// file-to-file copy from another descriptor.
class PosixWriter final : public BufferedWriter {
 public:
  PosixWriter(int fd, std::string path) : BufferedWriter(std::move(path)), fd_(fd) {}
  ~PosixWriter() override { CloseQuietly(); }

  Result<std::uint64_t> CopyFrom(ReadableFile& from, std::uint64_t max_bytes) override {
    auto* const source = dynamic_cast<PosixReader*>(&from);
    if (source == nullptr) return BufferedWriter::CopyFrom(from, max_bytes);
    CheckOpen();
    if (Status flushed = Flush(); !flushed) return flushed.error();

    // What the read buffer holds already comes first; behind it the descriptor's position is
    // right.
    const std::string_view buffered = source->TakeBuffered(max_bytes);
    if (Status written = WriteRaw(buffered.data(), buffered.size()); !written) {
      return written.error();
    }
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
            return Failed("write %s", path(), error);
          default:
            return Failed("copy %s to " + path(), source->path(), error);
        }
      }
      const Result<std::string_view> chunk = source->NextChunk(wanted);
      if (!chunk) return chunk.error();
      if (chunk->empty()) break;
      if (Status written = WriteRaw(chunk->data(), chunk->size()); !written) {
        return written.error();
      }
      copied += chunk->size();
    }
    return copied;
  }

 private:
  // The most one system call of the kernel's copy is asked for.
  static constexpr std::uint64_t kCopyStepLimit = std::uint64_t{1} << 30;

  Status WriteRaw(const char* data, std::size_t count) override {
    const int error = WriteFully(fd_, data, count);
    if (error != 0) return Failed("write %s", path(), error);
    return {};
  }

  std::string CloseRaw() override {
    const int error = CloseFd(fd_);
    return error != 0 ? SystemReason(error) : std::string();
  }

  const int fd_;
};

// Keeps an open descriptor of path when it is a regular file (blocking from now on) and gives its
// size; otherwise closes it and fails with why it is not used.
Result<off_t> KeepOnlyRegular(int fd, const char* operation, const std::string& path) {
  struct stat st;
  const std::string problem = ::fstat(fd, &st) < 0 ? SystemReason(errno) : NotRegular(st);
  if (problem.empty()) {
    ClearNonBlocking(fd);
    return st.st_size;
  }
  ::close(fd);
  return Error(operation, path, problem);
}

Result<int> OpenRegularForReading(const std::string& path) {
  const char* operation = "open %s for reading";
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return Error(operation, path, OpenFailure(path, errno));
  if (const Result<off_t> kept = KeepOnlyRegular(fd, operation, path); !kept) return kept.error();
  return fd;
}

// Opens the regular file at path for writing, cut to nothing. A symbolic link at path is removed
// first, never followed: a recovered file must not land wherever a link in the destination
// points. Another program may put a new link there meanwhile, so removal and open take a few
// rounds before they give up.
Result<int> OpenRegularForWriting(const std::string& path) {
  const char* operation = "open %s for writing";
  for (int round = 0; round < 8; ++round) {
    const int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd >= 0) {
      const Result<off_t> size = KeepOnlyRegular(fd, operation, path);
      if (!size) return size.error();
      // Cut only now that it is known to be a regular file, and only when there is something to
      // cut: a file cut to nothing counts as rewritten, and some file systems then write it out
      // on close, which would make every new recovered file cost a flush.
      if (*size > 0 && ::ftruncate(fd, 0) < 0) {
        const int error = errno;
        ::close(fd);
        return Failed(operation, path, error);
      }
      return fd;
    }
    const int error = errno;
    struct stat st;
    if (error != ELOOP || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return Error(operation, path, OpenFailure(path, error));
    }
    if (::unlink(path.c_str()) < 0 && errno != ENOENT) {
      return Failed("replace the symbolic link %s", path, errno);
    }
  }
  return Failed("replace the symbolic link %s", path, EEXIST);
}

}  // namespace

// ---- Listing

Result<std::vector<std::string>> PosixFileServices::ListNormalFiles(const std::string& pattern) {
  const std::string folder_part = FolderPart(pattern, PathStyle::kPosix);
  const std::string name_pattern = FileNamePart(pattern, PathStyle::kPosix);
  const std::string folder = folder_part.empty() ? "." : folder_part;

  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return std::vector<std::string>();
    return Failed("list %s", folder, errno);
  }
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      const int error = errno;
      ::closedir(dir);
      if (error != 0) return Failed("list %s", folder, error);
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

Result<std::unique_ptr<ReadableFile>> PosixFileServices::OpenForReading(const std::string& path) {
  const Result<int> fd = OpenRegularForReading(path);
  if (!fd) return fd.error();
  ::posix_fadvise(*fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<PosixReader>(*fd, path);
}

Result<std::unique_ptr<WritableFile>> PosixFileServices::OpenForWriting(const std::string& path) {
  const Result<int> fd = OpenRegularForWriting(path);
  if (!fd) return fd.error();
  return std::make_unique<PosixWriter>(*fd, path);
}

namespace {

// Errors of a path's status that mean nothing lies there to be looked at.
bool IsNothingThere(int error_number) {
  return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP;
}

}  // namespace

Result<std::optional<FileInfo>> PosixFileServices::InfoOfPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) < 0) {
    if (IsNothingThere(errno)) return std::optional<FileInfo>();
    return Failed("read the status of %s", path, errno);
  }
  return std::optional<FileInfo>(InfoFromStat(st));
}

bool PosixFileServices::NameIsTaken(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// ---- Whole files

Result<std::optional<std::string>> PosixFileServices::ReadWholeFile(const std::string& path) {
  const char* operation = "read %s";
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    if (IsNothingThere(errno)) return std::optional<std::string>();
    return Error(operation, path, OpenFailure(path, errno));
  }
  const Result<off_t> size = KeepOnlyRegular(fd, operation, path);
  if (!size) return size.error();
  std::string content;
  content.reserve(static_cast<std::size_t>(*size));
  char chunk[65536];
  while (true) {
    const ssize_t got = ReadOnce(fd, chunk, sizeof chunk);
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return Failed(operation, path, error);
    }
    if (got == 0) break;
    content.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

Status PosixFileServices::ReplaceFile(const std::string& path, std::string_view content) {
  auto failed = [&path](int error_number) { return Failed("write", path, error_number); };
  const WriteTarget write_target = WriteTargetOf(path);
  if (!write_target.problem.empty()) return Error("write", path, write_target.problem);
  const std::string& target = write_target.path;
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (const std::string problem = NotRegular(old); !problem.empty()) {
      return Error("write", path, problem);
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
  return {};
}

Result<std::unique_ptr<FileLock>> PosixFileServices::LockForUpdate(const std::string& path) {
  const char* operation = "lock %s for an update";
  // The lock is taken on the folder that holds the file, not on the file: ReplaceFile renames a
  // new file over the old one, so a lock on the old file would guard a file that is no longer
  // there, and a separate lock file would be litter beside the settings. Writers of other files
  // in the same folder wait for each other too, which costs nothing here.
  const int fd = OpenRetrying(FolderOf(WriteTargetOf(path).path), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return Failed(operation, path, errno);
  // Not retried after a signal: the only signals that interrupt a wait here are close requests,
  // and a close request ends every wait at once, even one for a lock that is never released.
  if (::flock(fd, LOCK_EX) < 0) {
    const int error = errno;
    ::close(fd);
    return Failed(operation, path, error);
  }
  return std::make_unique<FolderLock>(fd);
}

bool PosixFileServices::CanWriteInFolder(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  return IsFolder(path) && ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

Status PosixFileServices::CreateFolders(const std::string& folder) {
  auto failed = [&folder](int error_number) {
    return Failed("create the folder %s", folder, error_number);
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
  return {};
}

}  // namespace tumbo
