// The settings file over in-memory files: where it lies, the redirect, the key list and the file
// types read from it, and what every start leaves in the file.
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "error_of.h"
#include "fake_process_services.h"
#include "forwarding_file_services.h"
#include "golden.h"
#include "memory_file_services.h"
#include "platform/error.h"
#include "settings/profile_store.h"

namespace tumbo {
namespace {

using namespace std::string_literals;
using testing::FakeProcessServices;
using testing::ForwardingFileServices;
using testing::Golden;
using testing::MemoryFileServices;

// The lines of a file, without their CR LF ends.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find("\r\n", start);
    if (end == std::string::npos) end = file.size();
    lines.push_back(file.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

using Names = std::vector<std::string>;

// A program installed as /opt/tumbo/tumbo, its folder writable, no settings file yet.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { files_.AddFolder("/opt/tumbo"); }

  std::string Read(const std::string& key) { return settings_.Read(key).value(); }
  Status Write(const std::string& key, const std::string& value) {
    return settings_.Write(key, value);
  }
  Names KeyNames() { return settings_.KeyNames().value(); }
  std::string Settings() { return files_.Contents(kDefault).value_or("<missing>"); }

  // The fresh file with one line replaced, for a test that starts from a hand edit.
  static std::string FreshWithLine(const std::string& old_line, const std::string& new_line) {
    std::string file = Golden("first_start.ini");
    const std::size_t at = file.find(old_line);
    return file.replace(at, old_line.size(), new_line);
  }

  static constexpr const char* kDefault = "/opt/tumbo/tumbo.ini";
  MemoryFileServices files_;
  FakeProcessServices process_;
  SettingsFile settings_{files_, process_};
};

// ---- Seeding

TEST_F(SettingsFileTest, FirstStartWritesThe24LinesByteForByte) {
  EXPECT_TRUE(settings_.SeedDefaults());
  EXPECT_EQ(Settings(), Golden("first_start.ini"));
  EXPECT_EQ(files_.AllFiles(), std::vector<std::string>{kDefault});
}

TEST_F(SettingsFileTest, SecondStartLeavesTheFileAsItWas) {
  EXPECT_TRUE(settings_.SeedDefaults());
  const std::string first = Settings();
  files_.MakeReadOnly(kDefault);  // a start that needed to write anything would fail here
  EXPECT_TRUE(settings_.SeedDefaults());
  EXPECT_EQ(Settings(), first);
}

TEST_F(SettingsFileTest, SeedingAfterHandEdits) {
  struct EditCase {
    const char* what;
    std::string before;
    std::string after;
  };
  const std::string fresh = Golden("first_start.ini");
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
    MemoryFileServices files;
    files.AddFile(kDefault, c.before);
    EXPECT_TRUE(SettingsFile(files, process_).SeedDefaults());
    EXPECT_EQ(files.Contents(kDefault), c.after);
  }
}

TEST_F(SettingsFileTest, KeyInOtherCaseIsListedAsWritten) {
  files_.AddFile(kDefault, "[tumbo]\r\njpg=\xFF\xD8\r\n");
  EXPECT_TRUE(settings_.SeedDefaults());
  const Names list = KeyNames();
  ASSERT_EQ(list.size(), 23u);
  EXPECT_EQ(Names(list.begin(), list.begin() + 4), (Names{"jpg", "Program", "IniFile", "GIF"}));
  EXPECT_EQ(std::count(list.begin(), list.end(), "JPG"), 0);
  EXPECT_EQ(Read("JPG"), "\xFF\xD8");
}

TEST_F(SettingsFileTest, ExecutableNameInOtherCase) {
  process_.executable_path = "/opt/tumbo/Tumbo";
  EXPECT_TRUE(settings_.SeedDefaults());
  const std::vector<std::string> lines = Lines(Settings());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[tumbo]");
  EXPECT_EQ(lines[1], "Program=/opt/tumbo/Tumbo");
  EXPECT_EQ(lines[2], "IniFile=/opt/tumbo/tumbo.ini");
}

// Program names the executable: on Windows by the program folder, the name in lower case and
// ".exe", whatever case and extension the file has; on POSIX by its path as it is.
TEST(ProgramSettingTest, ProgramFolderAndNameAsEachSystemWritesThem) {
  const struct {
    const char* executable;
    PathStyle style;
    const char* program;
  } cases[] = {
      {"C:\\Tools\\TUMBO.EXE", PathStyle::kWindows, "C:\\Tools\\tumbo.exe"},
      {"C:\\Tools\\Tumbo.exe", PathStyle::kWindows, "C:\\Tools\\tumbo.exe"},
      {"C:\\TUMBO.EXE", PathStyle::kWindows, "C:\\tumbo.exe"},
      {"D:\\Alte Daten\\TUMBO.NEU.EXE", PathStyle::kWindows, "D:\\Alte Daten\\tumbo.neu.exe"},
      {"\\\\server\\share\\TUMBO.COM", PathStyle::kWindows, "\\\\server\\share\\tumbo.exe"},
      {"C:\\Tools\\TUMBO", PathStyle::kWindows, "C:\\Tools\\tumbo.exe"},
      {"/opt/tumbo/Tumbo", PathStyle::kPosix, "/opt/tumbo/Tumbo"},
      {"/home/me/bin/tumbo.AppImage", PathStyle::kPosix, "/home/me/bin/tumbo.AppImage"},
      {"/tumbo", PathStyle::kPosix, "/tumbo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramSetting(c.executable, c.style), c.program) << c.executable;
  }
}

TEST_F(SettingsFileTest, ProgramAtTheRootFolder) {
  process_.executable_path = "/tumbo";
  EXPECT_EQ(settings_.Path(), "/tumbo.ini");
  EXPECT_TRUE(settings_.SeedDefaults());
  const std::vector<std::string> lines = Lines(files_.Contents("/tumbo.ini").value_or(""));
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[1], "Program=/tumbo");
  EXPECT_EQ(lines[2], "IniFile=/tumbo.ini");
}

// ---- The redirect

TEST_F(SettingsFileTest, RedirectIsFollowedOneLevelOnly) {
  files_.AddFile("/data/other.ini", "");
  const std::string default_file = "[tumbo]\r\nIniFile=/data/other.ini\r\n";
  files_.AddFile(kDefault, default_file);
  EXPECT_EQ(settings_.Path(), "/data/other.ini");

  // A redirect to a file that holds nothing yet: the next start fills it, complete.
  EXPECT_TRUE(settings_.SeedDefaults());
  EXPECT_EQ(Settings(), default_file);
  const std::vector<std::string> lines = Lines(files_.Contents("/data/other.ini").value_or(""));
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[1], "Program=/opt/tumbo/tumbo");
  EXPECT_EQ(lines[2], "IniFile=/data/other.ini");
  EXPECT_EQ(lines[3], "JPG=\xFF\xD8\xFF\xE0");

  // The other file's own IniFile is not followed.
  files_.AddFile("/data/other.ini", "[tumbo]\r\nIniFile=/data/third.ini\r\nK=other\r\n");
  files_.AddFile("/data/third.ini", "[tumbo]\r\nK=third\r\n");
  EXPECT_EQ(settings_.Path(), "/data/other.ini");
  EXPECT_EQ(Read("K"), "other");
  ASSERT_TRUE(Write("L", "1"));
  EXPECT_EQ(files_.Contents("/data/other.ini"),
            "[tumbo]\r\nIniFile=/data/third.ini\r\nK=other\r\nL=1\r\n");
}

// Where IniFile leads. A redirect is followed only as it reads back, and only to a regular file
// or to a free name in a folder that exists; one that names the default file itself, by any
// spelling, is the default file. Any other leaves the default file in use and says why.
TEST_F(SettingsFileTest, RedirectTargets) {
  struct RedirectCase {
    const char* what;
    std::string default_file;
    std::string expected;
    std::string problem;  // part of RedirectProblem(); empty: there is none
  };
  const std::string long_path = "/data/" + std::string(300, 'x');
  const std::string path_of_254 = "/data/" + std::string(248, 'y');
  const RedirectCase cases[] = {
      {"empty IniFile: the default path", "[tumbo]\r\nIniFile=\r\n", kDefault, ""},
      {"no IniFile: the default path", "[tumbo]\r\nJPG=1\r\n", kDefault, ""},
      {"IniFile of another section is not read", "[other]\r\nIniFile=/data/x.ini\r\n", kDefault,
       ""},
      {"section and key in other case", "[TUMBO]\r\ninifile=/data/x.ini\r\n", "/data/x.ini", ""},
      {"a value of exactly 254 bytes", "[tumbo]\r\nIniFile=" + path_of_254 + "\r\n", path_of_254,
       ""},
      {"a bare name lies beside the default file", "[tumbo]\r\nIniFile=other.ini\r\n",
       "/opt/tumbo/other.ini", ""},
      {"a relative path counts from the default file's folder",
       "[tumbo]\r\nIniFile=conf/other.ini\r\n", "/opt/tumbo/conf/other.ini", ""},
      {"a link to a file", "[tumbo]\r\nIniFile=/data/link.ini\r\n", "/data/link.ini", ""},
      {"the default file itself", "[tumbo]\r\nIniFile=/opt/tumbo/tumbo.ini\r\n", kDefault, ""},
      {"the default file by its bare name", "[tumbo]\r\nIniFile=tumbo.ini\r\n", kDefault, ""},
      {"the default file by another spelling", "[tumbo]\r\nIniFile=/opt//tumbo//tumbo.ini\r\n",
       kDefault, ""},
      {"the default file through a link", "[tumbo]\r\nIniFile=/data/to-default.ini\r\n", kDefault,
       ""},
      {"the default file, spelt longer than a read gives",
       "[tumbo]\r\nIniFile=/opt" + std::string(300, '/') + "tumbo/tumbo.ini\r\n", kDefault, ""},
      {"a value cut by the read limit, although the cut names a file",
       "[tumbo]\r\nIniFile=" + long_path + "\r\n", kDefault,
       "IniFile in /opt/tumbo/tumbo.ini is longer than the 254 bytes a setting is read with"},
      {"a file not made yet, in a folder that exists", "[tumbo]\r\nIniFile=/data/new.ini\r\n",
       "/data/new.ini", ""},
      {"a bare name not made yet, beside the default file", "[tumbo]\r\nIniFile=new.ini\r\n",
       "/opt/tumbo/new.ini", ""},
      {"a file in a folder that no longer exists", "[tumbo]\r\nIniFile=/old/place/tumbo.ini\r\n",
       kDefault, "names /old/place/tumbo.ini, which does not exist"},
      {"a file below a file", "[tumbo]\r\nIniFile=/data/x.ini/sub.ini\r\n", kDefault,
       "names /data/x.ini/sub.ini, which does not exist"},
      {"a folder", "[tumbo]\r\nIniFile=/data\r\n", kDefault, "names the folder /data"},
      {"a device", "[tumbo]\r\nIniFile=/dev/null\r\n", kDefault,
       "names /dev/null, which is not a regular file"},
      {"a link that leads nowhere", "[tumbo]\r\nIniFile=/data/dangling.ini\r\n", kDefault,
       "names /data/dangling.ini, which does not exist"},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    files.AddFile(kDefault, c.default_file);
    for (const std::string& existing :
         {"/data/x.ini"s, "/opt/tumbo/other.ini"s, "/opt/tumbo/conf/other.ini"s, path_of_254,
          long_path.substr(0, 254)}) {
      files.AddFile(existing, "");
    }
    files.AddSymlink("/data/link.ini", "x.ini");
    files.AddSymlink("/data/to-default.ini", kDefault);
    files.AddSymlink("/data/dangling.ini", "gone.ini");
    files.AddSpecial("/dev/null");
    const SettingsFile settings(files, process_);
    EXPECT_EQ(settings.Path(), c.expected);
    const std::string problem = settings.RedirectProblem().value();
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_TRUE(problem.ends_with("; /opt/tumbo/tumbo.ini is used instead.")) << problem;
    }
  }
}

// The program moved together with its settings file, and the old folder is gone too: IniFile
// names a file that cannot be made. The default file stays in use for reads and writes, the
// seeding says why, and the redirect stays as the person wrote it.
TEST_F(SettingsFileTest, RedirectThatIsNotFollowedLeavesTheDefaultFileInUse) {
  files_.AddFile(kDefault, "[tumbo]\r\nIniFile=/gone/tumbo.ini\r\nK=v\r\n");
  const SeedResult result = settings_.SeedDefaults().value();
  EXPECT_TRUE(result.stored) << testing::ErrorText(result.stored);
  EXPECT_FALSE(result.use_built_in);
  EXPECT_EQ(result.redirect_problem,
            "IniFile in /opt/tumbo/tumbo.ini names /gone/tumbo.ini, which does not exist; "
            "/opt/tumbo/tumbo.ini is used instead.");
  EXPECT_EQ(Read("K"), "v");
  EXPECT_EQ(Read("JPG"), "\xFF\xD8\xFF\xE0");
  ASSERT_TRUE(Write("PNG", "x"));
  EXPECT_EQ(Read("PNG"), "x");
  EXPECT_FALSE(files_.Exists("/gone"));
  EXPECT_EQ(Lines(Settings())[1], "IniFile=/gone/tumbo.ini");
}

// A redirect to a file not made yet, in a folder that exists, is the settings file all the same:
// the next start makes it with its own Program and IniFile lines and the built-in signatures,
// every later read and write goes there, and the default file keeps what it holds.
TEST_F(SettingsFileTest, RedirectToAFileNotMadeYetIsMadeByTheNextStart) {
  const std::string moved_file =
      FreshWithLine("IniFile=/opt/tumbo/tumbo.ini", "IniFile=/old/tumbo.ini") + "PNG=\x89P\r\n";
  const struct {
    const char* what;
    std::string default_file;
    std::string target;
  } cases[] = {
      {"a file in another folder", "[tumbo]\r\nIniFile=/data/tumbo.ini\r\nK=v\r\n",
       "/data/tumbo.ini"},
      {"a bare name", "; mine\r\n[tumbo]\r\nIniFile=other.ini\r\n", "/opt/tumbo/other.ini"},
      {"the program moved with its settings file; the old folder is still there", moved_file,
       "/old/tumbo.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    files.AddFolder("/data");
    files.AddFolder("/old");
    files.AddFile(kDefault, c.default_file);
    SettingsFile settings(files, process_);
    EXPECT_EQ(settings.Path(), c.target);
    EXPECT_EQ(settings.Read("JPG"), "");

    const SeedResult result = settings.SeedDefaults().value();
    EXPECT_TRUE(result.stored) << testing::ErrorText(result.stored);
    EXPECT_EQ(result.redirect_problem, "");
    EXPECT_FALSE(result.use_built_in);
    EXPECT_EQ(files.Contents(c.target),
              FreshWithLine("IniFile=/opt/tumbo/tumbo.ini", "IniFile=" + c.target));
    EXPECT_EQ(files.Contents(kDefault), c.default_file);

    ASSERT_TRUE(settings.Write("OGG", "Og"));
    EXPECT_EQ(settings.Read("OGG"), "Og");
    EXPECT_EQ(settings.FileTypes().value().back(), "OGG");
    EXPECT_EQ(files.Contents(kDefault), c.default_file);
  }
}

// A program path that a setting cannot hold as it is (longer than the 254 bytes a read gives, or
// with a line break) is never stored in IniFile: read back, it would name another file, such as
// a file of the user's at the cut, which would then take the settings.
TEST_F(SettingsFileTest, SeedingStoresNoIniFileThatWouldReadBackAsAnotherPath) {
  const std::string long_folder = "/apps/" + std::string(300, 'x');
  const struct {
    const char* what;
    std::string folder;
    std::string cut;  // what the stored value would read back as
  } cases[] = {
      {"a line break in the program folder's name", "/apps/a\nb", "/apps/a"},
      {"a program path longer than a read gives", long_folder, long_folder.substr(0, 254)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    files.AddFolder(c.folder);
    files.AddFile(c.cut, "the user's own file");
    FakeProcessServices process;
    process.executable_path = c.folder + "/tumbo";
    SettingsFile settings(files, process);
    const std::string default_path = c.folder + "/tumbo.ini";
    for (const char* start : {"first start", "second start"}) {
      SCOPED_TRACE(start);
      const SeedResult result = settings.SeedDefaults().value();
      EXPECT_TRUE(result.stored) << testing::ErrorText(result.stored);
      EXPECT_EQ(result.redirect_problem, "");
      EXPECT_EQ(settings.Path(), default_path);
    }
    EXPECT_EQ(settings.Read("IniFile"), "");
    EXPECT_EQ(settings.FileTypes().value().size(), BuiltInSignatures().size());
    EXPECT_EQ(files.Contents(c.cut), "the user's own file");
    EXPECT_EQ(files.AllFiles(), (std::vector<std::string>{c.cut, default_path}));
  }
}

TEST_F(SettingsFileTest, UnlistedDefaultFileIsNotFollowed) {
  // A hidden default file (an executable whose name begins with a dot) is not listed, so the
  // redirect written in it is not read.
  process_.executable_path = "/opt/tumbo/.tumbo";
  files_.AddFolder("/data");
  files_.AddFile("/opt/tumbo/.tumbo.ini", "[.tumbo]\r\nIniFile=/data/x.ini\r\n");
  EXPECT_EQ(settings_.Path(), "/opt/tumbo/.tumbo.ini");
}

TEST_F(SettingsFileTest, OnlyTheExactNameCountsAsTheProgramFolderHoldingTheFile) {
  process_.executable_path = "/usr/bin/tumbo";
  files_.AddFile("/usr/bin/TUMBO.INI", "[tumbo]\r\nK=v\r\n");
  files_.MakeReadOnly("/usr/bin");
  EXPECT_EQ(settings_.Path(), "/home/user/.config/tumbo/tumbo.ini");
}

TEST_F(SettingsFileTest, PathIsResolvedAnewInEveryCall) {
  files_.AddFolder("/data");
  ASSERT_TRUE(Write("K", "here"));
  files_.AddFile(kDefault, "[tumbo]\r\nIniFile=/data/other.ini\r\nK=here\r\n");
  files_.AddFile("/data/other.ini", "[tumbo]\r\nK=there\r\n");
  EXPECT_EQ(Read("K"), "there");
  files_.Remove(kDefault);
  EXPECT_EQ(Read("K"), "");
}

TEST_F(SettingsFileTest, FailingListingEndsTheRun) {
  files_.MakeUnreadable("/opt/tumbo");
  EXPECT_FALSE(settings_.Path());
}

// ---- The program's own section

TEST_F(SettingsFileTest, OnlyTheProgramsOwnSectionCounts) {
  process_.executable_path = "/opt/tumbo/Tumbo.bin";
  files_.AddFile(kDefault, "[other]\r\nK=o\r\nL=o\r\n[TUMBO]\r\nK=v\r\n");
  EXPECT_EQ(settings_.Section(), "tumbo");
  EXPECT_EQ(settings_.Path(), kDefault);
  EXPECT_EQ(Read("K"), "v");
  EXPECT_EQ(Read("L"), "");
  EXPECT_EQ(KeyNames(), Names{"K"});
  ASSERT_TRUE(Write("L", "1"));
  EXPECT_EQ(Settings(), "[other]\r\nK=o\r\nL=o\r\n[TUMBO]\r\nK=v\r\nL=1\r\n");
}

TEST_F(SettingsFileTest, OptionsAreReadFromTheirOwnSectionOfTheFileInUse) {
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"after the table", Golden("first_start.ini") + "[options]\r\nFileEnds=cut\r\n", "cut"},
      {"section and key in other case", "[OPTIONS]\r\nfileends=cut\r\n", "cut"},
      {"only in the program's section", "[tumbo]\r\nFileEnds=cut\r\n", ""},
      {"no such section", Golden("first_start.ini"), ""},
      {"empty value", "[options]\r\nFileEnds=\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileServices files;
    files.AddFolder("/opt/tumbo");
    files.AddFile(kDefault, c.file);
    SettingsFile settings(files, process_);
    EXPECT_EQ(settings.ReadOption("FileEnds"), c.expected);
  }
}

TEST_F(SettingsFileTest, OptionsFollowTheRedirectAndAreNoFileTypes) {
  files_.AddFile(kDefault,
                 "[tumbo]\r\nIniFile=/opt/tumbo/other.ini\r\n[options]\r\nFileEnds=copy\r\n");
  files_.AddFile("/opt/tumbo/other.ini", "[tumbo]\r\nJPG=x\r\n[options]\r\nFileEnds=cut\r\n");
  EXPECT_EQ(settings_.ReadOption("FileEnds"), "cut");
  EXPECT_EQ(settings_.FileTypes(), Names{"JPG"});
}

TEST_F(SettingsFileTest, SeedingLeavesTheOptionsAsAPersonWroteThem) {
  EXPECT_TRUE(settings_.SeedDefaults());
  const std::string with_options = Settings() + "[options]\r\nFileEnds=cut\r\n";
  files_.AddFile(kDefault, with_options);
  EXPECT_TRUE(settings_.SeedDefaults());
  EXPECT_EQ(Settings(), with_options);
  EXPECT_EQ(settings_.ReadOption("FileEnds"), "cut");
}

// ---- The key list and the file types

TEST_F(SettingsFileTest, FileTypesAreTheKeysButTheExactBookkeepingNames) {
  const struct {
    const char* what;
    std::optional<std::string> file;
    Names key_names;
    Names file_types;
  } cases[] = {
      {"no settings file", std::nullopt, {}, {}},
      {"bookkeeping only",
       "[tumbo]\r\nProgram=/opt/tumbo/tumbo\r\nIniFile=\r\n",
       {"Program", "IniFile"},
       {}},
      {"file order kept, bookkeeping anywhere",
       "[tumbo]\r\nPNG=\x89P\r\nProgram=p\r\nJPG=\xFF\xD8\r\nIniFile=tumbo.ini\r\nogg=O\r\n",
       {"PNG", "Program", "JPG", "IniFile", "ogg"},
       {"PNG", "JPG", "ogg"}},
      {"other letter case is a file type",
       "[tumbo]\r\nprogram=1\r\nINIFILE=tumbo.ini\r\nInifile=3\r\n",
       {"program", "INIFILE", "Inifile"},
       {"program", "INIFILE", "Inifile"}},
      {"names as written, duplicates too",
       "[tumbo]\r\n  jpg \t= 1\r\nJPG=2\r\n",
       {"jpg", "JPG"},
       {"jpg", "JPG"}},
      {"keys of other sections are not listed",
       "[other]\r\nA=1\r\n[tumbo]\r\nB=2\r\n[x]\r\nC=3\r\n",
       {"B"},
       {"B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    files.AddFolder("/opt/tumbo");
    if (c.file) files.AddFile(kDefault, *c.file);
    const SettingsFile settings(files, process_);
    EXPECT_EQ(settings.KeyNames(), c.key_names);
    EXPECT_EQ(settings.FileTypes(), c.file_types);
  }
}

TEST_F(SettingsFileTest, FreshFileOffersTheBuiltInTypesInTheirOrder) {
  EXPECT_TRUE(settings_.SeedDefaults());
  const Names expected = {"JPG", "GIF", "ZIP", "CAB", "EXE", "DLL", "OCX",
                          "WRI", "BMP", "DOC", "PPT", "XLS", "PDF", "HTML",
                          "HTM", "WAV", "MID", "AVI", "RAR", "TIF", "MP3"};
  EXPECT_EQ(settings_.FileTypes(), expected);
  Names with_bookkeeping = {"Program", "IniFile"};
  with_bookkeeping.insert(with_bookkeeping.end(), expected.begin(), expected.end());
  EXPECT_EQ(KeyNames(), with_bookkeeping);
}

// Filler keys whose names, each with its 0, take exactly `bytes` (at least 2) of the key list.
Names FillerNames(std::size_t bytes) {
  Names names;
  char name[16];
  for (std::size_t left = bytes; left > 0;) {
    // Names of 6 characters take 7 bytes each; the last one takes what is left, one or two
    // steps' worth, so that no byte is left over.
    if (left >= 14 || left == 7) {
      std::snprintf(name, sizeof name, "F%05zu", names.size());
      names.push_back(name);
      left -= 7;
    } else {
      names.push_back(std::string(left - 1, 'G'));
      left = 0;
    }
  }
  return names;
}

// The key list is cut at its limit: the last name may be cut short (or lack only its 0), and the
// names behind the cut are missing. A name cut short is not what the file holds, so it is a file
// type whatever it reads.
TEST_F(SettingsFileTest, KeyListCutAtItsLimit) {
  const struct {
    const char* what;
    std::string last;  // the key at the cut
    std::size_t room;  // bytes of the list left for it (its name, then its 0)
    std::string listed;
    bool is_file_type;
  } cases[] = {
      {"cut just before the last name's 0", "Program", 7, "Program", true},
      {"cut inside the last name", "IniFile", 3, "Ini", true},
      {"cut inside a file type", "HTML", 2, "HT", true},
      {"cut right behind a 0", "Program", 8, "Program", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Names filler = FillerNames(kProfileKeyListLimit - c.room);
    std::string file = "[tumbo]\r\n";
    for (const std::string& name : filler) file += name + "=x\r\n";
    file += c.last + "=\r\nPNG=\x89P\r\n";
    MemoryFileServices files;
    files.AddFile(kDefault, file);
    const SettingsFile settings(files, process_);

    Names listed = filler;
    listed.push_back(c.listed);
    EXPECT_EQ(settings.KeyNames(), listed);
    Names types = filler;
    if (c.is_file_type) types.push_back(c.listed);
    EXPECT_EQ(settings.FileTypes(), types);
  }
}

// ---- Reading and writing values

TEST_F(SettingsFileTest, LongValueReadsAs254Bytes) {
  ASSERT_TRUE(Write("LONG", std::string(300, 'v')));
  EXPECT_EQ(Read("LONG"), std::string(254, 'v'));
}

TEST_F(SettingsFileTest, WriteIfMissingFillsOnlyEmptyOrMissingKeys) {
  files_.AddFile(kDefault, "[tumbo]\r\nA=keep\r\nB=\r\n");
  EXPECT_TRUE(settings_.WriteIfMissing("a", "new"));
  EXPECT_TRUE(settings_.WriteIfMissing("B", "filled"));
  EXPECT_TRUE(settings_.WriteIfMissing("C", "added"));
  EXPECT_EQ(Settings(), "[tumbo]\r\nA=keep\r\nB=filled\r\nC=added\r\n");

  // A failed write is reported; a key that needs none is not a failure.
  files_.MakeReadOnly(kDefault);
  EXPECT_TRUE(settings_.WriteIfMissing("A", "new"));
  const Status failed = settings_.WriteIfMissing("D", "x");
  EXPECT_FALSE(failed);
  EXPECT_NE(testing::ErrorText(failed).find("Permission denied"), std::string::npos)
      << testing::ErrorText(failed);
}

// Another run stores the key between this one's read and its write (a learning run while this
// one seeds): the write looks again under the file's lock and keeps the stored value.
TEST_F(SettingsFileTest, WriteIfMissingKeepsAValueStoredBetweenItsReadAndItsWrite) {
  class StoreBeforeTheLock : public ForwardingFileServices {
   public:
    using ForwardingFileServices::ForwardingFileServices;
    std::function<void()> before_lock;
    Result<std::unique_ptr<FileLock>> LockForUpdate(const std::string& path) override {
      if (before_lock) std::exchange(before_lock, nullptr)();
      return ForwardingFileServices::LockForUpdate(path);
    }
  };
  EXPECT_TRUE(settings_.SeedDefaults());
  ASSERT_TRUE(Write("JPG", ""));
  StoreBeforeTheLock interleaved(files_);
  interleaved.before_lock = [this] { ASSERT_TRUE(Write("JPG", "\xFF\xD8")); };
  EXPECT_TRUE(SettingsFile(interleaved, process_).WriteIfMissing("JPG", "\xFF\xD8\xFF\xE0"));
  EXPECT_EQ(Read("JPG"), "\xFF\xD8");
}

TEST_F(SettingsFileTest, LearnedValuesWithLineBreaksAndZeros) {
  struct ValueCase {
    const char* what;
    std::string value;
    std::string line;
  };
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
    SettingsFile settings(files, process_);
    ASSERT_TRUE(settings.Write("X", c.value));
    EXPECT_EQ(files.Contents(kDefault), "[tumbo]\r\nJPG=1\r\nGIF=2\r\n" + c.line + "\r\n");
    EXPECT_EQ(settings.KeyNames(), (Names{"JPG", "GIF", "X"}));
  }
}

TEST_F(SettingsFileTest, EmptyKeyNameIsRefusedAndStoresNothing) {
  EXPECT_TRUE(settings_.SeedDefaults());
  const std::string before = Settings();
  const Status outcome = Write("", "AB");
  EXPECT_FALSE(outcome.ok());
  EXPECT_NE(testing::ErrorText(outcome).find("key name is empty"), std::string::npos)
      << testing::ErrorText(outcome);
  EXPECT_EQ(Settings(), before);
}

TEST_F(SettingsFileTest, FailedWriteIsReportedAndLeavesTheFile) {
  EXPECT_TRUE(settings_.SeedDefaults());
  const std::string before = Settings();
  files_.SetDiskBudget(0);
  const Status outcome = Write("PNG", "\x89P");
  EXPECT_FALSE(outcome.ok());
  EXPECT_NE(testing::ErrorText(outcome).find(kDefault), std::string::npos)
      << testing::ErrorText(outcome);
  EXPECT_EQ(Settings(), before);
  EXPECT_EQ(files_.AllFiles(), std::vector<std::string>{kDefault});
}

TEST_F(SettingsFileTest, HandWrittenFileChangesInOneLineOnly) {
  files_.AddFile(kDefault, Golden("hand_written.ini"));
  EXPECT_EQ(Read("jpg"), "\xFF\xD8\xFF\xE0");
  EXPECT_EQ(Read("ZIP"), "PK");
  ASSERT_TRUE(Write("JPG", "NEW"));
  EXPECT_EQ(Settings(), Golden("hand_written.set_jpg.ini"));
}

// ---- Where the settings file lies

TEST_F(SettingsFileTest, UserConfigFolderWhenTheProgramFolderCannotTakeTheFile) {
  process_.executable_path = "/usr/bin/tumbo";
  files_.AddFolder("/usr/bin");
  files_.MakeReadOnly("/usr/bin");
  files_.AddFolder("/home/user");
  const std::string user_file = "/home/user/.config/tumbo/tumbo.ini";

  EXPECT_EQ(settings_.Path(), user_file);
  EXPECT_EQ(Read("JPG"), "");
  EXPECT_EQ(KeyNames(), Names{});
  EXPECT_FALSE(files_.Exists("/home/user/.config")) << "made before anything was written";

  EXPECT_TRUE(settings_.SeedDefaults());
  const std::vector<std::string> lines = Lines(files_.Contents(user_file).value_or(""));
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[1], "Program=/usr/bin/tumbo");
  EXPECT_EQ(lines[2], "IniFile=" + user_file);
  EXPECT_EQ(Read("JPG"), "\xFF\xD8\xFF\xE0");
}

TEST_F(SettingsFileTest, ProgramFolderThatHoldsTheFileIsUsedEvenWhenReadOnly) {
  process_.executable_path = "/usr/bin/tumbo";
  files_.AddFile("/usr/bin/tumbo.ini", "[tumbo]\r\nK=v\r\n");
  files_.MakeReadOnly("/usr/bin");
  EXPECT_EQ(settings_.Path(), "/usr/bin/tumbo.ini");
  EXPECT_EQ(Read("K"), "v");
}

TEST_F(SettingsFileTest, NothingStoredWhereNoFolderCanBeMade) {
  process_.executable_path = "/usr/bin/tumbo";
  files_.AddFolder("/usr/bin");
  files_.MakeReadOnly("/usr/bin");
  files_.AddFolder("/home/user");
  files_.MakeReadOnly("/home/user");
  EXPECT_TRUE(settings_.SeedDefaults());
  EXPECT_FALSE(Write("PNG", "x").ok());
  EXPECT_EQ(KeyNames(), Names{});
  EXPECT_EQ(files_.AllFiles(), std::vector<std::string>{});
}

// An installed program writes nothing beside itself, not even where it could (root may write in
// /usr/bin), and a file there is not read: its settings are the user's. A portable one keeps them
// beside itself. Program and IniFile keep their meaning.
TEST_F(SettingsFileTest, InstalledProgramKeepsItsSettingsInTheUserConfigFolder) {
  class Installed : public FakeProcessServices {
   public:
    bool RunsFromSystemFolder() override { return true; }
  };
  const std::string user_file = "/home/user/.config/tumbo/tumbo.ini";
  const struct {
    const char* what;
    bool installed;
    std::string program;
    std::string expected;
  } cases[] = {
      {"installed by a package", true, "/usr/bin/tumbo", user_file},
      {"installed under /opt", true, "/opt/tumbo/bin/tumbo", user_file},
      {"portable", false, "/home/user/tumbo/tumbo", "/home/user/tumbo/tumbo.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    const std::string beside = FolderPart(c.program) + "tumbo.ini";
    files.AddFile(beside, "[tumbo]\r\nK=beside\r\n");
    Installed installed;
    FakeProcessServices portable;
    FakeProcessServices& process = c.installed ? installed : portable;
    process.executable_path = c.program;
    SettingsFile settings(files, process);

    EXPECT_EQ(settings.Path(), c.expected);
    EXPECT_TRUE(settings.SeedDefaults()->stored);
    EXPECT_EQ(settings.Read("Program"), c.program);
    EXPECT_EQ(settings.Read("IniFile"), c.expected);
    EXPECT_EQ(settings.Read("JPG"), "\xFF\xD8\xFF\xE0");
    if (c.installed) {
      EXPECT_EQ(settings.Read("K"), "");
      EXPECT_EQ(files.Contents(beside), "[tumbo]\r\nK=beside\r\n");
      EXPECT_EQ(files.AllFiles(), (Names{user_file, beside}));
    } else {
      EXPECT_EQ(settings.Read("K"), "beside");
      EXPECT_EQ(files.AllFiles(), Names{beside});
    }
  }
}

// ---- What a start could not store, and the built-in table in memory

// The table a run falls back on is the one a fresh file offers.
TEST_F(SettingsFileTest, BuiltInTableIsWhatAFreshFileHolds) {
  EXPECT_TRUE(settings_.SeedDefaults());
  Names types;
  for (const BuiltInSignature& row : BuiltInSignatures()) {
    types.push_back(row.file_type);
    EXPECT_EQ(Read(row.file_type), row.bytes) << row.file_type;
  }
  EXPECT_EQ(settings_.FileTypes(), types);
}

// The seeding says what it wanted to store and could not, and the run takes the built-in table
// from memory only where the file cannot serve as the table: it cannot be read or holds no
// section of the program. A section that a person emptied on purpose stays the table.
TEST_F(SettingsFileTest, SeedingSaysWhatItCouldNotStoreAndWhenTheBuiltInTableIsNeeded) {
  const std::string bookkeeping_only =
      "[tumbo]\r\nProgram=/opt/tumbo/tumbo\r\nIniFile=/opt/tumbo/tumbo.ini\r\n";
  const struct {
    const char* what;
    std::function<void(MemoryFileServices&)> arrange;
    std::string error;  // part of the first failure; empty: everything was stored
    bool use_built_in;
  } cases[] = {
      {"a first start", [](MemoryFileServices&) {}, "", false},
      {"a read-only program folder and no writable home",
       [](MemoryFileServices& f) {
         f.MakeReadOnly("/opt/tumbo");
         f.AddFolder("/home/user");
         f.MakeReadOnly("/home/user");
       },
       "Cannot write to /home/user/.config/tumbo/tumbo.ini: its folder cannot be made", true},
      {"a full disk at the first start", [](MemoryFileServices& f) { f.SetDiskBudget(0); },
       "Cannot write /opt/tumbo/tumbo.ini: No space left on device", true},
      {"a settings file that cannot be read",
       [&](MemoryFileServices& f) {
         f.AddFile(kDefault, Golden("first_start.ini"));
         f.MakeUnreadable(kDefault);
       },
       "it exists but cannot be read", true},
      {"a settings file that is a named pipe",
       [](MemoryFileServices& f) { f.AddSpecial(kDefault); }, "not a regular file", true},
      {"a read-only file without the program's section",
       [](MemoryFileServices& f) {
         f.AddFile(kDefault, "[other]\r\nK=v\r\n");
         f.MakeReadOnly(kDefault);
       },
       "Permission denied", true},
      {"a read-only file whose section a person emptied",
       [&](MemoryFileServices& f) {
         f.AddFile(kDefault, bookkeeping_only);
         f.MakeReadOnly(kDefault);
       },
       "Permission denied", false},
      {"a read-only file without one built-in key",
       [](MemoryFileServices& f) {
         f.AddFile(kDefault, FreshWithLine("ZIP=PK\r\n", ""));
         f.MakeReadOnly(kDefault);
       },
       "Permission denied", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    files.AddFolder("/opt/tumbo");
    c.arrange(files);
    const SeedResult result = SettingsFile(files, process_).SeedDefaults().value();
    if (c.error.empty()) {
      EXPECT_TRUE(result.stored) << testing::ErrorText(result.stored);
    } else {
      EXPECT_FALSE(result.stored);
      EXPECT_NE(testing::ErrorText(result.stored).find(c.error), std::string::npos)
          << testing::ErrorText(result.stored);
    }
    EXPECT_EQ(result.use_built_in, c.use_built_in);
    EXPECT_EQ(result.redirect_problem, "");
  }
}

// A settings file that is no regular file is never waited on, replaced or written through: it
// reads as empty, and every write says why and leaves it as it is.
TEST_F(SettingsFileTest, SettingsFileThatIsNoRegularFileIsReportedAndLeftAsItIs) {
  const struct {
    const char* what;
    std::function<void(MemoryFileServices&)> arrange;
    std::string error;
  } cases[] = {
      {"a named pipe", [](MemoryFileServices& f) { f.AddSpecial(kDefault); },
       "Cannot read /opt/tumbo/tumbo.ini: not a regular file"},
      {"a link to a device",
       [](MemoryFileServices& f) {
         f.AddSpecial("/dev/null");
         f.AddSymlink(kDefault, "/dev/null");
       },
       "Cannot read /opt/tumbo/tumbo.ini: not a regular file"},
      {"a link that leads nowhere",
       [](MemoryFileServices& f) { f.AddSymlink(kDefault, "gone.ini"); },
       "Cannot write /opt/tumbo/tumbo.ini: a symbolic link that leads nowhere"},
      {"a link into a loop", [](MemoryFileServices& f) { f.AddSymlink(kDefault, "tumbo.ini"); },
       "Cannot write /opt/tumbo/tumbo.ini: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    files.AddFolder("/opt/tumbo");
    c.arrange(files);
    const std::optional<std::string> link = files.LinkTarget(kDefault);
    SettingsFile settings(files, process_);
    const SeedResult result = settings.SeedDefaults().value();
    EXPECT_EQ(testing::ErrorText(result.stored), c.error);
    EXPECT_TRUE(result.use_built_in);
    EXPECT_EQ(testing::ErrorText(settings.Write("PNG", "\x89P")), c.error);
    EXPECT_EQ(settings.Read("JPG"), "");
    EXPECT_EQ(settings.KeyNames(), Names{});
    EXPECT_EQ(files.LinkTarget(kDefault), link);
    EXPECT_TRUE(files.Exists(kDefault) || link);
    EXPECT_EQ(files.AllFiles(), Names{});
  }
}

// ---- The CHK files of a recovery run

// A run's CHK files are never written, whatever name, spelling or link the settings reach them
// through. An IniFile that names one, or a name of their folder that matches *.chk, is not
// followed: the default file is used, and the seeding says why. A default file that is itself a
// CHK file cannot be written: the write says why and the run takes the built-in table. Other
// files of their folder are settings files like any other.
TEST_F(SettingsFileTest, ChkFilesOfTheRunAreNeverWritten) {
  enum class Lands { kRedirect, kDefaultFile, kNowhere };  // where the settings go
  const struct {
    const char* what;
    std::string redirect;
    std::function<void(MemoryFileServices&)> arrange;
    Lands lands;
  } cases[] = {
      {"a CHK file by its name", "/C/F1.CHK", nullptr, Lands::kDefaultFile},
      {"a CHK file in lower case", "/C/f2.chk", nullptr, Lands::kDefaultFile},
      {"a CHK file by another spelling", "/C//F1.CHK", nullptr, Lands::kDefaultFile},
      {"a link to a CHK file", "/data/link.ini",
       [](MemoryFileServices& f) { f.AddSymlink("/data/link.ini", "/C/F1.CHK"); },
       Lands::kDefaultFile},
      {"a CHK file that appeared after the run started", "/C/LATE.CHK", nullptr,
       Lands::kDefaultFile},
      {"a CHK name of their folder, not made yet", "/C/NEW.CHK", nullptr, Lands::kDefaultFile},
      {"the settings file itself a link to a CHK file", "",
       [](MemoryFileServices& f) { f.AddSymlink(kDefault, "/C/F0.CHK"); }, Lands::kNowhere},
      {"a settings file beside the CHK files", "/C/tumbo.ini",
       [](MemoryFileServices& f) { f.AddFile("/C/tumbo.ini", ""); }, Lands::kRedirect},
      {"a settings file beside the CHK files, not made yet", "/C/tumbo.ini", nullptr,
       Lands::kRedirect},
  };
  const std::map<std::string, std::string> chk_files = {
      {"/C/F0.CHK", "\xFF\xD8\xFF\xE0"}, {"/C/F1.CHK", "MZxx"}, {"/C/f2.chk", "PK"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    files.AddFolder("/opt/tumbo");
    files.AddFolder("/data");
    for (const auto& [path, bytes] : chk_files) files.AddFile(path, bytes);
    files.AddFile(kDefault, "[tumbo]\r\nIniFile=" + c.redirect + "\r\n");
    if (c.arrange) c.arrange(files);
    SettingsFile settings(files, process_);
    std::vector<FileId> listed;
    const std::vector<std::string> names = files.ListNormalFiles("/C/*.chk").value();
    for (const std::string& name : names) {
      listed.push_back(files.InfoOfPath("/C/" + name).value()->id);
    }
    EXPECT_TRUE(settings.ProtectChkFiles("/C/", FileIdSet(std::move(listed))));
    files.AddFile("/C/LATE.CHK", "late");

    const SeedResult result = settings.SeedDefaults().value();
    EXPECT_EQ(result.use_built_in, c.lands == Lands::kNowhere);
    const Status learned = settings.Write("PNG", "\x89P");
    switch (c.lands) {
      case Lands::kRedirect:
        EXPECT_TRUE(result.stored) << testing::ErrorText(result.stored);
        EXPECT_TRUE(learned) << testing::ErrorText(learned);
        EXPECT_EQ(result.redirect_problem, "");
        EXPECT_EQ(ProfileReadValue(files.Contents(c.redirect).value_or(""), "tumbo", "PNG"),
                  "\x89P");
        break;
      case Lands::kDefaultFile:
        EXPECT_TRUE(result.stored) << testing::ErrorText(result.stored);
        EXPECT_TRUE(learned) << testing::ErrorText(learned);
        EXPECT_NE(result.redirect_problem.find("names " + c.redirect + ": "), std::string::npos)
            << result.redirect_problem;
        EXPECT_NE(result.redirect_problem.find("never written"), std::string::npos)
            << result.redirect_problem;
        EXPECT_EQ(ProfileReadValue(files.Contents(kDefault).value_or(""), "tumbo", "PNG"), "\x89P");
        EXPECT_EQ(ProfileReadValue(files.Contents(kDefault).value_or(""), "tumbo", "IniFile"),
                  c.redirect);
        break;
      case Lands::kNowhere:
        EXPECT_FALSE(result.stored);
        EXPECT_NE(testing::ErrorText(result.stored).find("CHK files"), std::string::npos)
            << testing::ErrorText(result.stored);
        EXPECT_FALSE(learned);
        break;
    }
    for (const auto& [path, bytes] : chk_files) EXPECT_EQ(files.Contents(path), bytes) << path;
    EXPECT_EQ(files.Contents("/C/LATE.CHK"), "late");
    EXPECT_FALSE(files.Exists("/C/NEW.CHK"));
  }
}

}  // namespace
}  // namespace tumbo
