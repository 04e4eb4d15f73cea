// basIni over in-memory files: where the settings file lies, the redirect, the in-out arguments,
// and what every start leaves in the file.
#include "settings/basIni.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_process_services.h"
#include "golden.h"
#include "memory_file_services.h"
#include "platform/platform_error.h"

namespace tumbo {
namespace {

using namespace std::string_literals;
using testing::FakeProcessServices;
using testing::Golden;
using testing::MemoryFileServices;

// The lines of a file, without their CR LF ends.
std::vector<std::string> Lines(const std::string& file) {
  // Splits on CR LF only, so a lone LF stays inside its line. A final CR LF gives no empty last
  // line: "a\r\nb\r\n" gives {"a","b"}, while "a\r\n\r\n" gives {"a",""}. An empty file gives no
  // lines.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find("\r\n", start);
    if (end == std::string::npos) end = file.size();
    lines.push_back(file.substr(start, end - start));
    // Steps past the two-byte end. When no end was found, start lands two past size, which still
    // ends the loop.
    start = end + 2;
  }
  return lines;
}

// A program installed as /opt/tumbo/tumbo, its folder writable, no settings file yet.
class BasIniTest : public ::testing::Test {
 protected:
  // Only the program's folder exists, so each test starts with no settings file and a writable
  // place beside the executable. Tests that need other folders add them.
  void SetUp() override { files_.AddFolder("/opt/tumbo"); }

  // Each helper passes empty section and file so the library resolves both itself, and the
  // resolved values are dropped. EmptySectionAndFileAreResolvedIntoTheArguments checks what the
  // arguments are filled with.
  std::string Read(const std::string& key) {
    std::string section, file;
    return IniRead(files_, process_, key, section, file);
  }
  Outcome Write(const std::string& key, const std::string& value) {
    std::string section, file;
    return IniWrite(files_, process_, key, value, section, file);
  }
  std::string KeyNames() {
    std::string section, file;
    return IniKeyNames(files_, process_, section, file);
  }
  // Reads the default path only, never a redirect target. "<missing>" keeps an absent file from
  // comparing equal to an empty one.
  std::string Settings() { return files_.Contents(kDefault).value_or("<missing>"); }

  // The fresh file with one line replaced, for a test that starts from a hand edit.
  static std::string FreshWithLine(const std::string& old_line, const std::string& new_line) {
    std::string file = Golden("first_start.ini");
    // find takes the first match, so a short pattern such as "JPG=" replaces only that prefix and
    // leaves the value after it. If old_line is absent, at is npos and replace throws
    // std::out_of_range.
    const std::size_t at = file.find(old_line);
    return file.replace(at, old_line.size(), new_line);
  }

  // The path every fixture test expects while the program folder can hold the file and no redirect
  // applies.
  static constexpr const char* kDefault = "/opt/tumbo/tumbo.ini";
  MemoryFileServices files_;
  FakeProcessServices process_;
};

// ---- Seeding

TEST_F(BasIniTest, FirstStartWritesThe24LinesByteForByte) {
  IniSeedDefaults(files_, process_);
  EXPECT_EQ(Settings(), Golden("first_start.ini"));
  // AllFiles holding only kDefault shows that seeding made no other file on the way.
  EXPECT_EQ(files_.AllFiles(), std::vector<std::string>{kDefault});
}

TEST_F(BasIniTest, SecondStartLeavesTheFileAsItWas) {
  IniSeedDefaults(files_, process_);
  const std::string first = Settings();
  files_.MakeReadOnly(kDefault);  // a start that needed to write anything would fail here
  IniSeedDefaults(files_, process_);
  EXPECT_EQ(Settings(), first);
}

TEST_F(BasIniTest, SeedingAfterHandEdits) {
  struct EditCase {
    const char* what;
    std::string before;
    std::string after;
  };
  const std::string fresh = Golden("first_start.ini");
  // Each case seeds a file holding before and compares the whole file with after. Emptied built-in
  // values are refilled in their own line, and Program and IniFile are rewritten. Changed values,
  // keys present in any letter case, and keys the seed does not own keep their bytes. In the last
  // case the missing built-in lines go after PNG and before [other], so they are added at the end
  // of the [tumbo] section, in the golden file's order.
  const EditCase cases[] = {
      {"an emptied key is refilled in its line", FreshWithLine("JPG=\xFF\xD8\xFF\xE0", "JPG="),
       fresh},
      {"a changed value stays", FreshWithLine("GIF=GIF8", "GIF=GIF9"),
       FreshWithLine("GIF=GIF8", "GIF=GIF9")},
      {"a deleted built-in key comes back at the end", FreshWithLine("ZIP=PK\r\n", ""),
       FreshWithLine("ZIP=PK\r\n", "") + "ZIP=PK\r\n"},
      {"a key in other letter case counts as present", FreshWithLine("JPG=", "jpg="),
       FreshWithLine("JPG=", "jpg=")},
      {"an empty IniFile gets the default path",
       FreshWithLine("IniFile=/opt/tumbo/tumbo.ini", "IniFile="), fresh},
      {"Program is rewritten", FreshWithLine("Program=/opt/tumbo/tumbo", "Program=/old/place"),
       fresh},
      {"learned and foreign keys stay where they are", "[tumbo]\r\nPNG=\x89P\r\n[other]\r\nX=1\r\n",
       "[tumbo]\r\nPNG=\x89P\r\n" + fresh.substr(fresh.find("Program")) + "[other]\r\nX=1\r\n"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh store per case, so one case's result never feeds the next.
    MemoryFileServices files;
    files.AddFile(kDefault, c.before);
    IniSeedDefaults(files, process_);
    EXPECT_EQ(files.Contents(kDefault), c.after);
  }
}

TEST_F(BasIniTest, KeyInOtherCaseIsListedAsWritten) {
  files_.AddFile(kDefault, "[tumbo]\r\njpg=\xFF\xD8\r\n");
  IniSeedDefaults(files_, process_);
  const std::string list = KeyNames();
  // The list holds names, each followed by a 0. The existing lowercase name keeps its place and
  // spelling, and the seed adds Program, IniFile and the rest after it instead of a second JPG.
  // The s suffix keeps the embedded zeros in the literal.
  EXPECT_TRUE(list.starts_with("jpg\0Program\0IniFile\0GIF\0"s));
  EXPECT_EQ(list.find("JPG"s), std::string::npos);
  // Lookup ignores letter case, so JPG finds the jpg line, and seeding left its value as it was.
  EXPECT_EQ(Read("JPG"), "\xFF\xD8");
}

TEST_F(BasIniTest, ExecutableNameInOtherCase) {
  // Only the letter case of the executable's name differs. Program records the path as given,
  // while IniFile is still the path kDefault expects.
  process_.executable_path = "/opt/tumbo/Tumbo";
  IniSeedDefaults(files_, process_);
  const std::vector<std::string> lines = Lines(Settings());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[tumbo]");
  EXPECT_EQ(lines[1], "Program=/opt/tumbo/Tumbo");
  EXPECT_EQ(lines[2], "IniFile=/opt/tumbo/tumbo.ini");
}

TEST_F(BasIniTest, ProgramAtTheRootFolder) {
  // An executable directly under the root. The settings file sits beside it as /tumbo.ini, with no
  // doubled slash, and seeding must be able to fill all 24 lines there.
  process_.executable_path = "/tumbo";
  EXPECT_EQ(IniFilePath(files_, process_), "/tumbo.ini");
  IniSeedDefaults(files_, process_);
  const std::vector<std::string> lines = Lines(files_.Contents("/tumbo.ini").value_or(""));
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[1], "Program=/tumbo");
  EXPECT_EQ(lines[2], "IniFile=/tumbo.ini");
}

// ---- The redirect

TEST_F(BasIniTest, RedirectIsFollowedOneLevelOnly) {
  // The target folder exists, but the target file does not.
  files_.AddFolder("/data");
  const std::string default_file = "[tumbo]\r\nIniFile=/data/other.ini\r\n";
  files_.AddFile(kDefault, default_file);
  EXPECT_EQ(IniFilePath(files_, process_), "/data/other.ini");

  // A redirect to a file that does not exist yet: the next start creates it, complete.
  IniSeedDefaults(files_, process_);
  // The default file keeps only its redirect: seeding writes the defaults into the target, not
  // into the file that names it.
  EXPECT_EQ(Settings(), default_file);
  const std::vector<std::string> lines = Lines(files_.Contents("/data/other.ini").value_or(""));
  ASSERT_EQ(lines.size(), 24u);
  // In the target, Program still names the executable and IniFile names the target itself.
  EXPECT_EQ(lines[1], "Program=/opt/tumbo/tumbo");
  EXPECT_EQ(lines[2], "IniFile=/data/other.ini");
  EXPECT_EQ(lines[3], "JPG=\xFF\xD8\xFF\xE0");

  // The other file's own IniFile is not followed.
  files_.AddFile("/data/other.ini", "[tumbo]\r\nIniFile=/data/third.ini\r\nK=other\r\n");
  files_.AddFile("/data/third.ini", "[tumbo]\r\nK=third\r\n");
  EXPECT_EQ(IniFilePath(files_, process_), "/data/other.ini");
  EXPECT_EQ(Read("K"), "other");
  // The write lands in other.ini as a new last line of its section. This confirms that writes
  // resolve to the same file as reads.
  ASSERT_TRUE(Write("L", "1"));
  EXPECT_EQ(files_.Contents("/data/other.ini"),
            "[tumbo]\r\nIniFile=/data/third.ini\r\nK=other\r\nL=1\r\n");
}

TEST_F(BasIniTest, RedirectTargets) {
  struct RedirectCase {
    const char* what;
    std::string default_file;
    std::string expected;
  };
  // A path longer than the read limit: the resolved path is the first 254 bytes of the stored
  // value, cut as any value read is cut.
  const std::string long_path = "/data/" + std::string(300, 'x');
  const RedirectCase cases[] = {
      {"empty IniFile: the default path", "[tumbo]\r\nIniFile=\r\n", kDefault},
      {"no IniFile: the default path", "[tumbo]\r\nJPG=1\r\n", kDefault},
      {"IniFile of another section is not read", "[other]\r\nIniFile=/data/x.ini\r\n", kDefault},
      {"section and key in other case", "[TUMBO]\r\ninifile=/data/x.ini\r\n", "/data/x.ini"},
      {"read through the 254-byte limit", "[tumbo]\r\nIniFile=" + long_path + "\r\n",
       long_path.substr(0, 254)},
      {"a bare name lies beside the default file", "[tumbo]\r\nIniFile=other.ini\r\n",
       "/opt/tumbo/other.ini"},
      {"a relative path counts from the default file's folder",
       "[tumbo]\r\nIniFile=conf/other.ini\r\n", "/opt/tumbo/conf/other.ini"},
  };
  // Section heading and key name both match in any letter case. A relative value is joined onto
  // /opt/tumbo, the default file's folder; for example conf/other.ini gives
  // /opt/tumbo/conf/other.ini.
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    files.AddFile(kDefault, c.default_file);
    EXPECT_EQ(IniFilePath(files, process_), c.expected);
  }
}

TEST_F(BasIniTest, RedirectIntoAMissingFolderStoresNothing) {
  const std::string default_file = "[tumbo]\r\nIniFile=/gone/tumbo.ini\r\nK=v\r\n";
  files_.AddFile(kDefault, default_file);
  IniSeedDefaults(files_, process_);
  // Seeding could not create /gone, and every later call resolves to that same missing target, so
  // the write fails.
  EXPECT_FALSE(Write("PNG", "x").ok);
  // The default file holds K=v, but reads go only to the target, so K reads empty.
  EXPECT_EQ(Read("K"), "");
  EXPECT_EQ(KeyNames(), "");
  EXPECT_FALSE(files_.Exists("/gone"));
  EXPECT_EQ(Settings(), default_file);
}

TEST_F(BasIniTest, UnlistedDefaultFileIsNotFollowed) {
  // A hidden default file (an executable whose name begins with a dot) is not listed, so the
  // redirect written in it is not read.
  process_.executable_path = "/opt/tumbo/.tumbo";
  files_.AddFolder("/data");
  files_.AddFile("/opt/tumbo/.tumbo.ini", "[.tumbo]\r\nIniFile=/data/x.ini\r\n");
  EXPECT_EQ(IniFilePath(files_, process_), "/opt/tumbo/.tumbo.ini");
}

TEST_F(BasIniTest, OnlyTheExactNameCountsAsTheProgramFolderHoldingTheFile) {
  process_.executable_path = "/usr/bin/tumbo";
  files_.AddFile("/usr/bin/TUMBO.INI", "[tumbo]\r\nK=v\r\n");
  files_.MakeReadOnly("/usr/bin");
  // A file whose name differs only in letter case does not count as present, so the read-only
  // /usr/bin is passed over for the user config path.
  EXPECT_EQ(IniFilePath(files_, process_), "/home/user/.config/tumbo/tumbo.ini");
}

TEST_F(BasIniTest, PathIsResolvedAnewInEveryCall) {
  files_.AddFolder("/data");
  ASSERT_TRUE(Write("K", "here"));
  // The first write created kDefault. Replacing it with a redirect makes the next read follow that
  // redirect without any restart.
  files_.AddFile(kDefault, "[tumbo]\r\nIniFile=/data/other.ini\r\nK=here\r\n");
  files_.AddFile("/data/other.ini", "[tumbo]\r\nK=there\r\n");
  EXPECT_EQ(Read("K"), "there");
  files_.Remove(kDefault);
  // With the default file gone, the redirect is gone too, and the read goes to the missing
  // kDefault.
  EXPECT_EQ(Read("K"), "");
}

TEST_F(BasIniTest, FailingListingEndsTheRun) {
  files_.MakeUnreadable("/opt/tumbo");
  // A folder listing that fails is not taken as an empty folder: the error propagates instead of
  // another place being chosen.
  EXPECT_THROW(IniFilePath(files_, process_), PlatformError);
}

// ---- The in-out arguments

TEST_F(BasIniTest, EmptySectionAndFileAreResolvedIntoTheArguments) {
  files_.AddFile(kDefault, "[tumbo]\r\nK=v\r\n[other]\r\nK=o\r\n");
  std::string section, file;
  // Empty arguments are filled in: section with tumbo, and file with the resolved path.
  EXPECT_EQ(IniRead(files_, process_, "K", section, file), "v");
  EXPECT_EQ(section, "tumbo");
  EXPECT_EQ(file, kDefault);

  section = "other";
  file.clear();
  // A named section is used as given, and the same key K gives that section's value.
  EXPECT_EQ(IniRead(files_, process_, "K", section, file), "o");
  EXPECT_EQ(section, "other");

  files_.AddFile("/opt/tumbo/x.ini", "[tumbo]\r\nK=x\r\n");
  section.clear();
  file = "/opt/tumbo/x.ini";
  // An explicit file skips path resolution and is left unchanged in the argument.
  EXPECT_EQ(IniRead(files_, process_, "K", section, file), "x");
  EXPECT_EQ(file, "/opt/tumbo/x.ini");

  section.clear();
  file.clear();
  EXPECT_EQ(IniKeyNames(files_, process_, section, file), "K\0"s);
  EXPECT_EQ(section, "tumbo");
  EXPECT_EQ(file, kDefault);

  section.clear();
  file.clear();
  ASSERT_TRUE(IniWrite(files_, process_, "L", "1", section, file));
  EXPECT_EQ(section, "tumbo");
  EXPECT_EQ(file, kDefault);

  section.clear();
  file.clear();
  IniWriteIfMissing(files_, process_, "M", "2", section, file);
  EXPECT_EQ(section, "tumbo");
  EXPECT_EQ(file, kDefault);
  EXPECT_EQ(Read("M"), "2");
}

// ---- Reading and writing values

TEST_F(BasIniTest, LongValueReadsAs254Bytes) {
  ASSERT_TRUE(Write("LONG", std::string(300, 'v')));
  // The write accepts all 300 bytes, and the read gives only the first 254.
  EXPECT_EQ(Read("LONG"), std::string(254, 'v'));
}

TEST_F(BasIniTest, WriteIfMissingFillsOnlyEmptyOrMissingKeys) {
  files_.AddFile(kDefault, "[tumbo]\r\nA=keep\r\nB=\r\n");
  std::string s1, f1, s2, f2, s3, f3;
  // a matches A in any letter case, and A already has a value, so keep stays. B exists but is
  // empty, so it is filled in its own line. C is missing, so it is appended.
  IniWriteIfMissing(files_, process_, "a", "new", s1, f1);
  IniWriteIfMissing(files_, process_, "B", "filled", s2, f2);
  IniWriteIfMissing(files_, process_, "C", "added", s3, f3);
  EXPECT_EQ(Settings(), "[tumbo]\r\nA=keep\r\nB=filled\r\nC=added\r\n");
}

TEST_F(BasIniTest, LearnedValuesWithLineBreaksAndZeros) {
  struct ValueCase {
    const char* what;
    std::string value;
    std::string line;
  };
  // As these cases show, a value ends at its first 0, CR or LF. For example, "\nA" stores an empty
  // X= and "A\r" stores X=A. A blank at an end is kept by writing the value in double quotes.
  const ValueCase cases[] = {
      {"first byte 0: stored empty", "\0A"s, "X="},
      {"second byte 0: first byte only", "A\0"s, "X=A"},
      {"LF first: stored empty", "\nA", "X="},
      {"CR second", "A\r", "X=A"},
      {"blank kept in quotes", "A ", "X=\"A \""},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    files.AddFile(kDefault, "[tumbo]\r\nJPG=1\r\nGIF=2\r\n");
    std::string section, file;
    ASSERT_TRUE(IniWrite(files, process_, "X", c.value, section, file));
    EXPECT_EQ(files.Contents(kDefault), "[tumbo]\r\nJPG=1\r\nGIF=2\r\n" + c.line + "\r\n");
    section.clear();
    file.clear();
    // X is listed after JPG and GIF even when its stored value is empty.
    EXPECT_EQ(IniKeyNames(files, process_, section, file), "JPG\0GIF\0X\0"s);
  }
}

TEST_F(BasIniTest, EmptyKeyNameIsRefusedAndStoresNothing) {
  IniSeedDefaults(files_, process_);
  const std::string before = Settings();
  const Outcome outcome = Write("", "AB");
  EXPECT_FALSE(outcome.ok);
  // The refusal comes before any write: the message names the cause, and the seeded bytes stay as
  // they were.
  EXPECT_NE(outcome.error.find("key name is empty"), std::string::npos) << outcome.error;
  EXPECT_EQ(Settings(), before);
}

TEST_F(BasIniTest, FailedWriteIsReportedAndLeavesTheFile) {
  IniSeedDefaults(files_, process_);
  const std::string before = Settings();
  // A budget of 0 makes the replacement fail. The error names the path, the old bytes stay, and no
  // other file is left beside the settings file.
  files_.SetDiskBudget(0);
  const Outcome outcome = Write("PNG", "\x89P");
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find(kDefault), std::string::npos) << outcome.error;
  EXPECT_EQ(Settings(), before);
  EXPECT_EQ(files_.AllFiles(), std::vector<std::string>{kDefault});
}

TEST_F(BasIniTest, HandWrittenFileChangesInOneLineOnly) {
  files_.AddFile(kDefault, Golden("hand_written.ini"));
  EXPECT_EQ(Read("jpg"), "\xFF\xD8\xFF\xE0");
  EXPECT_EQ(Read("ZIP"), "PK");
  // Writing JPG changes only that key's line; every other hand-written byte stays as the second
  // golden file holds it.
  ASSERT_TRUE(Write("JPG", "NEW"));
  EXPECT_EQ(Settings(), Golden("hand_written.set_jpg.ini"));
}

// ---- Where the settings file lies

TEST_F(BasIniTest, UserConfigFolderWhenTheProgramFolderCannotTakeTheFile) {
  process_.executable_path = "/usr/bin/tumbo";
  files_.AddFolder("/usr/bin");
  files_.MakeReadOnly("/usr/bin");
  files_.AddFolder("/home/user");
  const std::string user_file = "/home/user/.config/tumbo/tumbo.ini";

  // The program folder is read-only and holds no settings file, so the path moves to the user
  // config folder.
  EXPECT_EQ(IniFilePath(files_, process_), user_file);
  EXPECT_EQ(Read("JPG"), "");
  EXPECT_EQ(KeyNames(), "");
  // Resolving, reading and listing make no folders; only the seed below creates .config and the
  // file.
  EXPECT_FALSE(files_.Exists("/home/user/.config")) << "made before anything was written";

  IniSeedDefaults(files_, process_);
  const std::vector<std::string> lines = Lines(files_.Contents(user_file).value_or(""));
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[1], "Program=/usr/bin/tumbo");
  EXPECT_EQ(lines[2], "IniFile=" + user_file);
  EXPECT_EQ(Read("JPG"), "\xFF\xD8\xFF\xE0");
}

TEST_F(BasIniTest, ProgramFolderThatHoldsTheFileIsUsedEvenWhenReadOnly) {
  process_.executable_path = "/usr/bin/tumbo";
  files_.AddFile("/usr/bin/tumbo.ini", "[tumbo]\r\nK=v\r\n");
  files_.MakeReadOnly("/usr/bin");
  // Holding the file counts more than being writable: a read-only program folder with an exactly
  // named file is still used.
  EXPECT_EQ(IniFilePath(files_, process_), "/usr/bin/tumbo.ini");
  EXPECT_EQ(Read("K"), "v");
}

TEST_F(BasIniTest, NothingStoredWhereNoFolderCanBeMade) {
  process_.executable_path = "/usr/bin/tumbo";
  files_.AddFolder("/usr/bin");
  files_.MakeReadOnly("/usr/bin");
  files_.AddFolder("/home/user");
  files_.MakeReadOnly("/home/user");
  // Both candidate places are read-only, so the seed stores nothing, the write fails, and no file
  // at all exists afterwards.
  IniSeedDefaults(files_, process_);
  EXPECT_FALSE(Write("PNG", "x").ok);
  EXPECT_EQ(KeyNames(), "");
  EXPECT_EQ(files_.AllFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tumbo
