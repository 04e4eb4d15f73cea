// The in-memory file services that other subsystems' tests stand on: the listing rules, the
// numbered files, and above all the faults they inject.
#include "fakes/memory_file_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform_error.h"
#include "error_of.h"

namespace tumbo::testing {
namespace {

using Names = std::vector<std::string>;

std::string ReadAll(FileServices& files, int number) {
  std::string all;
  char buffer[7];
  while (!files.AtEnd(number)) {
    const std::size_t n = files.Read(number, buffer, sizeof buffer);
    all.append(buffer, n);
  }
  return all;
}

class MemoryFileServicesTest : public ::testing::Test {
 protected:
  MemoryFileServices files;
};

TEST_F(MemoryFileServicesTest, ListsNormalFilesAsTheContractSays) {
  files.AddFile("/lost/FILE0000.CHK", "a");
  files.AddFile("/lost/file0001.chk", "b");
  files.AddFile("/lost/B.CHK", "");
  files.AddFile("/lost/.hidden.chk", "c");
  files.AddFile("/lost/README", "d");
  files.AddFile("/lost/a.chkx", "e");
  files.AddFile("/lost/sub/FILE0002.CHK", "f");
  files.AddFolder("/lost/DIR.CHK");
  files.AddSpecial("/lost/PIPE.CHK");
  files.AddFile("/lost/\xE9t\xE9.chk", "g");

  const struct {
    const char* pattern;
    Names expected;
  } cases[] = {
      {"/lost/*.chk", {"B.CHK", "FILE0000.CHK", "file0001.chk", "\xE9t\xE9.chk"}},
      {"/lost/*.CHK", {"B.CHK", "FILE0000.CHK", "file0001.chk", "\xE9t\xE9.chk"}},
      {"/lost/FILE000?.CHK", {"FILE0000.CHK", "file0001.chk"}},
      {"/lost/*.*", {"B.CHK", "FILE0000.CHK", "README", "a.chkx", "file0001.chk", "\xE9t\xE9.chk"}},
      {"/lost/readme", {"README"}},
      {"/lost/", {}},
      {"/lost/sub", {}},
      {"/missing/*.chk", {}},
      {"/lost/README/*", {}},
      {"//lost//*.chk", {"B.CHK", "FILE0000.CHK", "file0001.chk", "\xE9t\xE9.chk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(files.ListNormalFiles(c.pattern), c.expected);
  }
}

TEST_F(MemoryFileServicesTest, UnreadableFolderCannotBeListed) {
  files.AddFile("/lost/FILE0000.CHK", "a");
  files.MakeUnreadable("/lost");
  EXPECT_EQ(ErrorOf([&] { files.ListNormalFiles("/lost/*.chk"); }),
            "Cannot list /lost/: Permission denied");
}

TEST_F(MemoryFileServicesTest, ReadsInSmallCountsAndStopsAtTheEnd) {
  files.AddFile("/a", "0123456789abcdefghij");
  files.OpenForReading(1, "/a");
  char buffer[8];
  EXPECT_EQ(files.Read(1, buffer, 8), 8u);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  files.Seek(1, 18);
  EXPECT_EQ(files.Read(1, buffer, 8), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ij");
  EXPECT_TRUE(files.AtEnd(1));
  EXPECT_EQ(files.Read(1, buffer, 8), 0u);
  files.Seek(1, 1000);
  EXPECT_TRUE(files.AtEnd(1));
  files.Close(1);
  files.Close(1);  // nothing happens
  EXPECT_EQ(files.ReadStatsOf("/a").opens, 1);
  EXPECT_EQ(files.ReadStatsOf("/a").read_calls, 3u);
  EXPECT_EQ(files.ReadStatsOf("/a").bytes_read, 10u);
}

TEST_F(MemoryFileServicesTest, WritingReplacesTheWholeFileAndKeepsItsIdentity) {
  files.AddFile("/out/X.JPG", "old old old");
  const FileInfo before = *files.InfoOfPath("/out/X.JPG");
  files.OpenForWriting(2, "/out/X.JPG");
  files.Write(2, "new");
  const FileInfo during = files.InfoOf(2);
  files.Write(2, "er");
  files.Close(2);
  const FileInfo after = *files.InfoOfPath("/out/X.JPG");
  EXPECT_EQ(files.Contents("/out/X.JPG"), "newer");
  EXPECT_TRUE(after.SameFileAs(before));
  EXPECT_NE(during.modified_ns, after.modified_ns);  // every write counts as a change
  EXPECT_EQ(after.size, 5u);
}

TEST_F(MemoryFileServicesTest, CopyToEndCopiesFromTheReadPosition) {
  files.AddFile("/in", "headerBODY-TO-THE-END");
  files.AddFolder("/out");
  files.OpenForReading(1, "/in");
  files.OpenForWriting(2, "/out/f");
  files.Seek(1, 6);
  files.Write(2, ">");
  EXPECT_EQ(files.CopyToEnd(1, 2), 15u);
  EXPECT_TRUE(files.AtEnd(1));
  files.Write(2, "<");
  files.CloseAll();
  EXPECT_EQ(files.Contents("/out/f"), ">BODY-TO-THE-END<");
}

TEST_F(MemoryFileServicesTest, OpenFailuresNameThePathAndTheReason) {
  files.AddFile("/lost/FILE0000.CHK", "a");
  files.AddFolder("/lost/DIR");
  files.AddFile("/ro/old.JPG", "x");
  files.MakeReadOnly("/ro");
  files.AddFile("/rofile", "x");
  files.MakeReadOnly("/rofile");
  files.MakeUnreadable("/lost/FILE0000.CHK");
  const struct {
    const char* name;
    std::function<void()> open;
    const char* expected;
  } cases[] = {
      {"unreadable", [&] { files.OpenForReading(1, "/lost/FILE0000.CHK"); },
       "Cannot open /lost/FILE0000.CHK for reading: Permission denied"},
      {"missing", [&] { files.OpenForReading(1, "/lost/NONE.CHK"); },
       "Cannot open /lost/NONE.CHK for reading: No such file or directory"},
      {"folder", [&] { files.OpenForReading(1, "/lost/DIR"); },
       "Cannot open /lost/DIR for reading: Is a directory"},
      {"new file in read-only folder", [&] { files.OpenForWriting(2, "/ro/new.JPG"); },
       "Cannot open /ro/new.JPG for writing: Permission denied"},
      {"read-only file", [&] { files.OpenForWriting(2, "/rofile"); },
       "Cannot open /rofile for writing: Permission denied"},
      {"missing folder", [&] { files.OpenForWriting(2, "/none/x.JPG"); },
       "Cannot open /none/x.JPG for writing: No such file or directory"},
      {"folder is a file", [&] { files.OpenForWriting(2, "/rofile/x.JPG"); },
       "Cannot open /rofile/x.JPG for writing: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.open), c.expected);
    files.CloseAll();
  }
  // An existing writable file in a read-only folder can still be rewritten, as on POSIX.
  files.OpenForWriting(2, "/ro/old.JPG");
  files.Write(2, "y");
  files.Close(2);
  EXPECT_EQ(files.Contents("/ro/old.JPG"), "y");
  EXPECT_FALSE(files.CanWriteInFolder("/ro"));
  EXPECT_TRUE(files.CanWriteInFolder("/lost"));
}

TEST_F(MemoryFileServicesTest, FullDiskKeepsWhatFitAndNamesTheFile) {
  files.AddFolder("/out");
  files.SetDiskBudget(10);
  files.OpenForWriting(2, "/out/A.JPG");
  files.Write(2, "123456");
  EXPECT_EQ(ErrorOf([&] { files.Write(2, "789abc"); }),
            "Cannot write /out/A.JPG: No space left on device");
  files.Close(2);
  EXPECT_EQ(files.Contents("/out/A.JPG"), "123456789a");

  files.ClearDiskBudget();
  files.AddFile("/in", "0123456789");
  files.SetDiskBudget(4);
  files.OpenForReading(1, "/in");
  files.OpenForWriting(2, "/out/B.JPG");
  EXPECT_EQ(ErrorOf([&] { files.CopyToEnd(1, 2); }),
            "Cannot write /out/B.JPG: No space left on device");
  files.CloseAll();
  EXPECT_EQ(files.Contents("/out/B.JPG"), "0123");
}

TEST_F(MemoryFileServicesTest, ReplaceFileIsAllOrNothing) {
  files.AddFile("/p/tumbo.ini", "old");
  const FileInfo before = *files.InfoOfPath("/p/tumbo.ini");
  ASSERT_TRUE(files.ReplaceFile("/p/tumbo.ini", "new content"));
  EXPECT_EQ(files.Contents("/p/tumbo.ini"), "new content");
  EXPECT_FALSE(files.InfoOfPath("/p/tumbo.ini")->SameFileAs(before));  // renamed into place
  EXPECT_TRUE(files.ReplaceFile("/p/fresh.ini", "x"));
  EXPECT_EQ(files.Contents("/p/fresh.ini"), "x");

  files.SetDiskBudget(5);
  Outcome full = files.ReplaceFile("/p/tumbo.ini", "far too long");
  EXPECT_FALSE(full);
  EXPECT_EQ(full.error, "Cannot write /p/tumbo.ini: No space left on device");
  EXPECT_EQ(files.Contents("/p/tumbo.ini"), "new content");
  files.ClearDiskBudget();

  files.MakeReadOnly("/p/tumbo.ini");
  EXPECT_EQ(files.ReplaceFile("/p/tumbo.ini", "z").error,
            "Cannot write /p/tumbo.ini: Permission denied");
  files.MakeReadOnly("/p");
  EXPECT_EQ(files.ReplaceFile("/p/fresh.ini", "z").error,
            "Cannot write /p/fresh.ini: Permission denied");
  EXPECT_EQ(files.ReplaceFile("/none/a.ini", "z").error,
            "Cannot write /none/a.ini: No such file or directory");
  EXPECT_EQ(files.AllFiles(), (Names{"/p/fresh.ini", "/p/tumbo.ini"}));
  EXPECT_EQ(files.Contents("/p/fresh.ini"), "x");
}

TEST_F(MemoryFileServicesTest, ReadWholeFileGivesNothingForWhatCannotBeRead) {
  files.AddFile("/a.ini", "k=v");
  files.AddFile("/b.ini", "secret");
  files.MakeUnreadable("/b.ini");
  files.AddFolder("/c.ini");
  EXPECT_EQ(files.ReadWholeFile("/a.ini"), "k=v");
  EXPECT_EQ(files.ReadWholeFile("/b.ini"), std::nullopt);
  EXPECT_EQ(files.ReadWholeFile("/c.ini"), std::nullopt);
  EXPECT_EQ(files.ReadWholeFile("/d.ini"), std::nullopt);
  EXPECT_EQ(files.ReadStatsOf("/a.ini").opens, 1);
  EXPECT_TRUE(files.InfoOfPath("/b.ini").has_value());  // stat still works
}

TEST_F(MemoryFileServicesTest, FileVanishesAfterItWasListed) {
  files.AddFile("/lost/FILE0000.CHK", "a");
  files.AddFile("/lost/FILE0001.CHK", "b");
  files.VanishAfterListing("/lost/FILE0000.CHK");
  EXPECT_EQ(files.ListNormalFiles("/lost/*.chk"), (Names{"FILE0000.CHK", "FILE0001.CHK"}));
  EXPECT_EQ(ErrorOf([&] { files.OpenForReading(1, "/lost/FILE0000.CHK"); }),
            "Cannot open /lost/FILE0000.CHK for reading: No such file or directory");
  EXPECT_EQ(files.ListNormalFiles("/lost/*.chk"), (Names{"FILE0001.CHK"}));
}

TEST_F(MemoryFileServicesTest, OpenFileKeepsItsContentWhenItsPathIsReplaced) {
  files.AddFile("/a", "first");
  files.OpenForReading(1, "/a");
  files.Remove("/a");
  files.AddFile("/a", "second");
  EXPECT_EQ(ReadAll(files, 1), "first");
}

TEST_F(MemoryFileServicesTest, LocksAreCountedAndReleased) {
  {
    auto lock = files.LockForUpdate("/p/tumbo.ini");
    EXPECT_TRUE(files.IsLocked("/p/tumbo.ini"));
    EXPECT_THROW(files.LockForUpdate("/p/tumbo.ini"), std::logic_error);
  }
  EXPECT_FALSE(files.IsLocked("/p/tumbo.ini"));
  EXPECT_EQ(files.LocksTaken("/p/tumbo.ini"), 1);
}

TEST_F(MemoryFileServicesTest, MakeFoldersStopsAtFilesAndReadOnlyFolders) {
  EXPECT_TRUE(files.MakeFolders("/home/u/.config/tumbo"));
  EXPECT_TRUE(files.IsFolder("/home/u/.config/tumbo"));
  EXPECT_TRUE(files.MakeFolders("/home/u/.config/tumbo"));
  files.AddFile("/home/u/file", "");
  EXPECT_FALSE(files.MakeFolders("/home/u/file/sub"));
  files.MakeReadOnly("/home/u");
  EXPECT_FALSE(files.MakeFolders("/home/u/new/sub"));
  EXPECT_FALSE(files.Exists("/home/u/new"));
}

TEST_F(MemoryFileServicesTest, NumbersInUseAreAProgrammingError) {
  files.AddFile("/a", "x");
  files.OpenForReading(1, "/a");
  EXPECT_THROW(files.OpenForReading(1, "/a"), std::logic_error);
  EXPECT_THROW(files.Write(1, "x"), std::logic_error);
  EXPECT_THROW(files.Read(2, nullptr, 0), std::logic_error);
}

}  // namespace
}  // namespace tumbo::testing
