// File services on an in-memory file system, for unit tests. Files and folders live in a map
// keyed by POSIX path; listing, numbered files and the whole-file operations follow the contracts
// of FileServices the way the POSIX implementation does, and errors read the same
// ("Cannot open /x/FILE0000.CHK for reading: Permission denied").
//
// Paths are POSIX paths. A relative path counts from "/", repeated and closing '/' are dropped;
// "." and ".." are not resolved. The folder "/" always exists.
//
// Faults a test can inject: an unreadable file or folder, a read-only file or folder, a disk that
// fills up after a budget of bytes, and a file that vanishes right after it was listed. Reads are
// counted per path so a test can see how often a file was read.
//
// As on POSIX, an open file keeps its content when its path is removed or replaced meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_services.h"

namespace tumbo::testing {

class MemoryFileServices : public FileServices {
 public:
  MemoryFileServices();
  ~MemoryFileServices() override;

  // ---- Set-up and inspection for tests (never throw, no faults apply)

  // Adds or replaces a regular file, making its missing parent folders.
  void AddFile(const std::string& path, std::string_view bytes);

  // Adds a folder and its missing parents.
  void AddFolder(const std::string& path);

  // Adds an entry that is neither a regular file nor a folder (a socket, a pipe, a device): it
  // exists but is never listed and cannot be opened.
  void AddSpecial(const std::string& path);

  // Removes a file, a special entry or a folder with everything below it.
  void Remove(const std::string& path);

  // The content of a regular file; nothing when there is none at path.
  std::optional<std::string> Contents(const std::string& path) const;

  // Whether anything (file, folder, special entry) exists at path.
  bool Exists(const std::string& path) const;

  // The paths of every regular file, sorted; shows what a run left behind.
  std::vector<std::string> AllFiles() const;

  // ---- Faults

  // Opening the file for reading fails with "Permission denied" (ReadWholeFile gives nothing);
  // for a folder, listing it throws the same. InfoOfPath still works, as stat() does.
  void MakeUnreadable(const std::string& path);

  // A read-only file cannot be opened for writing or replaced ("Permission denied"). In a
  // read-only folder no file or folder can be created, replaced or renamed; existing files in it
  // can still be opened for writing, as on POSIX.
  void MakeReadOnly(const std::string& path);

  // From now on at most `bytes` more bytes can be written, over all files together (freed space
  // is not given back). A write that would pass the budget writes what fits and throws "No space
  // left on device" naming the file; a ReplaceFile that would pass it fails and keeps the old file.
  void SetDiskBudget(std::uint64_t bytes);
  void ClearDiskBudget();

  // The file is removed right after the next listing that names it, so opening it afterwards
  // fails with "No such file or directory".
  void VanishAfterListing(const std::string& path);

  // ---- Counters

  struct ReadStats {
    int opens = 0;                 // OpenForReading and ReadWholeFile calls that succeeded
    std::uint64_t read_calls = 0;  // Read calls (and one per ReadWholeFile and CopyToEnd)
    std::uint64_t bytes_read = 0;  // bytes handed out by Read, ReadWholeFile and CopyToEnd
  };
  // What was read from the file at path so far (counted by the path it was opened under).
  ReadStats ReadStatsOf(const std::string& path) const;

  // How often LockForUpdate was called for path, and whether a lock on it is held now.
  int LocksTaken(const std::string& path) const;
  bool IsLocked(const std::string& path) const;

  // ---- FileServices

  std::vector<std::string> ListNormalFiles(const std::string& pattern) override;
  bool IsFolder(const std::string& path) override;
  void OpenForReading(int file_number, const std::string& path) override;
  void OpenForWriting(int file_number, const std::string& path) override;
  std::size_t Read(int file_number, char* buffer, std::size_t count) override;
  bool AtEnd(int file_number) override;
  void Write(int file_number, std::string_view bytes) override;
  void Close(int file_number) override;
  void CloseAll() override;
  FileInfo InfoOf(int file_number) override;
  std::optional<FileInfo> InfoOfPath(const std::string& path) override;
  void Seek(int file_number, std::uint64_t offset) override;
  std::uint64_t CopyBytes(int from, int to, std::uint64_t max_bytes) override;
  std::optional<std::string> ReadWholeFile(const std::string& path) override;
  Outcome ReplaceFile(const std::string& path, std::string_view content) override;
  std::unique_ptr<FileLock> LockForUpdate(const std::string& path) override;
  bool CanWriteInFolder(const std::string& folder) override;
  bool MakeFolders(const std::string& folder) override;

 private:
  enum class Kind { kFile, kFolder, kSpecial };
  struct Node {
    Kind kind = Kind::kFile;
    std::string content;
    std::uint64_t inode = 0;
    std::int64_t modified = 0;
    bool unreadable = false;
    bool read_only = false;
  };
  struct OpenFile {
    std::shared_ptr<Node> node;
    std::string path;
    bool writing = false;
    std::uint64_t position = 0;
  };
  class Lock;

  static std::string Normalize(const std::string& path);
  static std::string ParentOf(const std::string& normalized);
  std::shared_ptr<Node> Find(const std::string& normalized) const;
  std::shared_ptr<Node> NewNode(Kind kind);
  void MakeParents(const std::string& normalized);
  // The reason a new entry cannot be created at path, or empty text when it can.
  std::string CannotCreate(const std::string& normalized) const;
  OpenFile& Opened(int file_number, bool writing);
  void CheckFree(int file_number) const;
  // Writes bytes at the position of file, within the disk budget; throws when it runs out.
  void WriteAt(OpenFile& file, std::string_view bytes);

  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<int, OpenFile> open_;
  std::map<std::string, ReadStats> read_stats_;
  std::map<std::string, int> locks_taken_;
  std::set<std::string> locked_;
  std::set<std::string> vanish_after_listing_;
  std::optional<std::uint64_t> budget_;
  std::uint64_t next_inode_ = 1;
  std::int64_t clock_ = 0;
};

}  // namespace tumbo::testing
