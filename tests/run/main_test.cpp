// The run driver: mode choice, destination, and the loop over the file types of the settings
// section.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "run/basTumbo.h"
#include "run_fixture.h"

namespace tumbo::testing {
namespace {

// Compares the last four characters with ".chk" ignoring case. Fewer than four characters, a
// trailing quote or space, or anything after the extension gives false.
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

// Names are split at each zero; a trailing zero adds no empty name, but two zeros in a row give
// one. Only "Program" and "IniFile" in exactly that case are skipped, and only when a zero ends
// them: "JPG\0Program" keeps "Program".
TEST(FileTypesOfTest, SplitsAtZerosAndSkipsOnlyTheExactBookkeepingNames) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string key_list;
    std::vector<std::string> types;
  } cases[] = {
      {"empty list", ""s, {}},
      {"bookkeeping only", "Program\0IniFile\0"s, {}},
      {"file order kept", "Program\0IniFile\0JPG\0GIF\0ogg\0"s, {"JPG", "GIF", "ogg"}},
      {"other letter case is a type",
       "program\0INIFILE\0Inifile\0"s,
       {"program", "INIFILE", "Inifile"}},
      {"empty name is a type", "A\0\0B\0"s, {"A", "", "B"}},
      {"last name without its zero", "JPG\0GI"s, {"JPG", "GI"}},
      {"last name without its zero is not compared", "JPG\0Program"s, {"JPG", "Program"}},
      {"single name without its zero", "IniFile"s, {"IniFile"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FileTypesOf(c.key_list), c.types);
  }
}

class MainTest : public RunFixture {};

// Only "/lost/a.chk" exists. The recovery cases reach the destination chooser, while the quoted
// forms are taken as learning requests for a file that does not exist under that name.
TEST_F(MainTest, ModeChoiceOnTheLastFourCharacters) {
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
    const int status = RunMain(c.command_line);
    // The source spec is kept verbatim, quotes included.
    EXPECT_EQ(SourceSpec(), c.command_line);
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

// The settings file is seeded with the built-in types before the destination chooser opens, so a
// cancel still leaves it written, with no destination recorded.
TEST_F(MainTest, CancelInTheDestinationChooserEndsSilentlyAfterSeeding) {
  EXPECT_EQ(RunMain("/lost/FILE0000.CHK"), kExitExpected);
  EXPECT_EQ(windows.calls, std::vector<std::string>{"ChooseDest /lost/"});
  EXPECT_TRUE(files.Exists(kSettings));
  EXPECT_NE(Settings().find("JPG="), std::string::npos);
  EXPECT_EQ(DestFolder(), "");
}

TEST_F(MainTest, DestinationGetsOneClosingSeparator) {
  files.AddFile("/lost/FILE0000.CHK", std::string(128, 'x'));
  // An answer gets a separator only when it lacks one: "/out" and "/out/" both become "/out/", and
  // "/" stays "/".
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
    EXPECT_EQ(RunMain(c.command_line), kExitDone);
    // The chooser starts in the source spec's folder, "/lost/" for "/lost/FILE0000.CHK".
    EXPECT_EQ(windows.calls.front(), std::string("ChooseDest ") + c.initial);
    EXPECT_EQ(DestFolder(), c.dest_folder);
    // The summary shown to the user names the same folder.
    EXPECT_EQ(windows.summary.destination, c.dest_folder);
  }
}

// FILE0001's archive begins 128 bytes in, so its copy holds only the bytes from "PK" on.
TEST_F(MainTest, RecoversEveryChkFileTypeByTypeInSettingsOrder) {
  const std::string jpg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(252, 'j');
  const std::string zip = "PK" + std::string(126, 'z');
  files.AddFile("/lost/FILE0000.CHK", jpg);
  files.AddFile("/lost/FILE0001.CHK", std::string(128, '-') + zip);
  // Not a CHK file, so its "PK" is never scanned.
  files.AddFile("/lost/notes.txt", "PK not a CHK file");
  windows.dest_answers = {"/out"};

  EXPECT_EQ(RunMain("/lost/FILE0000.CHK"), kExitDone);

  // The window opens and paints before the first type, and closes after the last.
  ASSERT_GE(windows.calls.size(), 3u);
  EXPECT_EQ(windows.calls[0], "ChooseDest /lost/");
  EXPECT_EQ(windows.calls[1], "Open");
  EXPECT_EQ(windows.calls[2], "Yield");
  EXPECT_EQ(windows.calls.back(), "Close");
  EXPECT_EQ(CallsOf("Type"), kBuiltInTypes);

  EXPECT_EQ(files.Contents("/out/FILE0000.JPG"), jpg);
  EXPECT_EQ(files.Contents("/out/FILE0001.ZIP"), zip);
  // Two files are recovered: the picture and the archive, each by its own type.
  EXPECT_EQ(windows.summary.files_recovered, 2u);
  EXPECT_EQ(windows.summary.destination, "/out/");
  EXPECT_FALSE(files.Exists("/out/notes.ZIP"));
}

TEST_F(MainTest, HandAddedTypeAtTheEndIsScannedLast) {
  // Seed writes the built-in settings first, so the hand-added line lands after them.
  Seed();
  files.AddFile(kSettings, Settings() + "OGG=OggS" + LineEnd());
  files.AddFile("/lost/FILE0000.CHK", "OggS" + std::string(124, 'o'));
  windows.dest_answers = {"/out"};

  EXPECT_EQ(RunMain("/lost/FILE0000.CHK"), kExitDone);

  std::vector<std::string> expected = kBuiltInTypes;
  expected.push_back("OGG");
  EXPECT_EQ(CallsOf("Type"), expected);
  EXPECT_EQ(files.Contents("/out/FILE0000.OGG"), "OggS" + std::string(124, 'o'));
}

TEST_F(MainTest, KeysAreWorkedInFileOrderNotInBuiltInOrder) {
  const std::string eol = "\r\n";
  // The section holds ZIP, a custom "mine" and JPG in that order, with the other built-ins
  // missing.
  files.AddFile(kSettings, "[tumbo]" + eol + "Program=" + kProgram + eol + "IniFile=" + kSettings +
                               eol + "ZIP=PK" + eol + "mine=AB" + eol +
                               "JPG=" + std::string("\xFF\xD8\xFF\xE0", 4) + eol);
  files.AddFolder("/lost");
  windows.dest_answers = {"/out"};

  EXPECT_EQ(RunMain("/lost/FILE0000.CHK"), kExitDone);

  // The seeding adds the missing built-ins behind what the section holds.
  std::vector<std::string> expected = {"ZIP", "mine", "JPG"};
  for (const std::string& type : kBuiltInTypes) {
    if (type != "ZIP" && type != "JPG") expected.push_back(type);
  }
  EXPECT_EQ(CallsOf("Type"), expected);
}

TEST_F(MainTest, BookkeepingKeysInOtherLetterCaseAreScannedAsTypes) {
  Seed();
  std::string settings = Settings();
  const std::string eol = LineEnd();
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"Program=", "program="}, {"IniFile=", "INIFILE="}}) {
    // Searching with the line end in front finds the key at a line's start, not some value holding
    // the same text; the replacement keeps the line end.
    const std::size_t at = settings.find(eol + from);
    ASSERT_NE(at, std::string::npos) << from;
    settings.replace(at + eol.size(), from.size(), to);
  }
  files.AddFile(kSettings, settings);
  // The value of "program" is the program path; a CHK file beginning with it is recovered.
  files.AddFile("/lost/FILE0000.CHK", std::string(kProgram) + std::string(112, 'p'));
  windows.dest_answers = {"/out"};

  EXPECT_EQ(RunMain("/lost/FILE0000.CHK"), kExitDone);

  const std::vector<std::string> types = CallsOf("Type");
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0], "program");
  EXPECT_EQ(types[1], "INIFILE");
  // The copy takes the type's name as its extension, letter case kept.
  EXPECT_TRUE(files.Exists("/out/FILE0000.program"));
}

TEST_F(MainTest, SectionWithOnlyBookkeepingKeysOpensTheStatusWindowAndScansNothing) {
  // A settings file the seeding cannot add to.
  files.AddFile(kSettings,
                std::string("[tumbo]\nProgram=") + kProgram + "\nIniFile=" + kSettings + "\n");
  // Read-only, so seeding adds no built-in types and the section keeps only the two bookkeeping
  // keys.
  files.MakeReadOnly(kSettings);
  files.AddFile("/lost/FILE0000.CHK", std::string(128, 'x'));
  windows.dest_answers = {"/out"};

  EXPECT_EQ(RunMain("/lost/FILE0000.CHK"), kExitDone);

  EXPECT_EQ(windows.calls,
            (std::vector<std::string>{"ChooseDest /lost/", "Open", "Yield", "Close"}));
  EXPECT_EQ(windows.summary.files_recovered, 0u);
  // Nothing was written to /out.
  EXPECT_EQ(files.AllFiles().size(), 3u);  // program, settings file, CHK file
}

TEST_F(MainTest, LastNameOfACutKeyListIsScannedToo) {
  Seed();
  // Enough long keys to pass the key list's limit of 32,765 characters.
  std::string settings = Settings();
  std::string full_list = "Program";
  full_list += '\0';
  full_list += "IniFile";
  full_list += '\0';
  for (const std::string& type : kBuiltInTypes) full_list += type + '\0';
  // Each name is "T", four digits and 95 'k's: 100 characters, 101 with its zero. The 400 of them
  // add 40,400 characters, well past the 32,765 limit.
  for (int i = 0; i < 400; ++i) {
    std::string name = "T" + std::to_string(1000 + i) + std::string(95, 'k');
    // Each key gets an empty value.
    settings += name + "=" + LineEnd();
    full_list += name + '\0';
  }
  files.AddFile(kSettings, settings);
  // Mirrors the key list truncated at the limit, so the name that straddles the limit is cut.
  const std::string cut = full_list.substr(0, 32765);
  // rfind finds the zero that ends the last whole name; what follows it is the partial name.
  const std::string last_name = cut.substr(cut.rfind('\0') + 1);
  ASSERT_FALSE(last_name.empty()) << "the cut must fall inside a name";
  files.AddFolder("/lost");
  windows.dest_answers = {"/out"};

  EXPECT_EQ(RunMain("/lost/FILE0000.CHK"), kExitDone);

  // Each zero in the cut ends a whole name; two of those are the bookkeeping keys, and the cut
  // name adds one more.
  const std::vector<std::string> types = CallsOf("Type");
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.back(), last_name);
  // Every whole name but the two bookkeeping keys, and the cut one.
  EXPECT_EQ(types.size(),
            static_cast<std::size_t>(std::count(cut.begin(), cut.end(), '\0')) - 2 + 1);
}

}  // namespace
}  // namespace tumbo::testing
