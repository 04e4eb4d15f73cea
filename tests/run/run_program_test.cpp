// RunProgram: every end of the run becomes an exit status, with every file closed.
#include "run/run_program.h"

#include <string>
#include <vector>

#include "run_fixture.h"

namespace tumbo::testing {
namespace {

class RunProgramTest : public RunFixture {
 protected:
  int Run(const std::string& command_line) {
    process.command_line = command_line;
    return RunProgram(files, process, windows);
  }

  // Nothing was left open.
  void ExpectNoFileOpen() { EXPECT_EQ(files.OpenFileCount(), 0); }
};

TEST_F(RunProgramTest, EndsOfTheRunGiveTheirStatus) {
  files.AddFile("/lost/FILE0000.CHK", "PK" + std::string(126, 'z'));
  files.AddFile("/data/song.ogg", "OggS");
  const struct {
    const char* what;
    const char* command_line;
    std::vector<std::string> dest_answers;
    int close_at_yield;
    int status;
    int close_status = kExitInterrupted;  // what the window services report for the close
  } cases[] = {
      {"recovery done", "/lost/FILE0000.CHK", {"/out"}, 0, kExitDone},
      {"signature learned", "/data/song.ogg", {}, 0, kExitDone},
      {"destination cancelled", "/lost/FILE0000.CHK", {}, 0, kExitExpected},
      {"not a file", "/data/none.ogg", {}, 0, kExitExpected},
      {"status window closed by SIGINT", "/lost/FILE0000.CHK", {"/out"}, 2, kExitInterrupted},
      {"closed as the status window opens", "/lost/FILE0000.CHK", {"/out"}, 1, kExitInterrupted},
      // Yields: the window's opening, then per type its start, the CHK file's start and end; ZIP,
      // the third type, starts its copy at the tenth.
      {"closed by SIGTERM at the copy start",
       "/lost/FILE0000.CHK",
       {"/out"},
       10,
       kExitTerminated,
       kExitTerminated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    windows = RecordingWindowServices();
    windows.dest_answers = {c.dest_answers.begin(), c.dest_answers.end()};
    windows.close_at_yield = c.close_at_yield;
    windows.close_status = c.close_status;
    EXPECT_EQ(Run(c.command_line), c.status);
    EXPECT_TRUE(CallsOf("Error").empty());
    ExpectNoFileOpen();
    // Every end of the run lets the windows show its notices, once, last.
    EXPECT_EQ(CallsOf("End").size(), 1u);
    EXPECT_EQ(windows.calls.back(), "End");
  }
}

TEST_F(RunProgramTest, FailedPlatformOperationGivesTheErrorReportWithFilesClosed) {
  // The copy runs out of disk space half-way: both files are open when the error is raised.
  const std::string jpg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(4092, 'j');
  files.AddFile("/lost/FILE0000.CHK", jpg);
  Seed();
  windows.dest_answers = {"/out"};
  files.SetDiskBudget(1024);

  EXPECT_EQ(Run("/lost/FILE0000.CHK"), kExitErrorReport);

  const std::vector<std::string> errors = CallsOf("Error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("No space left on device"), std::string::npos) << errors[0];
  // The run's end comes after the error report, so the notices follow it.
  ASSERT_GE(windows.calls.size(), 2u);
  EXPECT_EQ(windows.calls[windows.calls.size() - 2], "Error " + errors[0]);
  EXPECT_EQ(windows.calls.back(), "End");
  EXPECT_NE(errors[0].find("/out/FILE0000.JPG"), std::string::npos) << errors[0];
  ExpectNoFileOpen();
  // What was written up to then stays.
  const auto partial = files.Contents("/out/FILE0000.JPG");
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(*partial, jpg.substr(0, partial->size()));
  EXPECT_EQ(files.Contents("/lost/FILE0000.CHK"), jpg);
}

TEST_F(RunProgramTest, UnreadableSampleGivesTheErrorReport) {
  files.AddFile("/data/song.ogg", "OggS");
  files.MakeUnreadable("/data/song.ogg");
  Seed();
  const std::string seeded = Settings();

  EXPECT_EQ(Run("/data/song.ogg"), kExitErrorReport);

  EXPECT_EQ(CallsOf("Error").size(), 1u);
  EXPECT_TRUE(CallsOf("Message").empty());
  EXPECT_EQ(Settings(), seeded);
}

TEST_F(RunProgramTest, FileTypeThatCannotNameAFileGivesTheErrorReport) {
  Seed();
  files.AddFile(kSettings, Settings() + "a/b=PK" + LineEnd());
  files.AddFile("/lost/FILE0000.CHK", "PK" + std::string(126, 'z'));
  windows.dest_answers = {"/out"};

  EXPECT_EQ(Run("/lost/FILE0000.CHK"), kExitErrorReport);

  const std::vector<std::string> errors = CallsOf("Error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("a/b"), std::string::npos) << errors[0];
  EXPECT_FALSE(files.Exists("/out/FILE0000.a/b"));
  ExpectNoFileOpen();
}

}  // namespace
}  // namespace tumbo::testing
