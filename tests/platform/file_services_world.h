// A folder tree for one test of the FileServices contract, with the file
// services that work on it: a real temporary folder with the system's
// implementation (posix_disk_world.cpp or win32_disk_world.cpp, whichever the
// build is for), or the in-memory fake.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_services.h"

namespace tumbo::testing {

using Names = std::vector<std::string>;

// Failures whose wording is the system's own.
enum class Problem {
  kNoSuchFile,    // the file is missing (or a link leads nowhere)
  kNoSuchFolder,  // a folder on the way is missing
  kIsAFolder,     // a folder where a file is needed
  kNotAFolder,    // a file where the path needs a folder
  kReadOnly,      // a file that may not be written
  kLinkLoop,      // links that lead to each other
};

class World {
 public:
  virtual ~World() = default;
  virtual FileServices &files() = 0;
  // The absolute path of the test's folder, without a closing separator.
  virtual std::string root() const = 0;
  // A file; a name beginning with '.' is a hidden file (on Windows it gets the
  // hidden attribute).
  virtual void AddFile(const std::string &relative, const std::string &bytes) = 0;
  virtual void AddFolder(const std::string &relative) = 0;
  // An entry that is neither file nor folder (a named pipe on disk); see
  // MakesSpecialFiles().
  virtual void AddSpecial(const std::string &relative) = 0;
  // A symbolic link to target (relative to the link's folder unless it is
  // absolute); see MakesLinks().
  virtual void AddSymlink(const std::string &relative, const std::string &target) = 0;
  // Whether a symbolic link is at that path (not followed).
  virtual bool IsSymlink(const std::string &relative) = 0;
  // A file without write permission for anyone.
  virtual void MakeReadOnlyFile(const std::string &relative) = 0;
  // How many files are open now: a figure that grows by one with every open
  // file.
  virtual int OpenFiles() = 0;
  virtual std::optional<std::string> Contents(const std::string &relative) = 0;
  // Every regular file below the root, hidden ones too, as paths relative to it
  // with '/' between their parts, sorted; links are not files of their own.
  virtual Names AllFiles() = 0;
  // The reason text that the failure gives in this world.
  virtual std::string Reason(Problem problem) const = 0;

  // What this world's file system can hold. Windows has no named pipes in
  // folders; Wine makes no symbolic links (CreateSymbolicLinkW succeeds without
  // making one); and a file that is open cannot be replaced under its path on
  // Windows.
  virtual bool MakesSpecialFiles() const { return true; }
  virtual bool MakesLinks() const { return true; }
  virtual bool ReplacesOpenFiles() const { return true; }

  // A relative path below the root; '/' separates its parts.
  std::string At(const std::string &relative) const { return root() + "/" + relative; }
};

// Ends the test program when a call waits longer than a test may (a named pipe
// waiting for its other end), so that a test that would hang fails instead.
class Deadline {
 public:
  Deadline();
  ~Deadline();
  Deadline(const Deadline &) = delete;
  Deadline &operator=(const Deadline &) = delete;

 private:
  void *timer_ = nullptr;
};

// The system's world: a real temporary folder, removed with everything in it at
// the end.
std::unique_ptr<World> MakeDiskWorld();

// The reasons of a world whose failures read as POSIX's (the POSIX file system, and the in-memory
// fake that imitates it).
std::string PosixReason(Problem problem);

}  // namespace tumbo::testing
