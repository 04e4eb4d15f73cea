// The contract of FileServices, checked the same way on the POSIX implementation (in a real
// temporary folder) and on the in-memory fake, so that the fake stays faithful to what the
// program meets on a real system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakes/memory_file_services.h"
#include "platform/platform_error.h"
#include "error_of.h"
#include "platform/posix_file_services.h"

namespace tumbo {
namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;
using testing::ErrorOf;

// A folder tree for one test, with the file services that work on it.
class World {
 public:
  virtual ~World() = default;
  virtual FileServices& files() = 0;
  // The absolute path of the test's folder, without a closing '/'.
  virtual std::string root() const = 0;
  virtual void AddFile(const std::string& relative, const std::string& bytes) = 0;
  virtual void AddFolder(const std::string& relative) = 0;
  // An entry that is neither file nor folder (a named pipe on disk).
  virtual void AddSpecial(const std::string& relative) = 0;
  // A file without write permission for anyone.
  virtual void MakeReadOnlyFile(const std::string& relative) = 0;
  virtual std::optional<std::string> Contents(const std::string& relative) = 0;
  // Every regular file below the root, hidden ones too, as paths relative to it, sorted.
  virtual Names AllFiles() = 0;
  std::string At(const std::string& relative) const { return root() + "/" + relative; }
};

class DiskWorld : public World {
 public:
  DiskWorld() {
    char name[] = "/tmp/tumbo-platform-XXXXXX";
    root_ = ::mkdtemp(name);
  }
  ~DiskWorld() override {
    files_.CloseAll();
    fs::remove_all(root_);
  }
  FileServices& files() override { return files_; }
  std::string root() const override { return root_; }
  void AddFile(const std::string& relative, const std::string& bytes) override {
    fs::create_directories(fs::path(At(relative)).parent_path());
    std::ofstream(At(relative), std::ios::binary) << bytes;
  }
  void AddFolder(const std::string& relative) override { fs::create_directories(At(relative)); }
  void AddSpecial(const std::string& relative) override {
    ASSERT_EQ(::mkfifo(At(relative).c_str(), 0666), 0);
  }
  void MakeReadOnlyFile(const std::string& relative) override {
    fs::permissions(At(relative), fs::perms::owner_read | fs::perms::group_read);
  }
  std::optional<std::string> Contents(const std::string& relative) override {
    std::ifstream in(At(relative), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  Names AllFiles() override {
    Names names;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), root_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string root_;
  PosixFileServices files_;
};

class MemoryWorld : public World {
 public:
  FileServices& files() override { return files_; }
  std::string root() const override { return "/work/t"; }
  void AddFile(const std::string& relative, const std::string& bytes) override {
    files_.AddFile(At(relative), bytes);
  }
  void AddFolder(const std::string& relative) override { files_.AddFolder(At(relative)); }
  void AddSpecial(const std::string& relative) override { files_.AddSpecial(At(relative)); }
  void MakeReadOnlyFile(const std::string& relative) override { files_.MakeReadOnly(At(relative)); }
  std::optional<std::string> Contents(const std::string& relative) override {
    return files_.Contents(At(relative));
  }
  Names AllFiles() override {
    Names names;
    for (const auto& path : files_.AllFiles()) names.push_back(path.substr(root().size() + 1));
    return names;
  }

 private:
  testing::MemoryFileServices files_;
};

class FileServicesConformance : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "posix") {
      world_ = std::make_unique<DiskWorld>();
    } else {
      world_ = std::make_unique<MemoryWorld>();
    }
  }
  World& world() { return *world_; }
  FileServices& files() { return world_->files(); }
  std::string At(const std::string& relative) { return world_->At(relative); }

 private:
  std::unique_ptr<World> world_;
};

TEST_P(FileServicesConformance, ListsOnlyVisibleRegularFilesThatMatch) {
  world().AddFile("lost/FILE0000.CHK", "a");
  world().AddFile("lost/file0001.chk", "b");
  world().AddFile("lost/B.CHK", "");
  world().AddFile("lost/.hidden.chk", "c");
  world().AddFile("lost/README", "d");
  world().AddFile("lost/a.chkx", "e");
  world().AddFile("lost/-x y.chk", "f");
  world().AddFile("lost/\xE9t\xE9.chk", "g");
  world().AddFile("lost/sub/FILE0002.CHK", "h");
  world().AddFile("lost/.hid/FILE0003.CHK", "i");
  world().AddFolder("lost/DIR.CHK");
  world().AddSpecial("lost/PIPE.CHK");
  const Names all_chk = {"-x y.chk", "B.CHK", "FILE0000.CHK", "file0001.chk", "\xE9t\xE9.chk"};

  const struct {
    std::string pattern;
    Names expected;
  } cases[] = {
      {At("lost/*.chk"), all_chk},
      {At("lost/*.CHK"), all_chk},
      {At("lost/FILE000?.CHK"), {"FILE0000.CHK", "file0001.chk"}},
      {At("lost/?.chk"), {"B.CHK"}},
      {At("lost/*.*"),
       {"-x y.chk", "B.CHK", "FILE0000.CHK", "README", "a.chkx", "file0001.chk", "\xE9t\xE9.chk"}},
      {At("lost/*"),
       {"-x y.chk", "B.CHK", "FILE0000.CHK", "README", "a.chkx", "file0001.chk", "\xE9t\xE9.chk"}},
      {At("lost/readme"), {"README"}},  // exact name, letter case not counting
      {At("lost/FILE0000.CHK"), {"FILE0000.CHK"}},
      {At("lost/DIR.CHK"), {}},  // a folder names no normal file
      {At("lost/"), {}},         // an empty last part names nothing
      {At("lost/.hidden.chk"), {}},
      {At("missing/*.chk"), {}},
      {At("lost/README/*.chk"), {}},  // the folder part is a file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(files().ListNormalFiles(c.pattern), c.expected);
  }
}

TEST_P(FileServicesConformance, ReadsAndWritesInOddCounts) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7 + i / 256);
  world().AddFolder("out");
  files().OpenForWriting(2, At("out/data"));
  for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 509 + 1) {
    files().Write(2, std::string_view(data).substr(at, step));
  }
  files().Close(2);
  ASSERT_EQ(world().Contents("out/data"), data);

  files().OpenForReading(1, At("out/data"));
  std::string back;
  char buffer[333];
  for (std::size_t step = 1; !files().AtEnd(1); step = step * 5 % 333 + 1) {
    const std::size_t got = files().Read(1, buffer, step);
    ASSERT_GT(got, 0u);
    ASSERT_TRUE(got == step || files().AtEnd(1)) << "short read before the end";
    back.append(buffer, got);
  }
  EXPECT_EQ(back, data);
  EXPECT_EQ(files().Read(1, buffer, 10), 0u);  // past the end
  EXPECT_TRUE(files().AtEnd(1));
  files().Close(1);
}

TEST_P(FileServicesConformance, ShortReadOnlyAtTheEnd) {
  world().AddFile("f", "0123456789");
  files().OpenForReading(1, At("f"));
  char buffer[128];
  EXPECT_FALSE(files().AtEnd(1));
  EXPECT_EQ(files().Read(1, buffer, 4), 4u);
  EXPECT_EQ(files().Read(1, buffer, 128), 6u);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_TRUE(files().AtEnd(1));
  files().Seek(1, 8);
  EXPECT_FALSE(files().AtEnd(1));
  EXPECT_EQ(files().Read(1, buffer, 128), 2u);
  files().Seek(1, 1000);
  EXPECT_TRUE(files().AtEnd(1));
  EXPECT_EQ(files().Read(1, buffer, 128), 0u);
  files().Close(1);

  world().AddFile("empty", "");
  files().OpenForReading(1, At("empty"));
  EXPECT_TRUE(files().AtEnd(1));
  files().Close(1);
}

TEST_P(FileServicesConformance, OpenForWritingReplacesTheWholeFile) {
  world().AddFile("X.JPG", std::string(10000, 'o'));
  const FileInfo before = *files().InfoOfPath(At("X.JPG"));
  files().OpenForWriting(2, At("X.JPG"));
  files().Write(2, "short");
  EXPECT_EQ(files().InfoOf(2).size, 5u);  // counts what is still buffered
  files().Close(2);
  EXPECT_EQ(world().Contents("X.JPG"), "short");
  EXPECT_TRUE(files().InfoOfPath(At("X.JPG"))->SameFileAs(before));
  files().Close(2);  // no longer open: nothing happens
}

TEST_P(FileServicesConformance, CopyToEndTakesEverythingFromTheReadPosition) {
  std::string data = "HEADER";
  // Larger than the POSIX read buffer: part comes from the buffer, the rest from the copy.
  for (int i = 0; i < 2500000; ++i) data += static_cast<char>('a' + i % 26);
  world().AddFile("in.CHK", data);
  world().AddFolder("out");
  files().OpenForReading(1, At("in.CHK"));
  files().OpenForWriting(2, At("out/in.TXT"));
  char buffer[6];
  ASSERT_EQ(files().Read(1, buffer, 6), 6u);  // the rest sits partly in the read buffer
  files().Write(2, "[");                      // and this in the write buffer
  EXPECT_EQ(files().CopyToEnd(1, 2), data.size() - 6);
  EXPECT_TRUE(files().AtEnd(1));
  EXPECT_EQ(files().CopyToEnd(1, 2), 0u);
  files().Write(2, "]");
  files().CloseAll();
  EXPECT_EQ(world().Contents("out/in.TXT"), "[" + data.substr(6) + "]");

  files().OpenForReading(1, At("in.CHK"));
  files().OpenForWriting(2, At("out/tail"));
  files().Seek(1, data.size() - 3);
  EXPECT_EQ(files().CopyToEnd(1, 2), 3u);
  files().CloseAll();
  EXPECT_EQ(world().Contents("out/tail"), data.substr(data.size() - 3));
}

TEST_P(FileServicesConformance, CopyBytesStopsAtItsCountAndReadingGoesOnBehindIt) {
  std::string data;
  for (int i = 0; i < 2500000; ++i) data += static_cast<char>('a' + i % 23);
  world().AddFile("in.CHK", data);
  world().AddFolder("out");
  files().OpenForReading(1, At("in.CHK"));
  files().OpenForWriting(2, At("out/steps"));
  char buffer[3];
  ASSERT_EQ(files().Read(1, buffer, 3), 3u);
  // Steps inside the read buffer, across its end, and one that meets the end of the file.
  const std::uint64_t steps[] = {5, 2000000, 499990};
  std::uint64_t at = 3;
  for (std::uint64_t step : steps) {
    SCOPED_TRACE(step);
    const std::uint64_t expected = std::min<std::uint64_t>(step, data.size() - at);
    EXPECT_EQ(files().CopyBytes(1, 2, step), expected);
    at += expected;
  }
  EXPECT_EQ(at, data.size() - 2);
  ASSERT_EQ(files().Read(1, buffer, 3), 2u);  // what no step took is still there to read
  EXPECT_EQ(std::string(buffer, 2), data.substr(data.size() - 2));
  EXPECT_EQ(files().CopyBytes(1, 2, 10), 0u);
  files().CloseAll();
  EXPECT_TRUE(world().Contents("out/steps") == data.substr(3, data.size() - 5));
}

TEST_P(FileServicesConformance, FailuresNameTheOperationThePathAndTheReason) {
  world().AddFolder("lost/DIR");
  world().AddFile("lost/README", "x");
  const struct {
    const char* name;
    std::function<void()> call;
    std::string expected;
  } cases[] = {
      {"missing file", [&] { files().OpenForReading(1, At("lost/NONE.CHK")); },
       "Cannot open " + At("lost/NONE.CHK") + " for reading: No such file or directory"},
      {"folder", [&] { files().OpenForReading(1, At("lost/DIR")); },
       "Cannot open " + At("lost/DIR") + " for reading: Is a directory"},
      {"folder as output", [&] { files().OpenForWriting(2, At("lost/DIR")); },
       "Cannot open " + At("lost/DIR") + " for writing: Is a directory"},
      {"missing folder", [&] { files().OpenForWriting(2, At("none/X.JPG")); },
       "Cannot open " + At("none/X.JPG") + " for writing: No such file or directory"},
      {"folder part is a file", [&] { files().OpenForWriting(2, At("lost/README/X.JPG")); },
       "Cannot open " + At("lost/README/X.JPG") + " for writing: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.call), c.expected);
    files().CloseAll();
  }
}

TEST_P(FileServicesConformance, ReplaceFileWritesWholeOrLeavesTheOldFile) {
  world().AddFile("cfg/tumbo.ini", "old\r\n");
  ASSERT_TRUE(files().ReplaceFile(At("cfg/tumbo.ini"), "new\r\n"));
  EXPECT_EQ(world().Contents("cfg/tumbo.ini"), "new\r\n");
  ASSERT_TRUE(files().ReplaceFile(At("cfg/fresh.ini"), ""));
  EXPECT_EQ(world().Contents("cfg/fresh.ini"), "");

  world().AddFile("cfg/locked.ini", "keep");
  world().MakeReadOnlyFile("cfg/locked.ini");
  world().AddFolder("cfg/dir.ini");
  const struct {
    const char* name;
    std::string path;
    std::string reason;
  } failures[] = {
      {"read-only file", At("cfg/locked.ini"), "Permission denied"},
      {"a folder", At("cfg/dir.ini"), "Is a directory"},
      {"missing folder", At("none/tumbo.ini"), "No such file or directory"},
      {"folder part is a file", At("cfg/tumbo.ini/x.ini"), "Not a directory"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = files().ReplaceFile(c.path, "changed");
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.error, "Cannot write " + c.path + ": " + c.reason);
  }
  EXPECT_EQ(world().Contents("cfg/locked.ini"), "keep");
  EXPECT_EQ(world().Contents("cfg/tumbo.ini"), "new\r\n");
  // No temporary file stays behind, after success or failure.
  EXPECT_EQ(world().AllFiles(), (Names{"cfg/fresh.ini", "cfg/locked.ini", "cfg/tumbo.ini"}));
}

TEST_P(FileServicesConformance, WholeFileAndFolderHelpers) {
  world().AddFile("a/b.ini", "k=v\n");
  world().AddFolder("a/c");
  EXPECT_EQ(files().ReadWholeFile(At("a/b.ini")), "k=v\n");
  EXPECT_EQ(files().ReadWholeFile(At("a/c")), std::nullopt);
  EXPECT_EQ(files().ReadWholeFile(At("a/none")), std::nullopt);
  EXPECT_EQ(files().InfoOfPath(At("a/none")), std::nullopt);
  EXPECT_EQ(files().InfoOfPath(At("a/b.ini"))->size, 4u);

  EXPECT_TRUE(files().IsFolder(At("a/c")));
  EXPECT_FALSE(files().IsFolder(At("a/b.ini")));
  EXPECT_FALSE(files().IsFolder(At("a/none")));
  EXPECT_TRUE(files().CanWriteInFolder(At("a")));
  EXPECT_FALSE(files().CanWriteInFolder(At("a/none")));

  EXPECT_TRUE(files().MakeFolders(At("x/y/z")));
  EXPECT_TRUE(files().IsFolder(At("x/y/z")));
  EXPECT_TRUE(files().MakeFolders(At("x/y/z")));
  EXPECT_FALSE(files().MakeFolders(At("a/b.ini/sub")));
}

TEST_P(FileServicesConformance, ReplacedFileIsANewFileAndTheLockIsHeldAcrossIt) {
  world().AddFile("tumbo.ini", "1");
  const FileInfo before = *files().InfoOfPath(At("tumbo.ini"));
  {
    auto lock = files().LockForUpdate(At("tumbo.ini"));
    ASSERT_TRUE(files().ReplaceFile(At("tumbo.ini"), "22"));
  }
  const FileInfo after = *files().InfoOfPath(At("tumbo.ini"));
  EXPECT_FALSE(after.SameFileAs(before));
  EXPECT_EQ(after.size, 2u);
}

INSTANTIATE_TEST_SUITE_P(Both, FileServicesConformance, ::testing::Values("posix", "memory"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tumbo
