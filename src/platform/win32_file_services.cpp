#include "platform/win32_file_services.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <optional>
#include <utility>

#include "common/wildcard.h"
#include "platform/buffered_file.h"
#include "platform/error.h"
#include "platform/win32_api.h"
#include "platform/win32_text.h"

// After <windows.h>, which it needs.
#include <sddl.h>

namespace tumbo {

namespace {

// Files are opened so that other programs may go on reading, writing, renaming and deleting them:
// a CHK file that another program holds open can still be read, and reading one blocks nobody.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The most that one ReadFile or WriteFile call is asked for (its count is 32 bits).
constexpr std::size_t kCallLimit = std::size_t{1} << 30;

// "An operation is not supported on a directory": ERROR_DIRECTORY_NOT_SUPPORTED, which MinGW's
// headers lack.
constexpr DWORD kErrorFolderNotSupported = 336;

Error Failed(std::string_view operation, const std::string& path, DWORD error) {
  return Error(operation, path, Win32Reason(error));
}

// Errors that mean "there is nothing under this path" rather than "it cannot be reached".
bool IsNotFound(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:  // a file where the path needs a folder
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return true;
    default:
      return false;
  }
}

// Owns a handle; closes it when destroyed.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~UniqueHandle() { Close(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  void reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes it; false when the system reports a failure (the handle is gone all the same).
  bool Close() {
    if (!valid()) return true;
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != FALSE;
  }

 private:
  HANDLE handle_;
};

std::int64_t UnixNanoseconds(FILETIME time) {
  // FILETIME counts 100-nanosecond steps since 1601-01-01.
  const std::int64_t steps = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  constexpr std::int64_t kStepsFrom1601To1970 = 116'444'736'000'000'000;
  return (steps - kStepsFrom1601To1970) * 100;
}

// What an open handle is: a folder, a file on a disk, or anything else (a pipe, a device).
FileKind KindOf(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kFolder;
  return GetFileType(handle) == FILE_TYPE_DISK ? FileKind::kRegular : FileKind::kOther;
}

FileInfo InfoFrom(const BY_HANDLE_FILE_INFORMATION& info, FileKind kind) {
  return FileInfo{
      FileId{info.dwVolumeSerialNumber,
             (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow},
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
      UnixNanoseconds(info.ftLastWriteTime), kind};
}

// The status of what a path names, following links (so a link counts as what it points to). A
// handle without read or write access is not stopped by other programs' sharing modes, and
// opening a pipe or a device so does not wait for it.
std::optional<FileInfo> StatusOf(const std::wstring& long_path, DWORD* error = nullptr) {
  UniqueHandle handle(CreateFileW(long_path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle.valid() || !GetFileInformationByHandle(handle.get(), &info)) {
    if (error != nullptr) *error = GetLastError();
    return std::nullopt;
  }
  return InfoFrom(info, KindOf(handle.get(), info));
}

bool IsFolderAt(const std::wstring& long_path) {
  const auto status = StatusOf(long_path);
  return status && status->kind == FileKind::kFolder;
}

// Whether a reparse point is a link to elsewhere: a symbolic link or a junction. Other reparse
// points (cloud placeholders, deduplicated files) are files of their own.
bool IsLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// Whether a path itself (not followed) is a link; *is_folder_link tells a link to a folder
// (which is removed as a folder) from one to a file.
bool IsLinkAt(const std::wstring& long_path, bool* is_folder_link = nullptr) {
  UniqueHandle handle(CreateFileW(long_path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!handle.valid() ||
      !GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return false;
  }
  if (is_folder_link != nullptr) {
    *is_folder_link = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(tag.ReparseTag);
}

// The file that replacing a path changes: a link is followed, so that a settings file linked
// from elsewhere is updated where it lies instead of being replaced by a copy. A link that leads
// nowhere, or into a loop, gives the reason it cannot be followed instead: it is left as it is
// rather than replaced by a file.
struct WriteTarget {
  std::wstring path;
  std::string problem;  // empty when path can be written
};

WriteTarget WriteTargetOf(const std::wstring& long_path) {
  if (!IsLinkAt(long_path)) return {long_path, {}};
  UniqueHandle handle(CreateFileW(long_path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) {
    const DWORD error = GetLastError();
    return {long_path, IsNotFound(error) ? kLinkLeadsNowhere : Win32Reason(error)};
  }
  std::wstring target(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle.get(), target.data(), static_cast<DWORD>(target.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {long_path, Win32Reason(GetLastError())};
    if (length < target.size()) {
      target.resize(length);
      return {target, {}};
    }
    target.resize(length);
  }
}

// The folder part of a \\?\ path, with its closing backslash, and its last part.
std::pair<std::wstring, std::wstring> SplitLongPath(const std::wstring& long_path) {
  const std::size_t slash = long_path.find_last_of(L'\\');
  return {long_path.substr(0, slash + 1), long_path.substr(slash + 1)};
}

// One ReadFile call; 0 at the end of the file (or of a pipe whose writer is gone).
Result<std::size_t> ReadOnce(HANDLE handle, char* buffer, std::size_t count,
                             const std::string& path) {
  DWORD got = 0;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(std::min(count, kCallLimit)), &got, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return std::size_t{0};
    return Failed("read %s", path, error);
  }
  return std::size_t{got};
}

// Writes all bytes. Returns 0, or the error of the write that failed (the bytes before it are in
// the file).
DWORD WriteFully(HANDLE handle, const char* data, std::size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(std::min(count, kCallLimit)), &written,
                   nullptr)) {
      return GetLastError();
    }
    data += written;
    count -= written;
  }
  return 0;
}

// Held as a named mutex of the system: see LockForUpdate. A mutex belongs to the thread that
// took it, which is the one that must release it: the lock is destroyed where it was taken.
class MutexLock : public FileLock {
 public:
  explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
  ~MutexLock() override { ReleaseMutex(mutex_.get()); }

 private:
  UniqueHandle mutex_;
};

// An open file for reading: a handle under the shared read buffer.
class Win32Reader final : public BufferedReader {
 public:
  Win32Reader(HANDLE handle, std::string path) : BufferedReader(std::move(path)), handle_(handle) {}

  Result<FileInfo> Info() override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_.get(), &info)) {
      return Failed("read the status of %s", path(), GetLastError());
    }
    return InfoFrom(info, KindOf(handle_.get(), info));
  }

 private:
  Result<std::size_t> ReadRaw(char* buffer, std::size_t count) override {
    return ReadOnce(handle_.get(), buffer, count, path());
  }

  Status SeekRaw(std::uint64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(std::min<std::uint64_t>(offset, INT64_MAX));
    if (!SetFilePointerEx(handle_.get(), to, nullptr, FILE_BEGIN)) {
      return Failed("seek in %s", path(), GetLastError());
    }
    return {};
  }

  // A read at an offset of a handle opened for synchronous use moves its position behind the
  // bytes read, so the position is put back afterwards.
  Result<std::size_t> ReadRawAt(std::uint64_t offset, char* buffer, std::size_t count) override {
    if (offset >= static_cast<std::uint64_t>(INT64_MAX)) return std::size_t{0};
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const bool read =
        ReadFile(handle_.get(), buffer, static_cast<DWORD>(std::min(count, kCallLimit)), &got, &at);
    const DWORD error = read ? 0 : GetLastError();
    if (Status back = SeekRaw(handle_position()); !back) return back.error();
    if (!read) {
      if (error == ERROR_HANDLE_EOF) return std::size_t{0};
      return Failed("read %s", path(), error);
    }
    return std::size_t{got};
  }

  UniqueHandle handle_;
};

// An open file for writing: a handle under the shared write buffer. Windows has no copy between
// two open handles, so CopyFrom passes the bytes through the buffer.
class Win32Writer final : public BufferedWriter {
 public:
  Win32Writer(HANDLE handle, std::string path) : BufferedWriter(std::move(path)), handle_(handle) {}
  ~Win32Writer() override { CloseQuietly(); }

 private:
  Status WriteRaw(const char* data, std::size_t count) override {
    const DWORD error = WriteFully(handle_.get(), data, count);
    if (error != 0) return Failed("write %s", path(), error);
    return {};
  }

  std::string CloseRaw() override {
    return handle_.Close() ? std::string() : Win32Reason(GetLastError());
  }

  UniqueHandle handle_;
};

// Opens path for reading (an existing regular file) or writing (created when missing, cut to
// nothing when it exists, keeping its attributes; a link in its place is removed first). Anything
// but a file on a disk is refused as soon as it is open.
Result<HANDLE> OpenChecked(const std::string& path, bool writing) {
  const char* operation = writing ? "open %s for writing" : "open %s for reading";
  const std::wstring long_path = LongPath(path);
  if (bool folder_link = false; writing && IsLinkAt(long_path, &folder_link)) {
    if (!(folder_link ? RemoveDirectoryW(long_path.c_str()) : DeleteFileW(long_path.c_str()))) {
      return Failed(operation, path, GetLastError());
    }
  }
  const HANDLE handle =
      writing ? CreateFileW(long_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
              : CreateFileW(long_path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A folder is refused as "Access is denied", which would send the user looking at rights.
    if (error == ERROR_ACCESS_DENIED && IsFolderAt(long_path)) error = kErrorFolderNotSupported;
    return Failed(operation, path, error);
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return Error(operation, path, kNotARegularFile);
  }
  if (writing && !SetEndOfFile(handle)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return Failed(operation, path, error);
  }
  return handle;
}

// A name for a temporary file beside the one it will replace, hidden from listings by its
// attribute should a crash leave it behind.
std::wstring TemporaryName(const std::wstring& folder, const std::wstring& name, unsigned attempt) {
  static unsigned counter = 0;
  const unsigned long long tag = (GetTickCount64() << 20) ^
                                 (static_cast<unsigned long long>(GetCurrentProcessId()) << 8) ^
                                 (++counter * 7919u) ^ attempt;
  wchar_t suffix[24];
  swprintf(suffix, std::size(suffix), L".%08llx.tmp", tag & 0xffffffffull);
  return folder + L"." + name + suffix;
}

}  // namespace

// ---- Listing

Result<std::vector<std::string>> Win32FileServices::ListNormalFiles(const std::string& pattern) {
  // The folder part ends at the last '\' or '/', or after a drive ("C:*.chk"); a pattern with
  // neither names files of the current folder.
  std::string folder = ".", name_pattern = pattern;
  if (const std::size_t slash = pattern.find_last_of("\\/"); slash != std::string::npos) {
    folder = pattern.substr(0, slash + 1);
    name_pattern = pattern.substr(slash + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    folder = pattern.substr(0, 2);
    name_pattern = pattern.substr(2);
  }
  if (name_pattern.empty()) return std::vector<std::string>();

  // Every entry is read and matched here, on its long name: the system's own matching would also
  // match the short 8.3 names, so that "*.chk" would find x.chkdsk through X~1.CHK.
  std::wstring search = LongPath(folder);
  if (!search.ends_with(L'\\')) search += L'\\';
  const std::wstring folder_path = search;
  search += L'*';
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileExW(search.c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (IsNotFound(error)) return std::vector<std::string>();
    return Failed("list %s", folder, error);
  }
  std::vector<std::string> names;
  constexpr DWORD kNotNormal = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
  auto take = [&](const WIN32_FIND_DATAW& entry) {
    if ((entry.dwFileAttributes & kNotNormal) != 0) return;
    std::string name = Narrow(entry.cFileName);
    if (!WildcardMatch(name_pattern, name)) return;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        IsLinkTag(entry.dwReserved0)) {
      // A link counts as what it points to; one that points nowhere is no normal file.
      const auto target = StatusOf(folder_path + entry.cFileName);
      if (!target || target->kind != FileKind::kRegular) return;
    }
    names.push_back(std::move(name));
  };
  DWORD error = ERROR_NO_MORE_FILES;
  do {
    take(entry);
  } while (FindNextFileW(find, &entry) || (error = GetLastError(), false));
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) return Failed("list %s", folder, error);
  std::sort(names.begin(), names.end());
  return names;
}

bool Win32FileServices::IsFolder(const std::string& path) {
  return !path.empty() && IsFolderAt(LongPath(path));
}

// ---- Open files

Result<std::unique_ptr<ReadableFile>> Win32FileServices::OpenForReading(const std::string& path) {
  const Result<HANDLE> handle = OpenChecked(path, false);
  if (!handle) return handle.error();
  return std::make_unique<Win32Reader>(*handle, path);
}

Result<std::unique_ptr<WritableFile>> Win32FileServices::OpenForWriting(const std::string& path) {
  const Result<HANDLE> handle = OpenChecked(path, true);
  if (!handle) return handle.error();
  return std::make_unique<Win32Writer>(*handle, path);
}

namespace {

// Errors of a path's status that mean nothing lies there to be looked at.
bool IsNothingThere(DWORD error) {
  return IsNotFound(error) || error == ERROR_CANT_RESOLVE_FILENAME;
}

}  // namespace

Result<std::optional<FileInfo>> Win32FileServices::InfoOfPath(const std::string& path) {
  if (path.empty()) return std::optional<FileInfo>();
  DWORD error = 0;
  const auto status = StatusOf(LongPath(path), &error);
  if (status) return status;
  if (IsNothingThere(error)) return std::optional<FileInfo>();
  return Failed("read the status of %s", path, error);
}

bool Win32FileServices::NameIsTaken(const std::string& path) {
  if (path.empty()) return false;
  // The attributes of the entry itself: a link is not followed.
  if (GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return !IsNotFound(error) && error != ERROR_CANT_RESOLVE_FILENAME;
}

// ---- Whole files

Result<std::optional<std::string>> Win32FileServices::ReadWholeFile(const std::string& path) {
  const char* operation = "read %s";
  const std::wstring long_path = LongPath(path);
  UniqueHandle handle(CreateFileW(long_path.c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!handle.valid()) {
    DWORD error = GetLastError();
    if (path.empty() || IsNothingThere(error)) return std::optional<std::string>();
    // A folder is refused as "Access is denied", which would send the user looking at rights.
    if (error == ERROR_ACCESS_DENIED && IsFolderAt(long_path)) error = kErrorFolderNotSupported;
    return Failed(operation, path, error);
  }
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) return Error(operation, path, kNotARegularFile);
  std::string content;
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle.get(), &size)) content.reserve(static_cast<std::size_t>(size.QuadPart));
  char chunk[65536];
  while (true) {
    DWORD got = 0;
    if (!ReadFile(handle.get(), chunk, sizeof chunk, &got, nullptr)) {
      return Failed(operation, path, GetLastError());
    }
    if (got == 0) break;
    content.append(chunk, got);
  }
  return std::optional<std::string>(std::move(content));
}

namespace {

// A new file, hidden, beside name in folder, that no other program made: its name and its
// handle.
struct TemporaryFile {
  std::wstring path;
  UniqueHandle file;
};

// Makes the temporary file; 0, or the error that kept it from being made.
DWORD CreateTemporaryBeside(const std::wstring& folder, const std::wstring& name,
                            TemporaryFile& temporary) {
  for (unsigned attempt = 0; !temporary.file.valid(); ++attempt) {
    temporary.path = TemporaryName(folder, name, attempt);
    temporary.file.reset(CreateFileW(temporary.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!temporary.file.valid()) {
      const DWORD error = GetLastError();
      if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
        return error;
      }
    }
  }
  return 0;
}

// Renames the written file over the target; 0, or the error of the last try. Another program
// that has the old file open (a virus scanner, a backup) makes the rename fail for a moment: it
// is tried again a few times before giving up.
DWORD MoveIntoPlace(const std::wstring& temporary, const std::wstring& target) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(temporary.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    const DWORD error = GetLastError();
    const bool passing = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                         error == ERROR_LOCK_VIOLATION;
    if (!passing || attempt == 10) return error;
    Sleep(10 + 20 * attempt);
  }
}

}  // namespace

Status Win32FileServices::ReplaceFile(const std::string& path, std::string_view content) {
  auto failed_because = [&path](const std::string& reason) { return Error("write", path, reason); };
  auto failed = [&](DWORD error) { return failed_because(Win32Reason(error)); };
  const WriteTarget write_target = WriteTargetOf(LongPath(path));
  if (!write_target.problem.empty()) return failed_because(write_target.problem);
  const std::wstring& target = write_target.path;
  const DWORD old_attributes = GetFileAttributesW(target.c_str());
  const bool exists = old_attributes != INVALID_FILE_ATTRIBUTES;
  if (exists) {
    const auto status = StatusOf(target);
    if (status && status->kind == FileKind::kFolder) return failed(kErrorFolderNotSupported);
    if (status && status->kind == FileKind::kOther) return failed_because(kNotARegularFile);
    // A read-only file stays as it is, as a write in place would have to. (The rename below would
    // go through, on Windows as under Wine.)
    if ((old_attributes & FILE_ATTRIBUTE_READONLY) != 0) return failed(ERROR_ACCESS_DENIED);
  }

  const auto [folder, name] = SplitLongPath(target);
  TemporaryFile temporary;
  if (const DWORD error = CreateTemporaryBeside(folder, name, temporary); error != 0) {
    return failed(error);
  }
  UniqueHandle& file = temporary.file;

  DWORD error = WriteFully(file.get(), content.data(), content.size());
  if (error == 0 && !FlushFileBuffers(file.get())) error = GetLastError();
  if (!file.Close() && error == 0) error = GetLastError();
  // The new file takes the old one's attributes (hidden, for one); a new settings file is a
  // visible one. Either is marked for the next backup, as every changed file is.
  constexpr DWORD kKept =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD new_attributes = (exists ? old_attributes & kKept : 0) | FILE_ATTRIBUTE_ARCHIVE;
  if (error == 0 && !SetFileAttributesW(temporary.path.c_str(), new_attributes)) {
    error = GetLastError();
  }
  if (error == 0) error = MoveIntoPlace(temporary.path, target);
  if (error != 0) {
    DeleteFileW(temporary.path.c_str());
    return failed(error);
  }
  return {};
}

Result<std::unique_ptr<FileLock>> Win32FileServices::LockForUpdate(const std::string& path) {
  const char* operation = "lock %s for an update";
  // Locks on files are mandatory on Windows, and a file that is locked, or only open, cannot be
  // replaced; a lock file beside the settings would be litter. So the lock is a mutex of the
  // system named after the file's full path (links followed, letter case not counting), in the
  // global namespace, so that it holds between the programs of every user on this computer.
  const std::wstring target = WriteTargetOf(LongPath(path)).path;
  std::wstring key(target.size(), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, target.data(),
                static_cast<int>(target.size()), key.data(), static_cast<int>(key.size()), nullptr,
                nullptr, 0);
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the UTF-16 code units
  for (const wchar_t unit : key) {
    hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211ull;
  }
  wchar_t name[64];
  swprintf(name, std::size(name), L"Global\\tumbo-settings-%016llx",
           static_cast<unsigned long long>(hash));

  // Anyone may wait for it and release it, whoever made it first.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;WD)", SDDL_REVISION_1,
                                                       &descriptor, nullptr);
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  const HANDLE mutex = CreateMutexExW(descriptor != nullptr ? &security : nullptr, name, 0,
                                      SYNCHRONIZE | MUTEX_MODIFY_STATE);
  LocalFree(descriptor);
  if (mutex == nullptr) return Failed(operation, path, GetLastError());
  // An abandoned mutex (its holder ended without releasing it) is taken all the same.
  const DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    const DWORD error = waited == WAIT_FAILED ? GetLastError() : ERROR_CANCELLED;
    CloseHandle(mutex);
    return Failed(operation, path, error);
  }
  return std::make_unique<MutexLock>(mutex);
}

bool Win32FileServices::CanWriteInFolder(const std::string& folder) {
  // Rights, inherited rules, read-only media and policies all have a say: trying is the one
  // answer that covers them all. The probe file is gone when its handle closes.
  const std::string path = folder.empty() ? "." : folder;
  std::wstring long_folder = LongPath(path);
  if (!IsFolderAt(long_folder)) return false;
  if (!long_folder.ends_with(L'\\')) long_folder += L'\\';
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const HANDLE probe = CreateFileW(TemporaryName(long_folder, L"tumbo-probe", attempt).c_str(),
                                     GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

namespace {

// Makes a folder of a \\?\ path and any missing parents: 0, or the error that stopped it.
DWORD MakeFoldersAt(std::wstring path) {
  while (path.size() > 1 && path.ends_with(L'\\')) path.pop_back();
  if (CreateDirectoryW(path.c_str(), nullptr)) return 0;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
    return IsFolderAt(path) ? 0 : error;
  }
  if (error != ERROR_PATH_NOT_FOUND) return error;
  const std::size_t slash = path.find_last_of(L'\\');
  // The root of a drive or a network share is never made here.
  if (slash == std::wstring::npos || slash <= std::wstring_view(L"\\\\?\\C:").size()) {
    return error;
  }
  if (const DWORD parent_error = MakeFoldersAt(path.substr(0, slash))) return parent_error;
  if (CreateDirectoryW(path.c_str(), nullptr)) return 0;
  const DWORD last_error = GetLastError();
  return IsFolderAt(path) ? 0 : last_error;
}

}  // namespace

Status Win32FileServices::CreateFolders(const std::string& folder) {
  const DWORD error = folder.empty() ? ERROR_PATH_NOT_FOUND : MakeFoldersAt(LongPath(folder));
  if (error == 0) return {};
  return Failed("create the folder %s", folder, error);
}

}  // namespace tumbo
