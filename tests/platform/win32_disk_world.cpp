// The disk world of the FileServices contract's tests on Windows: a real
// temporary folder with Win32FileServices, made and inspected with the system's
// W functions directly.
#include <algorithm>
#include <cstdlib>

#include "file_services_world.h"
#include "platform/win32_api.h"
#include "platform/win32_file_services.h"
#include "platform/win32_text.h"
#include "support/remove_tree.h"

namespace tumbo::testing {
namespace {

// "An operation is not supported on a directory"
// (ERROR_DIRECTORY_NOT_SUPPORTED).
constexpr DWORD kFolderNotSupported = 336;

std::wstring Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return Widen(path);
}

class Win32DiskWorld : public World {
 public:
  // The process id and a per-process counter keep roots apart across concurrent test runs and
  // across several worlds in one process.
  Win32DiskWorld() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    static int counter = 0;
    std::wstring root = std::wstring(temp, length) + L"tumbo-platform-" +
                        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    CreateDirectoryW(root.c_str(), nullptr);
    root_ = Narrow(root);
    makes_links_ = ProbeLinks();
  }
  // An empty relative path makes Long name the root itself, so the whole tree goes.
  ~Win32DiskWorld() override { RemoveTree(Long("")); }

  FileServices &files() override { return files_; }
  std::string root() const override { return root_; }
  // A name starting with '.' is also given the hidden attribute. The handle is opened with no
  // sharing, and an existing file is overwritten.
  void AddFile(const std::string &relative, const std::string &bytes) override {
    MakeParents(relative);
    const std::string name = relative.substr(relative.find_last_of('/') + 1);
    const HANDLE file =
        CreateFileW(Long(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    name.starts_with('.') ? FILE_ATTRIBUTE_HIDDEN : 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  void AddFolder(const std::string &relative) override {
    MakeParents(relative);
    CreateDirectoryW(Long(relative).c_str(), nullptr);
  }
  void AddSpecial(const std::string &) override {}
  // A relative target is resolved against the link's own folder, for example link "a/l" with
  // target "d" is checked as root\a\d, to pick the directory flag. A second character ':' marks a
  // drive-letter path as absolute.
  void AddSymlink(const std::string &relative, const std::string &target) override {
    MakeParents(relative);
    const std::wstring to = Backslashed(target);
    const bool absolute = to.size() >= 2 && to[1] == L':';
    const std::wstring resolved =
        absolute ? to : Long(relative.substr(0, relative.find_last_of('/') + 1)) + to;
    const DWORD attributes = GetFileAttributesW(resolved.c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CreateSymbolicLinkW(
        Long(relative).c_str(), to.c_str(),
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  }
  bool IsSymlink(const std::string &relative) override {
    WIN32_FIND_DATAW entry;
    // FindFirstFileW reports the named entry itself rather than what it points to, so a link is
    // seen as a link.
    const HANDLE find = FindFirstFileW(Long(relative).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return IsLinkEntry(entry.dwFileAttributes, entry.dwReserved0);
  }
  void MakeReadOnlyFile(const std::string &relative) override {
    SetFileAttributesW(Long(relative).c_str(), FILE_ATTRIBUTE_READONLY);
  }
  int OpenFiles() override {
    // The handles of files on a disk among this process's handles (whose values
    // are multiples of 4), as /proc/self/fd counts descriptors on Linux.
    int files = 0;
    // Checks 16383 candidate values, 4 through 65532. A value counts only if it is a live handle
    // and refers to a disk file.
    for (std::uintptr_t value = 4; value < 4 * 16384; value += 4) {
      const HANDLE handle = reinterpret_cast<HANDLE>(value);
      DWORD flags = 0;
      if (GetHandleInformation(handle, &flags) && GetFileType(handle) == FILE_TYPE_DISK) ++files;
    }
    return files;
  }
  std::optional<std::string> Contents(const std::string &relative) override {
    const HANDLE file = CreateFileW(Long(relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string content;
    char chunk[65536];
    DWORD got = 0;
    // Reads in 64 KiB chunks until ReadFile fails or reports zero bytes at the end of the file.
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
      content.append(chunk, got);
    CloseHandle(file);
    return content;
  }
  Names AllFiles() override {
    Names names;
    Collect("", names);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Gives the system's own message for each problem, so tests can compare error texts. A missing
  // folder and a non-folder both produce "path not found".
  std::string Reason(Problem problem) const override {
    switch (problem) {
      case Problem::kNoSuchFile:
        return Win32Reason(ERROR_FILE_NOT_FOUND);
      case Problem::kNoSuchFolder:
      case Problem::kNotAFolder:
        return Win32Reason(ERROR_PATH_NOT_FOUND);
      case Problem::kIsAFolder:
        return Win32Reason(kFolderNotSupported);
      case Problem::kReadOnly:
        return Win32Reason(ERROR_ACCESS_DENIED);
      case Problem::kLinkLoop:
        return Win32Reason(ERROR_CANT_RESOLVE_FILENAME);
    }
    return {};
  }
  bool MakesSpecialFiles() const override { return false; }
  bool MakesLinks() const override { return makes_links_; }
  bool ReplacesOpenFiles() const override { return false; }

 private:
  std::wstring Long(const std::string &relative) const {
    return L"\\\\?\\" + Backslashed(relative.empty() ? root_ : root_ + "/" + relative);
  }
  // Creates every ancestor in order, for example "a/b/c" creates "a" and then "a/b". Failures for
  // folders that already exist are ignored.
  void MakeParents(const std::string &relative) {
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      CreateDirectoryW(Long(relative.substr(0, slash)).c_str(), nullptr);
    }
  }
  // Whether a link made here is a link afterwards.
  bool ProbeLinks() {
    // Link creation can be refused when the system does not grant unprivileged links. The result
    // is checked by looking at the entry rather than at the call's return value.
    AddFile(".probe", "");
    AddSymlink(".probe-link", ".probe");
    const bool made = IsSymlink(".probe-link");
    DeleteFileW(Long(".probe-link").c_str());
    DeleteFileW(Long(".probe").c_str());
    return made;
  }
  void Collect(const std::string &relative, Names &names) {
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((Long(relative) + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      const std::string name = Narrow(entry.cFileName);
      // Links are neither listed nor followed, so a link to a folder cannot cause endless
      // recursion.
      if (name == "." || name == ".." || IsLinkEntry(entry.dwFileAttributes, entry.dwReserved0)) {
        continue;
      }
      const std::string path = relative.empty() ? name : relative + "/" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        Collect(path, names);
      } else {
        names.push_back(path);
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  std::string root_;
  bool makes_links_ = false;
  Win32FileServices files_;
};

// Runs on a thread-pool thread once the timer fires. The exit code tells a hang apart from an
// ordinary failure.
void CALLBACK Expired(void *, BOOLEAN) {
  // A test would otherwise hang: end the program, which fails the test.
  ExitProcess(124);
}

}  // namespace

Deadline::Deadline() {
  HANDLE timer = nullptr;
  // Fires once after 20 seconds. If the timer cannot be created, there is simply no deadline.
  if (CreateTimerQueueTimer(&timer, nullptr, Expired, nullptr, 20'000, 0, WT_EXECUTEONLYONCE)) {
    timer_ = timer;
  }
}

Deadline::~Deadline() {
  // INVALID_HANDLE_VALUE makes the deletion wait for a callback that is already running before it
  // returns.
  if (timer_ != nullptr)
    DeleteTimerQueueTimer(nullptr, static_cast<HANDLE>(timer_), INVALID_HANDLE_VALUE);
}

std::unique_ptr<World> MakeDiskWorld() { return std::make_unique<Win32DiskWorld>(); }

}  // namespace tumbo::testing
