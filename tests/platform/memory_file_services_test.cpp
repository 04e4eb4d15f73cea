// The in-memory file services that other subsystems' tests stand on: the listing rules, the
// open files, and above all the faults they inject.
#include "fakes/memory_file_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "error_of.h"
#include "fakes/forwarding_file_services.h"
#include "platform/error.h"

namespace tumbo::testing {
namespace {

using Names = std::vector<std::string>;

// Reads in 7-byte pieces until a Read returns fewer bytes than asked, so a 20-byte file takes
// reads of 7, 7 and 6. A length that is a multiple of 7 ends with one extra Read that returns 0.
std::string ReadAll(ReadableFile& file) {
  std::string all;
  char buffer[7];
  // n starts at the buffer size only so that the first pass runs. After that, a full buffer is the
  // only thing that keeps the loop going.
  for (std::size_t n = sizeof buffer; n == sizeof buffer;) {
    n = file.Read(buffer, sizeof buffer).value();
    all.append(buffer, n);
  }
  return all;
}

class MemoryFileServicesTest : public ::testing::Test {
 protected:
  // Each test gets its own empty services, built fresh by the fixture.
  MemoryFileServices files;
};

// The listing skips the hidden file, the folder, the special entry and the file in the subfolder.
// It matches names without regard to case and returns them sorted by byte, so upper-case names
// come before lower-case ones. "*.*" also matches README, which has no dot. A missing folder, a
// file used as a folder, an empty pattern and a bare folder name all give an empty list rather
// than an error, and doubled separators are taken as single ones.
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

// The failure names the folder with a closing '/', not the pattern.
TEST_F(MemoryFileServicesTest, UnreadableFolderCannotBeListed) {
  files.AddFile("/lost/FILE0000.CHK", "a");
  files.MakeUnreadable("/lost");
  EXPECT_EQ(ErrorOf([&] { return files.ListNormalFiles("/lost/*.chk"); }),
            "Cannot list /lost/: Permission denied");
}

// After Seek(18), only 2 of the 20 bytes remain. The third Read returns 0 but still counts as a
// call, so read_calls is 3 while bytes_read is 8 + 2 = 10. Seeking past the end succeeds and
// leaves the size at 20.
TEST_F(MemoryFileServicesTest, ReadsInSmallCountsAndStopsAtTheEnd) {
  files.AddFile("/a", "0123456789abcdefghij");
  auto file = files.OpenForReading("/a").value();
  char buffer[8];
  EXPECT_EQ(file->Read(buffer, 8).value(), 8u);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_TRUE(file->Seek(18));
  EXPECT_EQ(file->Read(buffer, 8).value(), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ij");
  EXPECT_EQ(file->Read(buffer, 8).value(), 0u);
  EXPECT_TRUE(file->Seek(1000));
  EXPECT_EQ(file->Info().value().size, 20u);
  EXPECT_EQ(files.ReadStatsOf("/a").opens, 1);
  EXPECT_EQ(files.ReadStatsOf("/a").read_calls, 3u);
  EXPECT_EQ(files.ReadStatsOf("/a").bytes_read, 10u);
}

// Writing "new" after the open leaves a size of 3, not 11, so none of the old bytes survive. The
// file keeps the id it had before the open.
TEST_F(MemoryFileServicesTest, WritingReplacesTheWholeFileAndKeepsItsIdentity) {
  files.AddFile("/out/X.JPG", "old old old");
  const FileInfo before = files.InfoOfPath("/out/X.JPG").value().value();
  auto writer = files.OpenForWriting("/out/X.JPG").value();
  EXPECT_TRUE(writer->Write("new"));
  const FileInfo during = files.InfoOfPath("/out/X.JPG").value().value();
  EXPECT_EQ(during.size, 3u);  // nothing is buffered
  EXPECT_TRUE(writer->Write("er"));
  EXPECT_TRUE(writer->Close());
  const FileInfo after = files.InfoOfPath("/out/X.JPG").value().value();
  EXPECT_EQ(files.Contents("/out/X.JPG"), "newer");
  EXPECT_TRUE(after.id == before.id);
  EXPECT_NE(during.modified_ns, after.modified_ns);  // every write counts as a change
  EXPECT_EQ(after.size, 5u);
}

// A copy reads its source like one Read call, and is counted for the path the source was opened
// under, whichever kind of reader it is.
TEST_F(MemoryFileServicesTest, CopyFromCopiesFromTheReadPositionAndCountsWhatItRead) {
  // Each pass builds fresh services, so the counts start at zero. The reader starts at offset 6,
  // just past "header". The first copy takes the 4 bytes "BODY". The copy with the largest count
  // takes the 11 that remain and reports 11, not the count it was asked for. Both copies together
  // read 15 bytes.
  for (const bool wrapped : {false, true}) {
    SCOPED_TRACE(wrapped ? "reader of another kind" : "reader of the same services");
    MemoryFileServices fresh;
    fresh.AddFile("/in", "headerBODY-TO-THE-END");
    std::unique_ptr<ReadableFile> reader = fresh.OpenForReading("/in").value();
    // A wrapped reader is not one of the services' own readers. The counts under "/in" must still
    // come out the same for it.
    if (wrapped) reader = std::make_unique<ForwardingReadableFile>(std::move(reader));
    auto writer = fresh.OpenForWriting("/f").value();
    EXPECT_TRUE(reader->Seek(6));
    EXPECT_TRUE(writer->Write(">"));
    EXPECT_EQ(writer->CopyFrom(*reader, 4).value(), 4u);
    EXPECT_EQ(writer->CopyFrom(*reader, ~std::uint64_t{0}).value(), 11u);
    char buffer[1];
    EXPECT_EQ(reader->Read(buffer, 1).value(), 0u);
    EXPECT_TRUE(writer->Write("<"));
    EXPECT_EQ(fresh.Contents("/f"), ">BODY-TO-THE-END<");
    EXPECT_EQ(fresh.ReadStatsOf("/in").bytes_read, 15u);
    EXPECT_EQ(fresh.ReadStatsOf("/in").read_calls, 3u);  // one per copy, one for the Read
  }
}

// Each lambda tries a single open and returns the error text, so the table can check the path and
// the reason for each way an open can fail.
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
    std::function<std::string()> open;
    const char* expected;
  } cases[] = {
      {"unreadable", [&] { return ErrorOf(files.OpenForReading("/lost/FILE0000.CHK")); },
       "Cannot open /lost/FILE0000.CHK for reading: Permission denied"},
      {"missing", [&] { return ErrorOf(files.OpenForReading("/lost/NONE.CHK")); },
       "Cannot open /lost/NONE.CHK for reading: No such file or directory"},
      {"folder", [&] { return ErrorOf(files.OpenForReading("/lost/DIR")); },
       "Cannot open /lost/DIR for reading: Is a directory"},
      {"new file in read-only folder", [&] { return ErrorOf(files.OpenForWriting("/ro/new.JPG")); },
       "Cannot open /ro/new.JPG for writing: Permission denied"},
      {"read-only file", [&] { return ErrorOf(files.OpenForWriting("/rofile")); },
       "Cannot open /rofile for writing: Permission denied"},
      {"missing folder", [&] { return ErrorOf(files.OpenForWriting("/none/x.JPG")); },
       "Cannot open /none/x.JPG for writing: No such file or directory"},
      {"folder is a file", [&] { return ErrorOf(files.OpenForWriting("/rofile/x.JPG")); },
       "Cannot open /rofile/x.JPG for writing: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.open(), c.expected);
  }
  // None of the failed opens above left a file counted as open.
  EXPECT_EQ(files.OpenFileCount(), 0);
  // An existing writable file in a read-only folder can still be rewritten, as on POSIX.
  EXPECT_TRUE(files.OpenForWriting("/ro/old.JPG").value()->Write("y"));
  EXPECT_EQ(files.Contents("/ro/old.JPG"), "y");
  // CanWriteInFolder follows the folder's own read-only mark. That the existing file under "/ro"
  // can be rewritten does not change its answer.
  EXPECT_FALSE(files.CanWriteInFolder("/ro"));
  EXPECT_TRUE(files.CanWriteInFolder("/lost"));
}

// With a budget of 10, the second write of 6 bytes stores only its first 4 and then fails. The
// inner block destroys the writer before its contents are checked.
TEST_F(MemoryFileServicesTest, FullDiskKeepsWhatFitAndNamesTheFile) {
  files.AddFolder("/out");
  files.SetDiskBudget(10);
  {
    auto writer = files.OpenForWriting("/out/A.JPG").value();
    EXPECT_TRUE(writer->Write("123456"));
    EXPECT_EQ(ErrorOf([&] { return writer->Write("789abc"); }),
              "Cannot write /out/A.JPG: No space left on device");
  }
  EXPECT_EQ(files.Contents("/out/A.JPG"), "123456789a");

  files.ClearDiskBudget();
  files.AddFile("/in", "0123456789");
  // The budget of 4 is set only after "/in" exists, and it limits the copy that follows.
  files.SetDiskBudget(4);
  auto reader = files.OpenForReading("/in").value();
  auto writer = files.OpenForWriting("/out/B.JPG").value();
  EXPECT_EQ(ErrorOf([&] { return writer->CopyFrom(*reader, ~std::uint64_t{0}); }),
            "Cannot write /out/B.JPG: No space left on device");
  EXPECT_EQ(files.Contents("/out/B.JPG"), "0123");
  // What did not fit was not taken from the source.
  EXPECT_EQ(files.ReadStatsOf("/in").bytes_read, 4u);
  char buffer[8];
  // The failed copy moved the reader on by only the 4 bytes it wrote, so the 6 that remain can
  // still be read.
  EXPECT_EQ(std::string(buffer, reader->Read(buffer, sizeof buffer).value()), "456789");
}

// ReplaceFile gives the file a new id, and it creates the file if it is missing. A failure for
// lack of space, for a read-only file, for a read-only folder or for a missing folder leaves the
// old content in place.
TEST_F(MemoryFileServicesTest, ReplaceFileIsAllOrNothing) {
  files.AddFile("/p/tumbo.ini", "old");
  const FileInfo before = files.InfoOfPath("/p/tumbo.ini").value().value();
  ASSERT_TRUE(files.ReplaceFile("/p/tumbo.ini", "new content"));
  EXPECT_EQ(files.Contents("/p/tumbo.ini"), "new content");
  EXPECT_FALSE(files.InfoOfPath("/p/tumbo.ini").value()->id == before.id);  // renamed into place
  EXPECT_TRUE(files.ReplaceFile("/p/fresh.ini", "x"));
  EXPECT_EQ(files.Contents("/p/fresh.ini"), "x");

  files.SetDiskBudget(5);
  Status full = files.ReplaceFile("/p/tumbo.ini", "far too long");
  EXPECT_FALSE(full);
  EXPECT_EQ(testing::ErrorText(full), "Cannot write /p/tumbo.ini: No space left on device");
  EXPECT_EQ(files.Contents("/p/tumbo.ini"), "new content");
  files.ClearDiskBudget();

  files.MakeReadOnly("/p/tumbo.ini");
  EXPECT_EQ(testing::ErrorText(files.ReplaceFile("/p/tumbo.ini", "z")),
            "Cannot write /p/tumbo.ini: Permission denied");
  files.MakeReadOnly("/p");
  EXPECT_EQ(testing::ErrorText(files.ReplaceFile("/p/fresh.ini", "z")),
            "Cannot write /p/fresh.ini: Permission denied");
  EXPECT_EQ(testing::ErrorText(files.ReplaceFile("/none/a.ini", "z")),
            "Cannot write /none/a.ini: No such file or directory");
  // After the failures, only the two real files exist, so a failed replace leaves no extra file
  // behind.
  EXPECT_EQ(files.AllFiles(), (Names{"/p/fresh.ini", "/p/tumbo.ini"}));
  EXPECT_EQ(files.Contents("/p/fresh.ini"), "x");
}

// Reading a missing file gives nullopt rather than an error. A file that cannot be read and a
// folder both give error texts, and the readable file is opened exactly once.
TEST_F(MemoryFileServicesTest, ReadWholeFileFailsForWhatCannotBeReadAndGivesNothingForNothing) {
  files.AddFile("/a.ini", "k=v");
  files.AddFile("/b.ini", "secret");
  files.MakeUnreadable("/b.ini");
  files.AddFolder("/c.ini");
  EXPECT_EQ(files.ReadWholeFile("/a.ini"), "k=v");
  EXPECT_EQ(ErrorOf(files.ReadWholeFile("/b.ini")), "Cannot read /b.ini: Permission denied");
  EXPECT_EQ(ErrorOf(files.ReadWholeFile("/c.ini")), "Cannot read /c.ini: Is a directory");
  EXPECT_EQ(files.ReadWholeFile("/d.ini"), std::nullopt);
  EXPECT_EQ(files.ReadStatsOf("/a.ini").opens, 1);
  EXPECT_TRUE(files.InfoOfPath("/b.ini").value().has_value());  // stat still works
}

// The file marked to vanish still shows up in the listing that removes it. After that, opening it
// fails as missing, and the next listing leaves it out.
TEST_F(MemoryFileServicesTest, FileVanishesAfterItWasListed) {
  files.AddFile("/lost/FILE0000.CHK", "a");
  files.AddFile("/lost/FILE0001.CHK", "b");
  files.VanishAfterListing("/lost/FILE0000.CHK");
  EXPECT_EQ(files.ListNormalFiles("/lost/*.chk"), (Names{"FILE0000.CHK", "FILE0001.CHK"}));
  EXPECT_EQ(ErrorOf([&] { return files.OpenForReading("/lost/FILE0000.CHK"); }),
            "Cannot open /lost/FILE0000.CHK for reading: No such file or directory");
  EXPECT_EQ(files.ListNormalFiles("/lost/*.chk"), (Names{"FILE0001.CHK"}));
}

// The reader opened before the path was removed and refilled still reads the old bytes, not the
// new ones.
TEST_F(MemoryFileServicesTest, OpenFileKeepsItsContentWhenItsPathIsReplaced) {
  files.AddFile("/a", "first");
  auto reader = files.OpenForReading("/a").value();
  files.Remove("/a");
  files.AddFile("/a", "second");
  EXPECT_EQ(ReadAll(*reader), "first");
}

// Asking for the same lock while it is held throws a logic_error. The lock is released when its
// scope ends. LocksTaken is 1, so the attempt that threw was not counted.
TEST_F(MemoryFileServicesTest, LocksAreCountedAndReleased) {
  {
    auto lock = files.LockForUpdate("/p/tumbo.ini").value();
    EXPECT_TRUE(files.IsLocked("/p/tumbo.ini"));
    EXPECT_THROW(files.LockForUpdate("/p/tumbo.ini"), std::logic_error);
  }
  EXPECT_FALSE(files.IsLocked("/p/tumbo.ini"));
  EXPECT_EQ(files.LocksTaken("/p/tumbo.ini"), 1);
}

// Creating folders that already exist succeeds again. The call fails where a file stands in the
// path, or below a read-only folder, and leaves no part of the new path behind.
TEST_F(MemoryFileServicesTest, MakeFoldersStopsAtFilesAndReadOnlyFolders) {
  EXPECT_TRUE(files.CreateFolders("/home/u/.config/tumbo"));
  EXPECT_TRUE(files.IsFolder("/home/u/.config/tumbo"));
  EXPECT_TRUE(files.CreateFolders("/home/u/.config/tumbo"));
  files.AddFile("/home/u/file", "");
  EXPECT_FALSE(files.CreateFolders("/home/u/file/sub"));
  files.MakeReadOnly("/home/u");
  EXPECT_FALSE(files.CreateFolders("/home/u/new/sub"));
  EXPECT_FALSE(files.Exists("/home/u/new"));
}

// OpenFileCount is what tests of a run check to see that every way out closed every file.
TEST_F(MemoryFileServicesTest, OpenFilesAreCountedUntilClosedOrDestroyed) {
  files.AddFile("/a", "x");
  auto first = files.OpenForReading("/a").value();
  auto second = files.OpenForReading("/a").value();
  auto writer = files.OpenForWriting("/b").value();
  EXPECT_EQ(files.OpenFileCount(), 3);
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(files.OpenFileCount(), 2);
  EXPECT_TRUE(writer->Close());
  writer.reset();
  first.reset();
  EXPECT_EQ(files.OpenFileCount(), 1);
  second.reset();
  EXPECT_EQ(files.OpenFileCount(), 0);
}

// Writing after Close throws a logic_error and leaves the written "x" as it was.
TEST_F(MemoryFileServicesTest, WriteAfterCloseIsAProgrammingError) {
  auto writer = files.OpenForWriting("/b").value();
  EXPECT_TRUE(writer->Write("x"));
  EXPECT_TRUE(writer->Close());
  EXPECT_THROW(writer->Write("y"), std::logic_error);
  EXPECT_EQ(files.Contents("/b"), "x");
}

// As on POSIX, an open file and a lock need nothing of the services that made them.
TEST_F(MemoryFileServicesTest, OpenFilesAndLocksOutliveTheirServices) {
  std::unique_ptr<ReadableFile> reader;
  std::unique_ptr<WritableFile> writer;
  std::unique_ptr<FileLock> lock;
  {
    MemoryFileServices gone;
    gone.AddFile("/a", "kept");
    reader = gone.OpenForReading("/a").value();
    writer = gone.OpenForWriting("/b").value();
    lock = gone.LockForUpdate("/a").value();
  }
  EXPECT_TRUE(writer->Write("still"));
  EXPECT_EQ(ReadAll(*reader), "kept");
  EXPECT_EQ(reader->Info().value().size, 4u);
  lock.reset();
  writer.reset();
}

}  // namespace
}  // namespace tumbo::testing
