// The run driver: mode choice, destination, and the loop over the file types of the settings
// section.
#include "run/run_driver.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "run_fixture.h"

namespace tumbo::testing {
namespace {

TEST(IsRecoverySpecTest, LastFourCharactersInAnyCaseDecide) {
  const struct {
    const char* spec;
    bool recovery;
  } cases[] = {
      {"/lost/FILE0000.CHK", true},
      {"/lost/a.chk", true},
      {"/lost/A.ChK", true},
      {"/lost/*.chk", true},
      {".chk", true},
      {"x.chk\"", false},  // a quoted path ends in the quote
      {"\"/lost/FILE0000.CHK\"", false},
      {"/lost/FILE0000.CHK ", false},  // used verbatim, nothing trimmed
      {"/lost/song.ogg", false},
      {"CHK", false},
      {"chk", false},
      {"", false},
      {"/lost/FILE0000.CHKX", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(IsRecoverySpec(c.spec), c.recovery);
  }
}

// A settings section whose key list, cut at its limit of 32,765 characters, ends in
// last_visible: filler keys first, then a key whose name begins with last_visible and goes on
// past the cut. Gives the file and, in types, the file types the cut list names.
std::string SectionCutInside(const std::string& last_visible, std::vector<std::string>* types) {
  constexpr std::size_t kKeyListLimit = 32765;
  std::string file = "[tumbo]\r\n";
  types->clear();
  std::size_t remaining = kKeyListLimit - last_visible.size();  // names and their zeros
  for (int n = 0; remaining > 0; ++n) {
    // Names of nine characters and their zero, the last of them as long as what is left.
    const std::size_t length = remaining > 20 ? 9 : remaining - 1;
    std::string name = "K" + std::to_string(n);
    name += std::string(length - name.size(), 'k');
    file += name + "=v\r\n";
    types->push_back(name);
    remaining -= length + 1;
  }
  file += last_visible + "CutOff=v\r\n";
  types->push_back(last_visible);
  return file;
}

TEST(FileTypesTest, KeyOrderWithoutTheExactBookkeepingNamesAndTheCutName) {
  struct Case {
    const char* what;
    std::string section;
    std::vector<std::string> types;
  };
  std::vector<std::string> cut_types, cut_program_types;
  const std::string cut = SectionCutInside("GI", &cut_types);
  const std::string cut_program = SectionCutInside("Program", &cut_program_types);
  const Case cases[] = {
      {"empty section", "[tumbo]\r\n", {}},
      {"bookkeeping only", "[tumbo]\r\nProgram=p\r\nIniFile=\r\n", {}},
      {"file order kept",
       "[tumbo]\r\nProgram=p\r\nIniFile=\r\nJPG=j\r\nGIF=g\r\nogg=o\r\n",
       {"JPG", "GIF", "ogg"}},
      {"other letter case is a type",
       "[tumbo]\r\nprogram=p\r\nINIFILE=\r\nInifile=\r\n",
       {"program", "INIFILE", "Inifile"}},
      {"a name cut at the key list's limit is a type", cut, cut_types},
      {"a cut name is not compared", cut_program, cut_program_types},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    FakeProcessServices process;
    process.executable_path = "/opt/tumbo/tumbo";
    files.AddFile("/opt/tumbo/tumbo.ini", c.section);
    EXPECT_EQ(SettingsFile(files, process).FileTypes(), c.types);
  }
}

class RunDriverTest : public RunFixture {};

TEST_F(RunDriverTest, ModeChoiceOnTheLastFourCharacters) {
  files.AddFile("/lost/a.chk", "data");
  const struct {
    const char* command_line;
    bool recovery;
  } cases[] = {
      {"/lost/a.chk", true},
      {"/lost/A.ChK", true},
      {"/lost/x.chk\"", false},
      {"\"/lost/a.chk\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command_line);
    windows.calls.clear();
    // The command line is the source as it is: a recovery asks for the destination at its folder,
    // a sample is named verbatim in the message.
    const int status = Drive(c.command_line);
    ASSERT_FALSE(windows.calls.empty());
    if (c.recovery) {
      EXPECT_EQ(windows.calls.front(), "ChooseDest /lost/");
      EXPECT_EQ(status, kExitExpected);  // no destination scripted: cancel
    } else {
      // Learning: no such file under that name, so the "isn't a file" message.
      EXPECT_EQ(windows.calls, std::vector<std::string>{"Message \"" + std::string(c.command_line) +
                                                        "\" isn't a file"});
      EXPECT_EQ(status, kExitExpected);
    }
  }
}

TEST_F(RunDriverTest, CancelInTheDestinationChooserEndsSilentlyAfterSeeding) {
  files.AddFile("/lost/FILE0000.CHK", "MZ");
  EXPECT_EQ(Drive("/lost/FILE0000.CHK"), kExitExpected);
  EXPECT_EQ(windows.calls, std::vector<std::string>{"ChooseDest /lost/"});
  EXPECT_TRUE(files.Exists(kSettings));
  EXPECT_NE(Settings().find("JPG="), std::string::npos);
}

TEST_F(RunDriverTest, SourceFolderWithoutChkFilesEndsBeforeTheDestinationIsAskedFor) {
  files.AddFile("/lost/a.CHK", "MZ");
  files.AddFile("/lost/b.CHK", "MZ");
  files.AddFile("/other/notes.txt", "MZ");
  files.AddFile("/other/.hidden.chk", "MZ");
  files.AddFolder("/other/sub.chk");
  const struct {
    const char* command_line;
    const char* notice;
  } cases[] = {
      {"/nonexistent/F0.CHK", "No CHK files in /nonexistent/"},
      // One argument that holds two paths: it is one path, not split.
      {"/lost/a.CHK /lost/b.CHK", "No CHK files in /lost/a.CHK /lost/"},
      {"/other/FILE0000.CHK", "No CHK files in /other/"},
      {"FILE0000.CHK", "No CHK files in the current folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command_line);
    windows = RecordingWindowServices();
    windows.dest_answers = {"/out"};
    EXPECT_EQ(Drive(c.command_line), kExitExpected);
    EXPECT_EQ(windows.calls, std::vector<std::string>{std::string("Report ") + c.notice});
    EXPECT_FALSE(files.Exists("/out/a.EXE"));
  }
  // The start brought the settings file up to date all the same.
  EXPECT_NE(Settings().find("JPG="), std::string::npos);
}

// Several files dropped at once arrive as several arguments; joined by spaces they name nothing,
// and the first decides. A path with spaces that arrives split keeps its meaning.
TEST_F(RunDriverTest, SeveralArgumentsThatTogetherNameNothingAreDecidedByTheFirst) {
  files.AddFile("/lost/a.CHK", "MZ" + std::string(126, 'a'));
  files.AddFile("/lost/b.CHK", "MZ" + std::string(126, 'b'));
  files.AddFile("/my lost/c.CHK", "MZ" + std::string(126, 'c'));
  files.AddFile("/data/song.ogg", "OggS");
  files.AddFile("/data/two", "TW");
  files.AddFile("/data/two words.wma", "WM");
  const std::string learned = "Message Best-guess file header information for ";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    const char* notice;    // empty: none
    std::string decision;  // the call that shows what the run took
  } cases[] = {
      {"two CHK files",
       {"/lost/a.CHK", "/lost/b.CHK"},
       "the first of 2 arguments decides the run, left out: \"/lost/b.CHK\"",
       "ChooseDest /lost/"},
      {"a sample and two CHK files",
       {"/data/song.ogg", "/lost/a.CHK", "/lost/b.CHK"},
       "the first of 3 arguments decides the run, left out: \"/lost/a.CHK\" \"/lost/b.CHK\"",
       learned + "OGG file types has been added to the INI file."},
      {"a path with a space, split", {"/my", "lost/c.CHK"}, "", "ChooseDest /my lost/"},
      {"the joined text names a file, the first too",
       {"/data/two", "words.wma"},
       "",
       learned + "WMA file types has been added to the INI file."},
      {"the first names nothing",
       {"/nowhere/a.CHK", "/lost/b.CHK"},
       "",
       "Report No CHK files in /nowhere/a.CHK /lost/"},
      {"the first is a folder", {"/lost", "b.CHK"}, "", "Report No CHK files in /"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    windows = RecordingWindowServices();
    process.arguments = c.arguments;
    EXPECT_TRUE(DriveRun(files, process, windows));
    const std::vector<std::string> expected_notices =
        *c.notice == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.notice};
    EXPECT_EQ(CallsOf("Notice"), expected_notices);
    EXPECT_NE(std::find(windows.calls.begin(), windows.calls.end(), c.decision),
              windows.calls.end())
        << "no call " << c.decision;
  }

  // The first CHK file recovers its whole folder, the others' too.
  windows = RecordingWindowServices();
  windows.dest_answers = {"/out"};
  process.arguments = {"/lost/a.CHK", "/lost/b.CHK"};
  EXPECT_EQ(DriveRun(files, process, windows), kExitDone);
  EXPECT_EQ(files.Contents("/out/a.EXE"), files.Contents("/lost/a.CHK"));
  EXPECT_EQ(files.Contents("/out/b.EXE"), files.Contents("/lost/b.CHK"));
}

TEST_F(RunDriverTest, DestinationGetsOneClosingSeparator) {
  files.AddFile("/lost/FILE0000.CHK", "MZ" + std::string(126, 'x'));
  files.AddFile("/FILE0000.CHK", "MZ" + std::string(126, 'x'));  // for the bare name
  const struct {
    const char* command_line;
    const char* answer;
    const char* initial;
    const char* dest_folder;
  } cases[] = {
      {"/lost/FILE0000.CHK", "/out", "/lost/", "/out/"},
      {"/lost/FILE0000.CHK", "/out/", "/lost/", "/out/"},
      {"/lost/FILE0000.CHK", "/", "/lost/", "/"},
      {"FILE0000.CHK", "/out", "", "/out/"},  // a bare name: the chooser gets empty text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command_line) + " -> " + c.answer);
    windows.calls.clear();
    windows.dest_answers = {c.answer};
    EXPECT_EQ(Drive(c.command_line), kExitDone);
    EXPECT_EQ(windows.calls.front(), std::string("ChooseDest ") + c.initial);
    const std::string recovered = std::string(c.dest_folder) + "FILE0000.EXE";
    EXPECT_TRUE(files.Exists(recovered)) << recovered;
    files.Remove(recovered);
    EXPECT_EQ(windows.summary.destination, c.dest_folder);
  }
}

TEST_F(RunDriverTest, RecoversEveryChkFileTypeByTypeInSettingsOrder) {
  const std::string jpg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(252, 'j');
  const std::string zip = "PK" + std::string(126, 'z');
  files.AddFile("/lost/FILE0000.CHK", jpg);
  files.AddFile("/lost/FILE0001.CHK", std::string(128, '-') + zip);
  files.AddFile("/lost/notes.txt", "PK not a CHK file");
  windows.dest_answers = {"/out"};

  EXPECT_EQ(Drive("/lost/FILE0000.CHK"), kExitDone);

  // The window opens and paints before the first type, and closes after the last.
  ASSERT_GE(windows.calls.size(), 3u);
  EXPECT_EQ(windows.calls[0], "ChooseDest /lost/");
  EXPECT_EQ(windows.calls[1], "Open");
  EXPECT_EQ(windows.calls[2], "Yield");
  EXPECT_EQ(windows.calls.back(), "Close");
  EXPECT_EQ(CallsOf("Type"), kBuiltInTypes);

  EXPECT_EQ(files.Contents("/out/FILE0000.JPG"), jpg);
  EXPECT_EQ(files.Contents("/out/FILE0001.ZIP"), zip);
  EXPECT_EQ(windows.summary.files_recovered, 2u);
  EXPECT_EQ(windows.summary.destination, "/out/");
  EXPECT_FALSE(files.Exists("/out/notes.ZIP"));
}

// When the settings cannot be stored and the file holds no table to read, the run recovers with
// the built-in table from memory and says why; a CHK file of the run is never written, even when
// IniFile names it.
TEST_F(RunDriverTest, SettingsThatCannotBeStoredFallBackToTheBuiltInTable) {
  const std::string jpg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(252, 'j');
  const std::string other_chk = "MZ" + std::string(126, 'x');
  // A run of its own for each case.
  struct Scenario : RunDriverTest {
    void TestBody() override {}
    using RunFixture::CallsOf;
    using RunFixture::Drive;
    using RunFixture::files;
    using RunFixture::windows;
  };
  struct Case {
    const char* name;
    std::function<void(Scenario&)> arrange;
    const char* notice_part;  // a part of the notice that explains the fallback
  };
  const Case cases[] = {
      {"read-only program folder and no user configuration folder",
       [](Scenario& t) {
         t.files.MakeReadOnly("/opt/tumbo");
         t.files.AddFolder("/home/user");
         t.files.MakeReadOnly("/home/user");
       },
       "the built-in signature table is used"},
      {"IniFile names a CHK file of the run",
       [](Scenario& t) { t.files.AddFile(kSettings, "[tumbo]\r\nIniFile=/lost/FILE0001.CHK\r\n"); },
       "never written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario t;
    t.files.AddFile("/lost/FILE0000.CHK", jpg);
    t.files.AddFile("/lost/FILE0001.CHK", other_chk);
    c.arrange(t);
    t.windows.dest_answers = {"/out"};

    EXPECT_EQ(t.Drive("/lost/FILE0000.CHK"), kExitDone);

    EXPECT_EQ(t.CallsOf("Type"), kBuiltInTypes);
    EXPECT_EQ(t.files.Contents("/out/FILE0000.JPG"), jpg);
    EXPECT_EQ(t.files.Contents("/out/FILE0001.EXE"), other_chk);
    EXPECT_EQ(t.files.Contents("/lost/FILE0001.CHK"), other_chk);
    const std::vector<std::string> notices = t.CallsOf("Notice");
    EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [&](const std::string& notice) {
      return notice.find(c.notice_part) != std::string::npos;
    })) << ::testing::PrintToString(notices);
  }
}

TEST_F(RunDriverTest, HandAddedTypeAtTheEndIsScannedLast) {
  Seed();
  files.AddFile(kSettings, Settings() + "OGG=OggS" + LineEnd());
  files.AddFile("/lost/FILE0000.CHK", "OggS" + std::string(124, 'o'));
  windows.dest_answers = {"/out"};

  EXPECT_EQ(Drive("/lost/FILE0000.CHK"), kExitDone);

  std::vector<std::string> expected = kBuiltInTypes;
  expected.push_back("OGG");
  EXPECT_EQ(CallsOf("Type"), expected);
  EXPECT_EQ(files.Contents("/out/FILE0000.OGG"), "OggS" + std::string(124, 'o'));
}

TEST_F(RunDriverTest, KeysAreWorkedInFileOrderNotInBuiltInOrder) {
  const std::string eol = "\r\n";
  files.AddFile(kSettings, "[tumbo]" + eol + "Program=" + kProgram + eol + "IniFile=" + kSettings +
                               eol + "ZIP=PK" + eol + "mine=AB" + eol +
                               "JPG=" + std::string("\xFF\xD8\xFF\xE0", 4) + eol);
  files.AddFile("/lost/FILE0000.CHK", "");
  windows.dest_answers = {"/out"};

  EXPECT_EQ(Drive("/lost/FILE0000.CHK"), kExitDone);

  // The seeding adds the missing built-ins behind what the section holds.
  std::vector<std::string> expected = {"ZIP", "mine", "JPG"};
  for (const std::string& type : kBuiltInTypes) {
    if (type != "ZIP" && type != "JPG") expected.push_back(type);
  }
  EXPECT_EQ(CallsOf("Type"), expected);
}

TEST_F(RunDriverTest, BookkeepingKeysInOtherLetterCaseAreScannedAsTypes) {
  Seed();
  std::string settings = Settings();
  const std::string eol = LineEnd();
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"Program=", "program="}, {"IniFile=", "INIFILE="}}) {
    const std::size_t at = settings.find(eol + from);
    ASSERT_NE(at, std::string::npos) << from;
    settings.replace(at + eol.size(), from.size(), to);
  }
  files.AddFile(kSettings, settings);
  // The value of "program" is the program path; a CHK file beginning with it is recovered.
  files.AddFile("/lost/FILE0000.CHK", std::string(kProgram) + std::string(112, 'p'));
  windows.dest_answers = {"/out"};

  EXPECT_EQ(Drive("/lost/FILE0000.CHK"), kExitDone);

  const std::vector<std::string> types = CallsOf("Type");
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0], "program");
  EXPECT_EQ(types[1], "INIFILE");
  EXPECT_TRUE(files.Exists("/out/FILE0000.program"));
}

TEST_F(RunDriverTest, SectionWithOnlyBookkeepingKeysOpensTheStatusWindowAndScansNothing) {
  // A settings file the seeding cannot add to.
  files.AddFile(kSettings,
                std::string("[tumbo]\nProgram=") + kProgram + "\nIniFile=" + kSettings + "\n");
  files.MakeReadOnly(kSettings);
  files.AddFile("/lost/FILE0000.CHK", std::string(128, 'x'));
  windows.dest_answers = {"/out"};

  EXPECT_EQ(Drive("/lost/FILE0000.CHK"), kExitDone);

  EXPECT_EQ(windows.calls,
            (std::vector<std::string>{"ChooseDest /lost/", "Open", "Yield", "Close"}));
  EXPECT_EQ(windows.summary.files_recovered, 0u);
  EXPECT_EQ(files.AllFiles().size(), 3u);  // program, settings file, CHK file
}

// Window services that carry out a hand edit of the settings file when the status window shows
// a given type, as a person editing the file during the run would.
class EditingWindowServices : public RecordingWindowServices {
 public:
  std::string at_type;
  std::function<void()> edit;

  void StatusSetType(const std::string& text) override {
    RecordingWindowServices::StatusSetType(text);
    if (text == at_type && edit) edit();
  }
};

// The settings file with each line that begins with a prefix removed, and the given lines added.
std::string Edited(std::string settings, const std::vector<std::string>& removed_prefixes,
                   const std::string& added) {
  for (const std::string& prefix : removed_prefixes) {
    const std::size_t at = settings.find("\n" + prefix);
    EXPECT_NE(at, std::string::npos) << prefix;
    if (at == std::string::npos) continue;
    settings.erase(at + 1, settings.find('\n', at + 1) - at);
  }
  return settings + added;
}

TEST_F(RunDriverTest, HandEditDuringTheRunCountsAtEachTypesTurn) {
  Seed();
  files.AddFile("/lost/FILE0000.CHK", "GIF89a" + std::string(122, 'g'));
  files.AddFile("/lost/FILE0001.CHK", "ID3" + std::string(125, 'm'));
  EditingWindowServices editing;
  editing.dest_answers = {"/out"};
  // While JPG is scanned: GIF and MP3 are deleted, ZIP is kept with an empty value (a signature
  // that begins every block), and EXE gets a new value.
  editing.at_type = "JPG";
  editing.edit = [this] {
    const std::string eol = LineEnd();
    files.AddFile(kSettings, Edited(Settings(), {"GIF=", "MP3=", "ZIP=", "EXE="},
                                    "ZIP=" + eol + "EXE=GI" + eol));
  };
  process.command_line = "/lost/FILE0000.CHK";

  EXPECT_EQ(DriveRun(files, process, editing), kExitDone);

  std::vector<std::string> types;
  for (const std::string& call : editing.calls) {
    if (call.rfind("Type ", 0) == 0) types.push_back(call.substr(5));
  }
  std::vector<std::string> expected = kBuiltInTypes;
  std::erase(expected, "GIF");
  std::erase(expected, "MP3");
  EXPECT_EQ(types, expected);
  std::vector<std::string> recovered;
  for (const std::string& path : files.AllFiles()) {
    if (path.rfind("/out/", 0) == 0) recovered.push_back(path);
  }
  EXPECT_EQ(recovered, (std::vector<std::string>{"/out/FILE0000.EXE", "/out/FILE0000.ZIP",
                                                 "/out/FILE0001.ZIP"}));
  EXPECT_EQ(editing.summary.files_recovered, 3u);
}

TEST_F(RunDriverTest, LastNameOfACutKeyListIsScannedToo) {
  Seed();
  // Enough long keys to pass the key list's limit of 32,765 characters.
  std::string settings = Settings();
  std::string full_list = "Program";
  full_list += '\0';
  full_list += "IniFile";
  full_list += '\0';
  for (const std::string& type : kBuiltInTypes) full_list += type + '\0';
  for (int i = 0; i < 400; ++i) {
    std::string name = "T" + std::to_string(1000 + i) + std::string(95, 'k');
    settings += name + "=" + LineEnd();
    full_list += name + '\0';
  }
  files.AddFile(kSettings, settings);
  const std::string cut = full_list.substr(0, 32765);
  const std::string last_name = cut.substr(cut.rfind('\0') + 1);
  ASSERT_FALSE(last_name.empty()) << "the cut must fall inside a name";
  files.AddFile("/lost/FILE0000.CHK", "");
  windows.dest_answers = {"/out"};

  EXPECT_EQ(Drive("/lost/FILE0000.CHK"), kExitDone);

  const std::vector<std::string> types = CallsOf("Type");
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.back(), last_name);
  // Every whole name but the two bookkeeping keys, and the cut one.
  EXPECT_EQ(types.size(),
            static_cast<std::size_t>(std::count(cut.begin(), cut.end(), '\0')) - 2 + 1);
}

// A CHK file whose first block begins a known format that no signature of the table finds is
// counted, and the run ends with one notice per format, in either mode; nothing is recovered for
// it. A folder that the table finds gets no such notice.
TEST_F(RunDriverTest, FormatsThatTheTableMissesGetANoticeEach) {
  using namespace std::string_literals;
  const std::string exif =
      "\xFF\xD8\xFF\xE1\x1C\x45"
      "Exif\0\0"s +
      std::string(300, 'e');
  const std::string jfif = "\xFF\xD8\xFF\xE0\x00\x10JFIF\0"s + std::string(300, 'j');
  const std::string page = "<html>\n<body>" + std::string(200, 'h') + "</body></html>\n";
  const std::string kMissed = "that no signature of the table finds";
  struct Scenario : RunDriverTest {
    void TestBody() override {}
    using RunFixture::CallsOf;
    using RunFixture::Drive;
    using RunFixture::files;
    using RunFixture::LineEnd;
    using RunFixture::Seed;
    using RunFixture::Settings;
    using RunFixture::windows;
  };
  const struct {
    const char* what;
    std::vector<std::string> chk_files;
    std::vector<std::string> notices;
  } cases[] = {
      {"EXIF pictures and a page in lower case",
       {exif, page, exif, jfif},
       {"2 CHK files begin with a JPEG picture that no signature of the table finds: change "
        "JPG=FF D8 FF E0 in the settings file to JPG=FF D8 FF, which finds every JPEG picture (the "
        "settings file holds a signature's bytes themselves, not their hex digits: see \"Teaching "
        "Tumbo new types\" in README)",
        "1 CHK file begins with an HTML page that no signature of the table finds: add the line "
        "SHTML=<html to the settings file, which finds files that begin so"}},
      {"files that the table finds", {jfif, "<HTML>" + page, "PK\x03\x04"s + page}, {}},
  };
  for (const bool cut : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (cut ? ", FileEnds=cut" : ""));
      Scenario t;
      t.Seed();
      if (cut) {
        t.files.AddFile(kSettings,
                        t.Settings() + "[options]" + t.LineEnd() + "FileEnds=cut" + t.LineEnd());
      }
      std::vector<std::string> names;
      for (std::size_t i = 0; i < c.chk_files.size(); ++i) {
        names.push_back("FILE000" + std::to_string(i));
        t.files.AddFile("/lost/" + names.back() + ".CHK", c.chk_files[i]);
      }
      t.windows.dest_answers = {"/out"};

      EXPECT_EQ(t.Drive("/lost/FILE0000.CHK"), kExitDone);

      std::vector<std::string> notices;
      for (const std::string& notice : t.CallsOf("Notice")) {
        if (notice.find(kMissed) != std::string::npos) notices.push_back(notice);
      }
      EXPECT_EQ(notices, c.notices);
      // The notices come with the end of the run, after the last type's scan.
      if (!notices.empty()) {
        const auto& calls = t.windows.calls;
        const auto first_notice = std::find(calls.begin(), calls.end(), "Notice " + notices[0]);
        const auto last_type = std::find(calls.rbegin(), calls.rend(), "Type MP3");
        EXPECT_LT(last_type.base() - calls.begin(), first_notice - calls.begin());
      }
      // Nothing is written for a file that the table misses.
      for (std::size_t i = 0; i < c.chk_files.size(); ++i) {
        const bool missed = c.chk_files[i] == exif || c.chk_files[i] == page;
        for (const char* type : {"JPG", "HTML", "HTM", "SHTML"}) {
          if (missed) {
            EXPECT_FALSE(t.files.Exists("/out/" + names[i] + "." + type));
          }
        }
      }
      if (!c.notices.empty()) {
        EXPECT_TRUE(t.files.Exists("/out/FILE0003.JPG"));
      }
      EXPECT_EQ(t.windows.summary.file_ends.empty(), !cut);
    }
  }
}

}  // namespace
}  // namespace tumbo::testing
