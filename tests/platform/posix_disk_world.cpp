// The disk world of the FileServices contract's tests on POSIX: a real
// temporary folder under /tmp with PosixFileServices.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "file_services_world.h"
#include "platform/error.h"
#include "platform/posix_file_services.h"

namespace tumbo::testing {
namespace {

namespace fs = std::filesystem;

class PosixDiskWorld : public World {
 public:
  // mkdtemp replaces the XXXXXX in the buffer with unique characters and creates that folder. The
  // buffer must be writable, which is why it is a char array.
  PosixDiskWorld() {
    char name[] = "/tmp/tumbo-platform-XXXXXX";
    root_ = ::mkdtemp(name);
  }
  // Removes the whole tree, so every file added by a test goes with it.
  ~PosixDiskWorld() override { fs::remove_all(root_); }
  FileServices &files() override { return files_; }
  std::string root() const override { return root_; }
  // The parent folders are created first, because ofstream does not make them. On POSIX a leading
  // '.' is all that makes a file hidden.
  void AddFile(const std::string &relative, const std::string &bytes) override {
    fs::create_directories(fs::path(At(relative)).parent_path());
    std::ofstream(At(relative), std::ios::binary) << bytes;
  }
  void AddFolder(const std::string &relative) override { fs::create_directories(At(relative)); }
  void AddSpecial(const std::string &relative) override {
    if (::mkfifo(At(relative).c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
  }
  void AddSymlink(const std::string &relative, const std::string &target) override {
    fs::create_directories(fs::path(At(relative)).parent_path());
    fs::create_symlink(target, At(relative));
  }
  bool IsSymlink(const std::string &relative) override { return fs::is_symlink(At(relative)); }
  void MakeReadOnlyFile(const std::string &relative) override {
    // The given bits replace the old mode, so no write bit is left for the owner, the group or
    // others.
    fs::permissions(At(relative), fs::perms::owner_read | fs::perms::group_read);
  }
  // Counts the entries in /proc/self/fd. The listing's own descriptor is among them, so the figure
  // is an offset that still rises by one with each open file.
  int OpenFiles() override {
    int descriptors = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) {
      ++descriptors;
    }
    return descriptors;
  }
  std::optional<std::string> Contents(const std::string &relative) override {
    std::ifstream in(At(relative), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  Names AllFiles() override {
    Names names;
    // Links to folders are not followed. Links to files pass is_regular_file, which is why they
    // are left out by name.
    for (const auto &entry : fs::recursive_directory_iterator(root_)) {
      if (!entry.is_symlink() && entry.is_regular_file()) {
        names.push_back(fs::relative(entry.path(), root_).string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Reason(Problem problem) const override { return PosixReason(problem); }

 private:
  std::string root_;
  PosixFileServices files_;
};

}  // namespace

// After 20 seconds, SIGALRM ends the process by default. Calling alarm(0) in the destructor
// cancels the timer once the test is done.
Deadline::Deadline() { ::alarm(20); }
Deadline::~Deadline() { ::alarm(0); }

std::unique_ptr<World> MakeDiskWorld() { return std::make_unique<PosixDiskWorld>(); }

}  // namespace tumbo::testing
