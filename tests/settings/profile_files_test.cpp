// The profile store over file services: what reaches the disk, what a failed write leaves, and
// what the file reads as afterwards.
#include <gtest/gtest.h>

#include <string>

#include "error_of.h"
#include "key_list_bytes.h"
#include "memory_file_services.h"
#include "settings/profile_store.h"

namespace tumbo {
namespace {

using testing::KeyListBytes;
using testing::MemoryFileServices;

// What a read of the file at path gives, as the settings file reads it: the file's bytes through
// the core, nothing where the file cannot be read.
std::string ReadValue(FileServices& files, std::string_view section, std::string_view key,
                      const std::string& path) {
  // A failed read (false Result) and a missing file (empty optional) both give an empty string.
  // Otherwise the file's bytes are parsed by ProfileReadValue.
  const Result<std::optional<std::string>> file = files.ReadWholeFile(path);
  return file && *file ? ProfileReadValue(**file, section, key) : std::string();
}

std::string ReadKeyList(FileServices& files, std::string_view section, const std::string& path) {
  const Result<std::optional<std::string>> file = files.ReadWholeFile(path);
  // The same two empty cases. Otherwise the core's names are flattened by KeyListBytes, each
  // followed by a 0.
  return file && *file ? KeyListBytes(ProfileKeyNames(**file, section)) : std::string();
}

class ProfileFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { files_.AddFolder("/cfg"); }

  MemoryFileServices files_;
  const std::string path_ = "/cfg/tumbo.ini";
  // A one-key CR LF file; the failure cases compare their result against these bytes.
  const std::string old_ = "[tumbo]\r\nA=1\r\n";
};

TEST_F(ProfileFilesTest, MissingFileIsCreatedWithCrLf) {
  const Status outcome = ProfileWriteString(files_, "tumbo", "JPG", "\xFF\xD8", path_);
  EXPECT_TRUE(outcome.ok()) << testing::ErrorText(outcome);
  // With no file yet, the write creates it with the section heading and CR LF line ends.
  EXPECT_EQ(files_.Contents(path_), "[tumbo]\r\nJPG=\xFF\xD8\r\n");
  // The section and key are asked for in other letter case and are still found.
  EXPECT_EQ(ReadValue(files_, "TUMBO", "jpg", path_), "\xFF\xD8");
  // The explicit length keeps the trailing 0 that a plain literal would drop.
  EXPECT_EQ(ReadKeyList(files_, "tumbo", path_), std::string("JPG\0", 4));
}

TEST_F(ProfileFilesTest, EveryReadSeesTheWritesBeforeIt) {
  files_.AddFile(path_, old_);
  ASSERT_TRUE(ProfileWriteString(files_, "tumbo", "B", "2", path_));
  // a names the existing A, so it replaces that line in place and keeps its uppercase name instead
  // of adding a line.
  ASSERT_TRUE(ProfileWriteString(files_, "tumbo", "a", "3", path_));
  EXPECT_EQ(ReadValue(files_, "tumbo", "A", path_), "3");
  EXPECT_EQ(ReadValue(files_, "tumbo", "B", path_), "2");
  EXPECT_EQ(files_.Contents(path_), "[tumbo]\r\nA=3\r\nB=2\r\n");
}

TEST_F(ProfileFilesTest, MissingFileOrFolderReadsEmpty) {
  EXPECT_EQ(ReadValue(files_, "tumbo", "A", path_), "");
  EXPECT_EQ(ReadKeyList(files_, "tumbo", path_), "");
  EXPECT_EQ(ReadValue(files_, "tumbo", "A", "/nowhere/tumbo.ini"), "");
  files_.AddFile(path_, old_);
  // An unreadable file reads like a missing one: no error reaches the caller.
  files_.MakeUnreadable(path_);
  EXPECT_EQ(ReadValue(files_, "tumbo", "A", path_), "");
  EXPECT_EQ(ReadKeyList(files_, "tumbo", path_), "");
}

TEST_F(ProfileFilesTest, WriteTakesTheUpdateLockAndReleasesIt) {
  ASSERT_TRUE(ProfileWriteString(files_, "tumbo", "A", "1", path_));
  // Exactly one lock per write, and none is still held once it returns.
  EXPECT_EQ(files_.LocksTaken(path_), 1);
  EXPECT_FALSE(files_.IsLocked(path_));
}

// Every way a write can fail leaves the file as it was (or absent) and says why.
TEST_F(ProfileFilesTest, FailedWriteLeavesTheOldFile) {
  struct FailCase {
    const char* what;
    std::string path;
    std::string key;
    void (*arrange)(MemoryFileServices&, const std::string& path);
    const char* reason;  // part of the outcome's error
  };
  // Besides the old bytes, each case needs an error naming both the path and the reason. The last
  // case refuses ";B" because that line would read back as a comment.
  const FailCase cases[] = {
      {"the replacement fails (disk full)", "/cfg/tumbo.ini", "B",
       [](MemoryFileServices& f, const std::string&) { f.SetDiskBudget(0); },
       "No space left on device"},
      {"read-only file", "/cfg/tumbo.ini", "B",
       [](MemoryFileServices& f, const std::string& p) { f.MakeReadOnly(p); }, "Permission denied"},
      {"read-only folder", "/cfg/tumbo.ini", "B",
       [](MemoryFileServices& f, const std::string&) { f.MakeReadOnly("/cfg"); },
       "Permission denied"},
      {"file that cannot be read is not replaced", "/cfg/tumbo.ini", "B",
       [](MemoryFileServices& f, const std::string& p) { f.MakeUnreadable(p); }, "cannot be read"},
      {"empty key name", "/cfg/tumbo.ini", "", [](MemoryFileServices&, const std::string&) {},
       "key name is empty"},
      {"key name that reads as a comment", "/cfg/tumbo.ini", ";B",
       [](MemoryFileServices&, const std::string&) {}, "comment"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    files.AddFile(c.path, old_);
    // arrange runs after the file is added, so read-only and unreadable apply to a file that
    // exists.
    c.arrange(files, c.path);
    const Status outcome = ProfileWriteString(files, "tumbo", c.key, "2", c.path);
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(testing::ErrorText(outcome).find(c.path), std::string::npos)
        << testing::ErrorText(outcome);
    EXPECT_NE(testing::ErrorText(outcome).find(c.reason), std::string::npos)
        << testing::ErrorText(outcome);
    EXPECT_EQ(files.Contents(c.path), old_);
    EXPECT_EQ(files.AllFiles(), std::vector<std::string>{c.path});
  }
}

TEST_F(ProfileFilesTest, MissingFolderIsNotMadeAndNothingIsWritten) {
  const Status outcome = ProfileWriteString(files_, "tumbo", "A", "1", "/nowhere/tumbo.ini");
  EXPECT_FALSE(outcome.ok());
  // The write does not create a missing folder.
  EXPECT_FALSE(files_.Exists("/nowhere"));
}

TEST_F(ProfileFilesTest, RefusedKeyDoesNotCreateTheFile) {
  // The empty key is refused before the file is created.
  EXPECT_FALSE(ProfileWriteString(files_, "tumbo", "", "1", path_).ok());
  EXPECT_FALSE(files_.Exists(path_));
}

TEST_F(ProfileFilesTest, WriteThatChangesNothingLeavesTheDiskAlone) {
  files_.AddFile(path_, old_);
  files_.MakeReadOnly(path_);  // any replacement would fail
  // a matches A and the value is already 1, so the bytes would not change. No replacement is
  // tried, and the write reports success.
  const Status outcome = ProfileWriteString(files_, "tumbo", "a", "1", path_);
  EXPECT_TRUE(outcome.ok()) << testing::ErrorText(outcome);
  EXPECT_EQ(files_.Contents(path_), old_);
}

// A write-if-empty looks at the file again under the lock, so a value that another run stored
// after the caller's own read is kept.
TEST_F(ProfileFilesTest, WriteOnlyWhereEmptyKeepsAValueStoredMeanwhile) {
  files_.AddFile(path_, "[tumbo]\r\nA=1\r\nB=\r\n");
  // A already holds 1, so 2 is dropped. B is empty, so 3 fills its line. C is missing, so it is
  // added at the section's end.
  EXPECT_TRUE(ProfileWriteString(files_, "tumbo", "a", "2", path_, /*only_where_empty=*/true));
  EXPECT_TRUE(ProfileWriteString(files_, "tumbo", "B", "3", path_, /*only_where_empty=*/true));
  EXPECT_TRUE(ProfileWriteString(files_, "tumbo", "C", "4", path_, /*only_where_empty=*/true));
  EXPECT_EQ(files_.Contents(path_), "[tumbo]\r\nA=1\r\nB=3\r\nC=4\r\n");
}

TEST_F(ProfileFilesTest, PathThatIsAFolderIsNotWritten) {
  files_.AddFolder(path_);
  // The path is a folder: the write fails, a read gives empty, and the folder stays a folder.
  EXPECT_FALSE(ProfileWriteString(files_, "tumbo", "A", "1", path_).ok());
  EXPECT_EQ(ReadValue(files_, "tumbo", "A", path_), "");
  EXPECT_TRUE(files_.IsFolder(path_));
}

}  // namespace
}  // namespace tumbo
