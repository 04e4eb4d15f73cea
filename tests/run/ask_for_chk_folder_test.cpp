// The start without an argument: the help text, the source folder chooser and the test for CHK
// files, all before the settings file is touched.
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "run_fixture.h"

namespace tumbo::testing {
namespace {

// The expected body verbatim, with "\r\n" between paragraphs and three trailing spaces before the
// credit line is appended.
const std::string kExpectedHelpBody =
    "      You can supply a file name as an argument by dropping it on the TUMBO.EXE file entry. "
    "This help screen will appear when you do not supply an argument.\r\n"
    "      If you drop a CHK file on TUMBO, it will attempt to recover all CHK files in that same "
    "directory. If you drop any other type of file on this program, an entry will be generated in "
    "the INI file to help identify files of that type in the future. You can also manually edit "
    "the INI file to modify or add new file types. \r\n"
    "      Your original CHK files are not altered. TUMBO creates copies when it recovers files. "
    "TUMBO cannot identify the ends of files or tell if they extend into another CHK file. \r\n"
    "      There is a limit to how many files are allowed in a root directory. You may have to "
    "move your CHK files into a subdirectory.\r\n"
    "      This utility may not work on your system. If it does, you're welcome to it.   ";

const std::string kNoChkFiles =
    "Unable to find CHK files in that directory. Program will now terminate so you can locate "
    "your CHK files.";

TEST(HelpTextTest, FiveParagraphsThenTheCreditLine) {
  // Pins the body's length, so a change in any paragraph fails here before the full comparison.
  EXPECT_EQ(kExpectedHelpBody.size(), 879u);
  // The credit follows the trailing spaces directly, with no line break.
  EXPECT_EQ(HelpText(), kExpectedHelpBody + "Tumbo " + TUMBO_VERSION);
}

class AskForChkFolderTest : public RunFixture {};

TEST_F(AskForChkFolderTest, HelpThenChooserThenRecoveryFromTheChosenFolder) {
  // Begins with "PK", so the ZIP scan copies it whole.
  files.AddFile("/lost/FILE0000.CHK", "PK" + std::string(126, 'z'));
  windows.source_answers = {"/lost"};
  windows.dest_answers = {"/out"};

  // An empty argument takes the help-then-chooser path.
  EXPECT_EQ(Drive(""), kExitDone);

  ASSERT_GE(windows.calls.size(), 4u);
  EXPECT_EQ(windows.calls[0], "Message " + HelpText());
  EXPECT_EQ(windows.calls[1], "ChooseSource");
  // The destination chooser opens on the chosen source, with its separator added.
  EXPECT_EQ(windows.calls[2], "ChooseDest /lost/");
  EXPECT_EQ(windows.calls[3], "Open");
  // One "File" call per built-in type: the single CHK file is scanned once by each type's scan.
  EXPECT_EQ(CallsOf("File"), std::vector<std::string>(kBuiltInTypes.size(), "/lost/FILE0000.CHK"));
  EXPECT_EQ(files.Contents("/out/FILE0000.ZIP"), "PK" + std::string(126, 'z'));
}

TEST_F(AskForChkFolderTest, ClosingSeparatorAddedOnlyWhenMissing) {
  // The root folder and a lower-case CHK name both pass the CHK test.
  files.AddFile("/FILE0000.CHK", "x");
  files.AddFile("/lost/file0001.chk", "x");
  const struct {
    const char* answer;
    const char* folder;
  } cases[] = {
      {"/", "/"},
      {"/lost", "/lost/"},
      {"/lost/", "/lost/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    windows.source_answers = {c.answer};
    // "/" already ends in a separator and gets none added; "/lost" gets one.
    EXPECT_EQ(AskForChkFolder(files, windows), c.folder);
  }
}

// Together with the lower-case name above, this shows the extension test ignores letter case.
TEST_F(AskForChkFolderTest, UpperCaseChkNamesPass) {
  files.AddFile("/lost/FILE0000.CHK", "x");
  windows.source_answers = {"/lost"};
  EXPECT_EQ(AskForChkFolder(files, windows), "/lost/");
}

// Every way of ending here leaves the settings file uncreated.
TEST_F(AskForChkFolderTest, EndsBeforeTheSettingsFileIsTouched) {
  const struct {
    const char* what;
    std::vector<std::string> setup;  // files to add; a name ending in '/' is a folder
    const char* answer;
    // False only for the cancel, where an empty answer ends without the no-CHK message.
    bool no_chk_message;
  } cases[] = {
      {"cancel", {"/lost/FILE0000.CHK"}, "", false},
      {"empty folder", {"/lost/"}, "/lost", true},
      {"no CHK file", {"/lost/FILE0000.TXT"}, "/lost", true},
      {"CHK file in a subfolder only", {"/lost/sub/FILE0000.CHK"}, "/lost", true},
      {"a folder named x.chk", {"/lost/x.chk/"}, "/lost", true},
      {"a hidden CHK file", {"/lost/.FILE0000.CHK"}, "/lost", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous case's folder, so each case starts from its own setup alone.
    files.Remove("/lost");
    for (const std::string& path : c.setup) {
      if (path.back() == '/') {
        files.AddFolder(path.substr(0, path.size() - 1));
      } else {
        files.AddFile(path, "data");
      }
    }
    // Clears the calls, so each case's expectation starts from the help message.
    windows.calls.clear();
    windows.source_answers = {c.answer};

    // Every case ends with kExitExpected, whether it was cancelled or found no CHK files.
    EXPECT_EQ(Drive(""), kExitExpected);

    std::vector<std::string> expected = {"Message " + HelpText(), "ChooseSource"};
    if (c.no_chk_message) expected.push_back("Message " + kNoChkFiles);
    EXPECT_EQ(windows.calls, expected);
    EXPECT_FALSE(files.Exists(kSettings));
  }
}

}  // namespace
}  // namespace tumbo::testing
