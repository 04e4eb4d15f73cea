// What only the real file system shows: links, sockets, large and sparse files, buffers larger
// than a megabyte, permissions, a full or read-only file system, and locks between processes.
#include "platform/posix_file_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "error_of.h"
#include "platform/buffered_file.h"
#include "platform/error.h"

namespace tumbo {
namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

using testing::ErrorOf;

class PosixFileServicesTest : public ::testing::Test {
 protected:
  PosixFileServicesTest() {
    char name[] = "/tmp/tumbo-posix-XXXXXX";
    root_ = ::mkdtemp(name);
  }
  ~PosixFileServicesTest() override {
    if (!mount_.empty()) ::umount2(mount_.c_str(), MNT_DETACH);
    fs::remove_all(root_);
  }

  std::string At(const std::string& relative) const { return root_ + "/" + relative; }

  void Put(const std::string& relative, const std::string& bytes) {
    fs::create_directories(fs::path(At(relative)).parent_path());
    std::ofstream(At(relative), std::ios::binary) << bytes;
  }

  std::string Get(const std::string& relative) {
    std::ifstream in(At(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Mounts a small file system of the test's own at relative; false where mounting is not
  // allowed.
  bool MountTmpfs(const std::string& relative, const char* options) {
    fs::create_directories(At(relative));
    if (::mount("tmpfs", At(relative).c_str(), "tmpfs", 0, options) != 0) return false;
    mount_ = At(relative);
    return true;
  }

  std::string root_;
  std::string mount_;
  PosixFileServices files_;
};

std::string Pattern(std::size_t size) {
  std::string data(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

TEST_F(PosixFileServicesTest, LinksCountAsWhatTheyPointTo) {
  Put("lost/FILE0000.CHK", "a");
  fs::create_directories(At("lost/DIR"));
  fs::create_symlink("FILE0000.CHK", At("lost/LINK.CHK"));
  fs::create_symlink("DIR", At("lost/DIRLINK.CHK"));
  fs::create_symlink("NOWHERE", At("lost/BROKEN.CHK"));
  // A socket is not a normal file.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = At("lost/SOCK.CHK");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);

  EXPECT_EQ(files_.ListNormalFiles(At("lost/*.chk")), (Names{"FILE0000.CHK", "LINK.CHK"}));
}

TEST_F(PosixFileServicesTest, FolderThatCannotBeListedThrows) {
  fs::create_directories(At("a"));
  fs::create_symlink("loop", At("loop"));
  EXPECT_EQ(ErrorOf([&] { return files_.ListNormalFiles(At("loop/*.chk")); }),
            "Cannot list " + At("loop/") + ": Too many levels of symbolic links");
}

TEST_F(PosixFileServicesTest, RelativePatternListsTheCurrentFolder) {
  Put("FILE0000.CHK", "a");
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  const Names names = files_.ListNormalFiles("*.CHK").value();
  fs::current_path(before);
  EXPECT_EQ(names, (Names{"FILE0000.CHK"}));
}

// A Linux file name is bytes: one that is not UTF-8 (Latin-1 here) is listed, matched and read
// by those bytes, unchanged.
TEST_F(PosixFileServicesTest, NamesThatAreNotUtf8AreKeptAsBytes) {
  Put("lost/\xE9t\xE9.chk", "g");
  Put("lost/FILE0000.CHK", "a");
  EXPECT_EQ(files_.ListNormalFiles(At("lost/*.chk")), (Names{"FILE0000.CHK", "\xE9t\xE9.chk"}));
  EXPECT_EQ(files_.ListNormalFiles(At("lost/?t?.CHK")), (Names{"\xE9t\xE9.chk"}));
  EXPECT_EQ(files_.ReadWholeFile(At("lost/\xE9t\xE9.chk")), "g");
}

TEST_F(PosixFileServicesTest, RoundTripAcrossTheBufferSize) {
  constexpr std::size_t kBuffer = kFileBufferSize;
  const std::string data = Pattern(3 * kBuffer + 12345);
  const std::size_t write_steps[] = {1, 127, 128, 4097, kBuffer - 1, kBuffer + 3, 2 * kBuffer};
  auto writer = files_.OpenForWriting(At("big")).value();
  std::size_t at = 0;
  for (std::size_t i = 0; at < data.size(); ++i) {
    const std::size_t step = std::min(write_steps[i % std::size(write_steps)], data.size() - at);
    EXPECT_TRUE(writer->Write(std::string_view(data).substr(at, step)));
    at += step;
  }
  EXPECT_TRUE(writer->Close());
  ASSERT_EQ(fs::file_size(At("big")), data.size());
  ASSERT_TRUE(Get("big") == data);

  // Small reads through the buffer mixed with large reads straight into the caller's memory.
  const std::size_t read_steps[] = {128, 7, kBuffer + 1, 128, 2 * kBuffer, 1, 128};
  std::vector<char> buffer(2 * kBuffer);
  std::string back;
  auto reader = files_.OpenForReading(At("big")).value();
  for (std::size_t i = 0;; ++i) {
    const std::size_t step = read_steps[i % std::size(read_steps)];
    const std::size_t got = reader->Read(buffer.data(), step).value();
    back.append(buffer.data(), got);
    if (got < step) break;
  }
  EXPECT_EQ(back.size(), data.size()) << "a short read before the end";
  EXPECT_TRUE(back == data);
}

TEST_F(PosixFileServicesTest, SeekWithinAndBeyondTheBuffer) {
  const std::string data = Pattern(kFileBufferSize * 2 + 10);
  Put("f", data);
  auto reader = files_.OpenForReading(At("f")).value();
  char buffer[16];
  const std::uint64_t offsets[] = {
      100, 5, kFileBufferSize - 8, kFileBufferSize + 77, 3, data.size() - 16};
  for (std::uint64_t offset : offsets) {
    SCOPED_TRACE(offset);
    EXPECT_TRUE(reader->Seek(offset));
    ASSERT_EQ(reader->Read(buffer, 16).value(), 16u);
    EXPECT_EQ(std::string(buffer, 16), data.substr(offset, 16));
  }
}

TEST_F(PosixFileServicesTest, FilesBeyondFourGibibytes) {
  // Sparse: only the bytes written take room on the disk.
  constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
  const std::string across = "ACROSS4G";
  const std::string tail = "\x89PNG\r\n\x1a\n-beyond-the-mark";
  {
    const int fd = ::open(At("big.CHK").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, across.data(), across.size(), k4G - 4), 8);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), k4G + 1000),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  {
    auto reader = files_.OpenForReading(At("big.CHK")).value();
    EXPECT_EQ(reader->Info().value().size, k4G + 1000 + tail.size());
    char buffer[8];
    EXPECT_TRUE(reader->Seek(k4G - 4));
    ASSERT_EQ(reader->Read(buffer, 8).value(), 8u);
    EXPECT_EQ(std::string(buffer, 8), across);
    EXPECT_TRUE(reader->Seek(k4G + 1000));
    ASSERT_EQ(reader->Read(buffer, 4).value(), 4u);
    EXPECT_EQ(std::string(buffer, 4), tail.substr(0, 4));
  }
  // Opened afresh, so that the kernel's copy moves the bytes, not the read buffer.
  auto reader = files_.OpenForReading(At("big.CHK")).value();
  EXPECT_TRUE(reader->Seek(k4G + 1000));
  auto writer = files_.OpenForWriting(At("big.PNG")).value();
  EXPECT_EQ(writer->CopyFrom(*reader, ~std::uint64_t{0}).value(), tail.size());
  char buffer[1];
  EXPECT_EQ(reader->Read(buffer, 1).value(), 0u);
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(Get("big.PNG"), tail);
}

TEST_F(PosixFileServicesTest, ReplaceFileKeepsPermissionsAndFollowsLinks) {
  Put("tumbo.ini", "old");
  fs::permissions(At("tumbo.ini"), fs::perms(0640));
  ASSERT_TRUE(files_.ReplaceFile(At("tumbo.ini"), "new"));
  EXPECT_EQ(Get("tumbo.ini"), "new");
  EXPECT_EQ(fs::status(At("tumbo.ini")).permissions(), fs::perms(0640));

  const mode_t mask = ::umask(022);
  ASSERT_TRUE(files_.ReplaceFile(At("fresh.ini"), "x"));
  ::umask(mask);
  EXPECT_EQ(fs::status(At("fresh.ini")).permissions(), fs::perms(0644));

  // A settings file linked from elsewhere is changed where it lies; the link stays a link.
  Put("dotfiles/tumbo.ini", "linked");
  fs::create_symlink("dotfiles/tumbo.ini", At("link.ini"));
  ASSERT_TRUE(files_.ReplaceFile(At("link.ini"), "through the link"));
  EXPECT_TRUE(fs::is_symlink(At("link.ini")));
  EXPECT_EQ(Get("dotfiles/tumbo.ini"), "through the link");
}

TEST_F(PosixFileServicesTest, FullDiskNamesTheFileAndKeepsWhatWasWritten) {
  if (!MountTmpfs("small", "size=64k")) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  const std::string data = Pattern(256 * 1024);
  {
    auto writer = files_.OpenForWriting(At("small/X.JPG")).value();
    EXPECT_EQ(ErrorOf([&]() -> Status {
                if (Status written = writer->Write(data); !written) return written;
                return writer->Close();
              }),
              "Cannot write " + At("small/X.JPG") + ": No space left on device");
    EXPECT_TRUE(writer->Close());  // closed already, the failure told once
  }
  const std::string kept = Get("small/X.JPG");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_TRUE(kept == data.substr(0, kept.size()));

  // The kernel's copy (here between two file systems) fails the same way.
  Put("in.CHK", data);
  fs::remove(At("small/X.JPG"));
  {
    auto reader = files_.OpenForReading(At("in.CHK")).value();
    auto writer = files_.OpenForWriting(At("small/Y.JPG")).value();
    EXPECT_EQ(ErrorOf([&] { return writer->CopyFrom(*reader, ~std::uint64_t{0}); }),
              "Cannot write " + At("small/Y.JPG") + ": No space left on device");
  }

  // A settings file on the full disk keeps its old content, and no temporary file is left.
  fs::remove(At("small/Y.JPG"));
  std::ofstream(At("small/tumbo.ini")) << "old";
  std::ofstream(At("small/filler"), std::ios::binary) << data;  // fills the rest
  const Status outcome = files_.ReplaceFile(At("small/tumbo.ini"), data);
  EXPECT_EQ(testing::ErrorText(outcome),
            "Cannot write " + At("small/tumbo.ini") + ": No space left on device");
  EXPECT_EQ(Get("small/tumbo.ini"), "old");
  Names left;
  for (const auto& entry : fs::directory_iterator(At("small"))) {
    left.push_back(entry.path().filename());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Names{"filler", "tumbo.ini"}));
}

// A writer destroyed on the way out of a failure flushes what it buffered; when that flush fails
// there is nobody left to tell, and the destructor must not throw (it would end the process).
TEST_F(PosixFileServicesTest, WriterDestroyedOnAFullDiskKeepsWhatFitAndNeverThrows) {
  if (!MountTmpfs("small", "size=64k")) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  const std::string data = Pattern(256 * 1024);  // buffered whole: less than the write buffer
  {
    auto writer = files_.OpenForWriting(At("small/X.JPG")).value();
    EXPECT_TRUE(writer->Write(data));
    EXPECT_EQ(Get("small/X.JPG"), "") << "written before the flush";
  }
  const std::string kept = Get("small/X.JPG");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), data.size());
  EXPECT_TRUE(kept == data.substr(0, kept.size()));
}

TEST_F(PosixFileServicesTest, CopyBetweenFileSystemsGoesThroughTheBuffer) {
  if (!MountTmpfs("other", "size=16m")) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  const std::string data = Pattern(3 * kFileBufferSize + 5);
  Put("in.CHK", data);
  auto reader = files_.OpenForReading(At("in.CHK")).value();
  auto writer = files_.OpenForWriting(At("other/out")).value();
  EXPECT_TRUE(reader->Seek(9));
  // A step that ends inside a refilled buffer leaves the rest of it for the next step.
  const std::uint64_t step = kFileBufferSize / 2 + 7;
  EXPECT_EQ(writer->CopyFrom(*reader, step).value(), step);
  EXPECT_EQ(writer->CopyFrom(*reader, ~std::uint64_t{0}).value(), data.size() - 9 - step);
  EXPECT_TRUE(writer->Close());
  EXPECT_TRUE(Get("other/out") == data.substr(9));
}

// Only a regular file is read or written. A pipe (one the process holds, or a named pipe whose
// other end is open, so that an open would succeed at once), a socket and a device are refused
// as what they are not, and nothing is taken from or given to them.
TEST_F(PosixFileServicesTest, PipesSocketsAndDevicesAreNeitherReadNorWritten) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::write(pipe_fds[1], "data", 4), 4);
  const std::string held_pipe = "/proc/self/fd/" + std::to_string(pipe_fds[0]);

  fs::create_directories(At("out"));
  ASSERT_EQ(::mkfifo(At("out/READ.JPG").c_str(), 0666), 0);
  const int reader = ::open(At("out/READ.JPG").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = At("out/SOCK.JPG");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const struct {
    const char* what;
    std::string path;
    bool writing;
  } cases[] = {
      {"a pipe the process holds", held_pipe, false},
      {"a named pipe with a reader", At("out/READ.JPG"), true},
      {"a socket", socket_path, true},
      {"a socket, to read", socket_path, false},
      {"a device", "/dev/null", true},
      {"a device, to read", "/dev/zero", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = ErrorOf([&]() -> Status {
      if (c.writing) {
        const auto writer = files_.OpenForWriting(c.path);
        if (!writer) return writer.error();
        return (*writer)->Write("written");
      }
      const auto reader = files_.OpenForReading(c.path);
      if (!reader) return reader.error();
      return {};
    });
    EXPECT_EQ(error, "Cannot open " + c.path + (c.writing ? " for writing" : " for reading") +
                         ": not a regular file");
  }
  // It would never end.
  EXPECT_EQ(ErrorOf(files_.ReadWholeFile("/dev/zero")),
            "Cannot read /dev/zero: not a regular file");
  char buffer[8];
  EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "bytes reached the named pipe";
  EXPECT_EQ(::read(pipe_fds[0], buffer, sizeof buffer), 4) << "bytes were taken from the pipe";
  for (int fd : {pipe_fds[0], pipe_fds[1], reader, sock}) ::close(fd);
}

TEST_F(PosixFileServicesTest, ReadOnlyFileSystem) {
  if (!MountTmpfs("ro", "size=1m")) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  std::ofstream(At("ro/tumbo.ini")) << "old";
  ASSERT_EQ(::mount(nullptr, At("ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  EXPECT_FALSE(files_.CanWriteInFolder(At("ro")));
  EXPECT_EQ(testing::ErrorText(files_.ReplaceFile(At("ro/tumbo.ini"), "new")),
            "Cannot write " + At("ro/tumbo.ini") + ": Read-only file system");
  EXPECT_EQ(ErrorOf([&] { return files_.OpenForWriting(At("ro/X.JPG")); }),
            "Cannot open " + At("ro/X.JPG") + " for writing: Read-only file system");
  EXPECT_EQ(Get("ro/tumbo.ini"), "old");
  EXPECT_FALSE(files_.CreateFolders(At("ro/sub")));
}

// Each of two processes adds 1 to a counter in a file, many times, under the lock: no update may
// be lost, and the lock must hold although every write puts a new file in place of the old.
TEST_F(PosixFileServicesTest, LockForUpdateGuardsReadModifyWriteBetweenProcesses) {
  const std::string path = At("counter.ini");
  ASSERT_TRUE(files_.ReplaceFile(path, "0"));
  constexpr int kRounds = 60;
  auto add = [&path] {
    PosixFileServices files;
    for (int i = 0; i < kRounds; ++i) {
      auto lock = files.LockForUpdate(path).value();
      const int value = std::stoi(files.ReadWholeFile(path).value().value_or("0"));
      ::usleep(200);  // widen the window in which an unguarded update would be lost
      if (!files.ReplaceFile(path, std::to_string(value + 1))) return false;
    }
    return true;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) std::_Exit(add() ? 0 : 1);
  const bool parent_ok = add();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(parent_ok);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Get("counter.ini"), std::to_string(2 * kRounds));
}

// A close request (a signal that interrupts a wait, as the program's close signals are set up to)
// ends the wait for a lock that another process holds and does not release.
TEST_F(PosixFileServicesTest, CloseRequestEndsTheWaitForALock) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
    ::flock(fd, LOCK_EX);
    [[maybe_unused]] const ssize_t told = ::write(ready[1], "x", 1);
    ::sleep(15);  // long after the close request; a wait that outlasts it shows the fault
    std::_Exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  struct sigaction action {
  }, old{};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART
  ::sigaction(SIGALRM, &action, &old);
  ::alarm(1);
  const auto started = std::chrono::steady_clock::now();
  const Result<std::unique_ptr<FileLock>> lock = files_.LockForUpdate(At("tumbo.ini"));
  const auto waited = std::chrono::steady_clock::now() - started;
  ::alarm(0);
  ::sigaction(SIGALRM, &old, nullptr);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(ErrorOf(lock),
            "Cannot lock " + At("tumbo.ini") + " for an update: Interrupted system call");
}

TEST_F(PosixFileServicesTest, OpenFilesNeedNeitherTheirFolderNorTheirServices) {
  std::unique_ptr<WritableFile> first, second;
  std::unique_ptr<ReadableFile> reader;
  Put("in", "read after all");
  {
    PosixFileServices files;
    first = files.OpenForWriting(At("a")).value();
    second = files.OpenForWriting(At("b")).value();
    reader = files.OpenForReading(At("in")).value();
  }
  EXPECT_TRUE(first->Write("first"));
  EXPECT_TRUE(second->Write("second"));
  fs::remove_all(root_);  // the folder goes away under the open files
  char buffer[32];
  EXPECT_EQ(std::string(buffer, reader->Read(buffer, sizeof buffer).value()), "read after all");
  EXPECT_NO_THROW(first->Close());  // an unlinked file still takes its bytes
  EXPECT_NO_THROW(second.reset());
  fs::create_directories(root_);
  auto writer = files_.OpenForWriting(At("c")).value();
  EXPECT_TRUE(writer->Write("kept"));
  writer.reset();
  EXPECT_EQ(Get("c"), "kept");
}

}  // namespace
}  // namespace tumbo
