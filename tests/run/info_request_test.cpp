// The answers to "--help" and "--version", and the command lines that only look like them.
#include "run/info_request.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "run_fixture.h"

namespace tumbo::testing {
namespace {

class InfoRequestTest : public RunFixture {
 protected:
  // Returns nullopt when the command line is not an info request, in which case a normal run would
  // follow.
  std::optional<int> Ask(const std::string& command_line) {
    process.command_line = command_line;
    return AnswerInfoRequest(files, process, out, err);
  }

  // Shared by every Ask in a test; tests that ask more than once reset them between cases.
  std::ostringstream out, err;
};

TEST_F(InfoRequestTest, HelpShowsTheWaysToStartAndWhereTheSettingsFileIsWithoutWritingIt) {
  const struct {
    const char* what;
    bool program_folder_read_only;
    const char* settings;
  } cases[] = {
      {"portable program", false, kSettings},
      {"program folder that cannot be written", true, "/home/user/.config/tumbo/tumbo.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    out.str("");
    // With the program folder read-only, the help names a settings file under the user's config
    // folder, yet that folder must still not be created.
    if (c.program_folder_read_only) files.MakeReadOnly("/opt/tumbo");
    const std::vector<std::string> before = files.AllFiles();

    EXPECT_EQ(Ask("--help"), kExitDone);

    const std::string usage = out.str();
    // rfind with position 0 matches only at the start, so this checks that the usage text begins
    // with the line.
    EXPECT_EQ(usage.rfind("Usage: tumbo [FILE]\n", 0), 0u) << usage;
    for (const char* start : {"\n  tumbo  ", "\n  tumbo FOLDER/FILE0000.CHK  ",
                              "\n  tumbo SAMPLE.EXT  ", "standard input", "standard error"}) {
      EXPECT_NE(usage.find(start), std::string::npos) << start;
    }
    const std::string last_line = "\nSettings file: " + std::string(c.settings) + "\n";
    ASSERT_GE(usage.size(), last_line.size());
    EXPECT_EQ(usage.substr(usage.size() - last_line.size()), last_line);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(files.AllFiles(), before);
    EXPECT_FALSE(files.Exists("/home/user/.config/tumbo"));
  }
}

TEST_F(InfoRequestTest, VersionIsTheProgramsNameAndVersion) {
  EXPECT_EQ(Ask("--version"), kExitDone);
  EXPECT_EQ(out.str(), std::string("Tumbo ") + TUMBO_VERSION + "\n");
  EXPECT_EQ(err.str(), "");
  // Only the program exists afterwards: answering wrote nothing.
  EXPECT_EQ(files.AllFiles(), std::vector<std::string>{kProgram});
}

TEST_F(InfoRequestTest, AnyOtherCommandLineKeepsItsMeaning) {
  // Only the exact texts count. Other letter case, extra spaces, quotes, a second argument or a
  // longer name all fall through to a normal run.
  for (const char* command_line :
       {"", "--help.txt", "--version.mkv", "-v.wma", "-h", "--HELP", "--Version", "--help ",
        " --version", "--help --version", "--version /lost/FILE0000.CHK", "\"--help\""}) {
    SCOPED_TRACE(command_line);
    EXPECT_EQ(Ask(command_line), std::nullopt);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
  }
}

TEST_F(InfoRequestTest, AnswerThatCannotBeWrittenIsAnErrorReport) {
  for (const char* command_line : {"--help", "--version"}) {
    SCOPED_TRACE(command_line);
    err.str("");
    // With badbit set every write to out fails, which turns either answer into the error report on
    // err.
    out.setstate(std::ios::badbit);
    EXPECT_EQ(Ask(command_line), kExitErrorReport);
    EXPECT_EQ(err.str(), "tumbo: Cannot write the answer to standard output\n");
  }
}

}  // namespace
}  // namespace tumbo::testing
