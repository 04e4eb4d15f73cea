// File services on an in-memory file system, for unit tests. Files and folders live in a map
// keyed by POSIX path; listing, open files and the whole-file operations follow the contracts of
// FileServices the way the POSIX implementation does, and errors read the same
// ("Cannot open /x/FILE0000.CHK for reading: Permission denied").
//
// Paths are POSIX paths. A relative path counts from "/", repeated and closing '/' are dropped;
// "." and ".." are not resolved (except in the target of a symbolic link). The folder "/" always
// exists. Symbolic links are followed where they are the last part of a path, as the contract of
// each call says; a link in the folder part of a path is not (every test puts its links last).
//
// Faults a test can inject: an unreadable file or folder, a read-only file or folder, a disk that
// fills up after a budget of bytes, and a file that vanishes right after it was listed. Reads are
// counted per path so a test can see how often a file was read, and the open files are counted
// so a test can see that every way out of a run closed them.
//
// As on POSIX, an open file keeps its content when its path is removed or replaced meanwhile.
// Writes reach the file at once (nothing is buffered), so closing never fails. Open files and
// locks may outlive the MemoryFileServices that made them.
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
  // exists but is never listed and cannot be opened ("not a regular file").
  void AddSpecial(const std::string& path);

  // Adds a symbolic link at path to target (relative to the link's folder unless it begins with
  // '/'); target need not exist.
  void AddSymlink(const std::string& path, const std::string& target);

  // The target of the symbolic link at path; nothing when there is no link at path.
  std::optional<std::string> LinkTarget(const std::string& path) const;

  // Removes a file, a special entry or a folder with everything below it.
  void Remove(const std::string& path);

  // The content of a regular file at path (a link there is not followed); nothing when there is
  // none.
  std::optional<std::string> Contents(const std::string& path) const;

  // Whether anything (file, folder, special entry, link) exists at path.
  bool Exists(const std::string& path) const;

  // The paths of every regular file, sorted; shows what a run left behind.
  std::vector<std::string> AllFiles() const;

  // ---- Faults

  // Opening the file for reading fails with "Permission denied" (ReadWholeFile too); for a
  // folder, listing it fails the same way. InfoOfPath still works, as stat() does.
  void MakeUnreadable(const std::string& path);

  // A read-only file cannot be opened for writing or replaced ("Permission denied"). In a
  // read-only folder no file or folder can be created, replaced or renamed; existing files in it
  // can still be opened for writing, as on POSIX.
  void MakeReadOnly(const std::string& path);

  // From now on at most `bytes` more bytes can be written, over all files together (freed space
  // is not given back). A write that would pass the budget writes what fits and fails with "No
  // space left on device" naming the file; a ReplaceFile that would pass it fails and keeps the old
  // file.
  void SetDiskBudget(std::uint64_t bytes);
  void ClearDiskBudget();

  // The file is removed right after the next listing that names it, so opening it afterwards
  // fails with "No such file or directory".
  void VanishAfterListing(const std::string& path);

  // ---- Counters

  struct ReadStats {
    int opens = 0;                 // OpenForReading and ReadWholeFile calls that succeeded
    std::uint64_t read_calls = 0;  // Read calls (and one per ReadWholeFile and CopyFrom)
    std::uint64_t bytes_read = 0;  // bytes handed out by Read, ReadWholeFile and CopyFrom
  };
  // What was read from the file at path so far (counted by the path it was opened under).
  ReadStats ReadStatsOf(const std::string& path) const;

  // How many files this object opened that are open now: readers not yet destroyed, writers
  // neither closed nor destroyed.
  int OpenFileCount() const;

  // How often LockForUpdate was called for path, and whether a lock on it is held now.
  int LocksTaken(const std::string& path) const;
  bool IsLocked(const std::string& path) const;

  // ---- FileServices

  Result<std::vector<std::string>> ListNormalFiles(const std::string& pattern) override;
  bool IsFolder(const std::string& path) override;
  Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path) override;
  Result<std::unique_ptr<WritableFile>> OpenForWriting(const std::string& path) override;
  Result<std::optional<FileInfo>> InfoOfPath(const std::string& path) override;
  bool NameIsTaken(const std::string& path) override;
  Result<std::optional<std::string>> ReadWholeFile(const std::string& path) override;
  Status ReplaceFile(const std::string& path, std::string_view content) override;
  Result<std::unique_ptr<FileLock>> LockForUpdate(const std::string& path) override;
  bool CanWriteInFolder(const std::string& folder) override;
  Status CreateFolders(const std::string& folder) override;

 private:
  enum class Kind { kFile, kFolder, kSpecial, kLink };
  struct Node;
  struct Shared;
  class Reader;
  class Writer;
  class Lock;

  static std::string Normalize(const std::string& path);
  // A link's target as a normalized path, its "." and ".." parts resolved.
  static std::string WithoutDots(const std::string& path);
  static std::string ParentOf(const std::string& normalized);
  std::shared_ptr<Node> Find(const std::string& normalized) const;
  // What a normalized path leads to once the links at its last part are followed.
  struct Followed {
    std::string key;             // normalized path of what it leads to
    std::shared_ptr<Node> node;  // nothing where that does not exist, or the links loop
    bool loops = false;
  };
  Followed Follow(const std::string& normalized) const;
  std::shared_ptr<Node> NewNode(Kind kind);
  void MakeParents(const std::string& normalized);
  // Why what path leads to cannot be opened for reading (operation as Error takes it), or nothing
  // when it can.
  std::optional<Error> CannotRead(const char* operation, const std::string& path) const;
  // The reason a new entry cannot be created at path, or empty text when it can.
  std::string CannotCreate(const std::string& normalized) const;

  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::set<std::string> vanish_after_listing_;
  std::uint64_t next_inode_ = 1;
  // What open files and locks change too, kept alive by them.
  std::shared_ptr<Shared> shared_;
};

}  // namespace tumbo::testing
