#include "windows/terminal/terminal_window_services.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "fakes/fake_process_services.h"
#include "fakes/memory_file_services.h"
#include "platform/run_end.h"

namespace tumbo {
namespace {

using testing::FakeProcessServices;
using testing::MemoryFileServices;

// Process services that also count how often the close signals were put under watch.
class WatchingProcessServices : public FakeProcessServices {
 public:
  int watch_calls = 0;
  void WatchCloseSignals() override { ++watch_calls; }
};

class TerminalWindowServicesTest : public ::testing::Test {
 protected:
  TerminalWindowServicesTest() {
    files.AddFolder("/home/user");
    files.AddFolder("/lost/FOUND.000");
    files.AddFile("/lost/FOUND.000/FILE0000.CHK", std::string(300, 'x'));
    files.AddFolder("/rec");
    files.AddFolder("rel/dir");
    files.AddFolder(".");
  }

  // Makes the services with the given input, telling them which streams are terminals.
  TerminalWindowServices& Start(const std::string& input, bool input_is_terminal,
                                bool error_is_terminal) {
    in.str(input);
    process.input_is_terminal = input_is_terminal;
    process.error_is_terminal = error_is_terminal;
    windows = std::make_unique<TerminalWindowServices>(files, process, in, out, err);
    return *windows;
  }

  // What is left unread of the input.
  std::string Unread() {
    in.clear();
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Expects the call to end the run with status; returns whether it did.
  template <typename Call>
  static void ExpectRunEnds(Call call, int status) {
    try {
      call();
      ADD_FAILURE() << "the run did not end";
    } catch (const RunEnded& ended) {
      EXPECT_EQ(ended.status, status);
    }
  }

  // Opens a CHK file as file 1 and a recovered file as file 2 with some bytes written.
  void OpenScanFiles() {
    files.OpenForReading(1, "/lost/FOUND.000/FILE0000.CHK");
    files.OpenForWriting(2, "/rec/FILE0000.JPG");
    files.Write(2, "abc");
  }

  void ExpectScanFilesClosed() {
    EXPECT_THROW(files.Write(2, "d"), std::logic_error);
    char byte = 0;
    EXPECT_THROW(files.Read(1, &byte, 1), std::logic_error);
    EXPECT_EQ(files.Contents("/rec/FILE0000.JPG"), "abc");
    EXPECT_EQ(files.Contents("/lost/FOUND.000/FILE0000.CHK"), std::string(300, 'x'));
  }

  // The line drawn last on a terminal: the text after the last "\r".
  std::string LastRedraw() const {
    const std::string text = err.str();
    const std::size_t cr = text.rfind('\r');
    return cr == std::string::npos ? std::string() : text.substr(cr + 1);
  }

  MemoryFileServices files;
  WatchingProcessServices process;
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  std::unique_ptr<TerminalWindowServices> windows;
};

// ---- Messages

TEST_F(TerminalWindowServicesTest, MessageShowsTextAndWaitsOnlyOnATerminal) {
  struct Case {
    const char* name;
    std::string text;
    bool input_is_terminal;
    std::string input;
    std::string shown;
    std::string unread;
  };
  const Case cases[] = {
      {"line breaks of every kind", "One\r\nTwo\nThree\rFour", false, "typed\n",
       "One\nTwo\nThree\nFour\n", "typed\n"},
      {"closing CR LF gives one line break", "Done.\r\n", false, "", "Done.\n", ""},
      {"paragraphs keep their empty lines", "A\r\n\r\nB", false, "", "A\n\nB\n", ""},
      {"empty text", "", false, "x\n", "\n", "x\n"},
      {"terminal waits for one line", "Hello", true, "\nrest\n",
       "Hello\nPress Enter to continue...", "rest\n"},
      {"terminal takes a typed line too", "Hello", true, "ok\nrest\n",
       "Hello\nPress Enter to continue...", "rest\n"},
      {"terminal at end of input", "Hello", true, "", "Hello\nPress Enter to continue...\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out.str("");
    err.str("");
    Start(c.input, c.input_is_terminal, false).ShowMessage(c.text);
    EXPECT_EQ(out.str(), c.shown);
    EXPECT_EQ(Unread(), c.unread);
    EXPECT_EQ(err.str(), "");
  }
}

// ---- Error report

TEST_F(TerminalWindowServicesTest, ErrorReportIsOneLineOnStandardError) {
  Start("answer\n", false, false)
      .ShowErrorReport("Cannot open /rec/FILE0000.JPG for writing: Permission denied");
  EXPECT_EQ(err.str(), "tumbo: Cannot open /rec/FILE0000.JPG for writing: Permission denied\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(Unread(), "answer\n");
}

TEST_F(TerminalWindowServicesTest, ErrorReportStartsOnAFreshLineAfterARedrawnStatus) {
  TerminalWindowServices& windows = Start("", false, true);
  windows.StatusOpen();
  windows.StatusSetType("JPG");
  windows.ShowErrorReport("No space left on device");
  const std::string text = err.str();
  EXPECT_TRUE(text.ends_with("JPG  Reading\x1b[K\ntumbo: No space left on device\n")) << text;
}

// ---- Folder choosers

TEST_F(TerminalWindowServicesTest, ChoosersReadOneLine) {
  enum Chooser { kSource, kDest };
  const std::string dest_head =
      "Recover To...\nSelect a directory where recovered files will be saved\n";
  const std::string source_head =
      "CHK Files\nSelect the directory where your CHK files are located\n";
  const std::string lost_question = "Folder [/lost/FOUND.000]: ";
  struct Case {
    const char* name;
    Chooser chooser;
    std::string initial;
    bool input_is_terminal;
    std::string input;
    std::string result;
    std::string shown;
    std::string unread;
  };
  const Case cases[] = {
      {"empty line chooses the opening folder", kDest, "/lost/FOUND.000/", false, "\nmore\n",
       "/lost/FOUND.000", dest_head + lost_question + "\n", "more\n"},
      {"an existing folder", kDest, "/lost/FOUND.000/", false, "/rec\nmore\n", "/rec",
       dest_head + lost_question + "\n", "more\n"},
      {"closing separators are dropped", kDest, "/lost/FOUND.000/", false, "/rec//\n", "/rec",
       dest_head + lost_question + "\n", ""},
      {"the root keeps its separator", kDest, "/lost/FOUND.000/", false, "/\n", "/",
       dest_head + lost_question + "\n", ""},
      {"separators only give the root", kDest, "/lost/FOUND.000/", false, "///\n", "/",
       dest_head + lost_question + "\n", ""},
      {"a relative path is kept as typed", kDest, "/lost/FOUND.000/", false, "rel/dir/\n",
       "rel/dir", dest_head + lost_question + "\n", ""},
      {"a closing CR is dropped", kDest, "/lost/FOUND.000/", false, "/rec\r\nmore\r\n", "/rec",
       dest_head + lost_question + "\n", "more\r\n"},
      {"a last line without line break", kDest, "/lost/FOUND.000/", false, "/rec", "/rec",
       dest_head + lost_question + "\n", ""},
      {"a missing folder cancels when input is no terminal", kDest, "/lost/FOUND.000/", false,
       "/nope\n/rec\n", "", dest_head + lost_question + "\n/nope is not a folder\n", "/rec\n"},
      {"a file is not a folder", kDest, "/lost/FOUND.000/", false, "/lost/FOUND.000/FILE0000.CHK\n",
       "", dest_head + lost_question + "\n/lost/FOUND.000/FILE0000.CHK is not a folder\n", ""},
      {"end of input cancels", kDest, "/lost/FOUND.000/", false, "", "",
       dest_head + lost_question + "\n", ""},
      {"a missing folder is asked again on a terminal", kDest, "/lost/FOUND.000/", true,
       "/nope\n/rec\nmore\n", "/rec",
       dest_head + lost_question + "/nope is not a folder\n" + lost_question, "more\n"},
      {"a terminal keeps asking until end of input", kDest, "/lost/FOUND.000/", true,
       "/nope\n/gone/\n", "",
       dest_head + lost_question + "/nope is not a folder\n" + lost_question +
           "/gone/ is not a folder\n" + lost_question + "\n",
       ""},
      {"a terminal accepts the opening folder", kDest, "/lost/FOUND.000/", true, "\n",
       "/lost/FOUND.000", dest_head + lost_question, ""},
      {"empty initial folder opens at the current folder", kDest, "", false, "\n", ".",
       dest_head + "Folder [.]: \n", ""},
      {"the root as initial folder", kDest, "/", false, "\n", "/", dest_head + "Folder [/]: \n",
       ""},
      {"a missing opening folder is not chosen", kDest, "/gone/", false, "\n", "",
       dest_head + "Folder [/gone]: \n/gone is not a folder\n", ""},
      {"the source chooser opens at the home folder", kSource, "", false, "\n", "/home/user",
       source_head + "Folder [/home/user]: \n", ""},
      {"the source chooser takes a typed folder", kSource, "", false, "/lost/FOUND.000/\n",
       "/lost/FOUND.000", source_head + "Folder [/home/user]: \n", ""},
      {"the source chooser cancels at end of input", kSource, "", true, "", "",
       source_head + "Folder [/home/user]: \n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out.str("");
    TerminalWindowServices& windows = Start(c.input, c.input_is_terminal, false);
    const std::string result =
        c.chooser == kSource ? windows.ChooseSourceFolder() : windows.ChooseDestFolder(c.initial);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out.str(), c.shown);
    EXPECT_EQ(Unread(), c.unread);
    EXPECT_EQ(err.str(), "");
  }
}

// ---- Status

TEST_F(TerminalWindowServicesTest, StatusWithoutTerminalIsOneTabbedLinePerChange) {
  TerminalWindowServices& windows = Start("typed\n", false, false);
  windows.StatusOpen();
  windows.Yield();
  windows.StatusSetType("JPG");
  windows.StatusSetState("Searching");
  windows.Yield();
  windows.StatusSetFile("/lost/FOUND.000/FILE0000.CHK");
  windows.Yield();
  windows.StatusSetState("***** Recovering *****");
  windows.StatusSetProgress({.types_done = 0, .types_total = 21, .file_bytes_done = 128});
  windows.Yield();
  windows.Pulse();
  windows.StatusSetState("Searching");
  windows.Yield();
  // The same texts again are no change.
  windows.StatusSetState("Searching");
  windows.StatusSetType("JPG");
  windows.StatusSetFile("/lost/FOUND.000/FILE0000.CHK");
  EXPECT_EQ(err.str(),
            "\t\tReading\n"
            "JPG\t\tReading\n"
            "JPG\t\tSearching\n"
            "JPG\t/lost/FOUND.000/FILE0000.CHK\tSearching\n"
            "JPG\t/lost/FOUND.000/FILE0000.CHK\t***** Recovering *****\n"
            "JPG\t/lost/FOUND.000/FILE0000.CHK\tSearching\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(Unread(), "typed\n");
}

TEST_F(TerminalWindowServicesTest, StatusOnATerminalRedrawsOneLineWithTheProgress) {
  TerminalWindowServices& windows = Start("", false, true);
  windows.StatusOpen();
  EXPECT_EQ(err.str(), "\rReading\x1b[K");

  windows.StatusSetProgress({.types_done = 2,
                             .types_total = 21,
                             .file_bytes_done = 1536,
                             .file_bytes_total = 4 * 1024 * 1024});
  windows.StatusSetType("JPG");
  windows.StatusSetFile("/lost/FOUND.000/FILE0000.CHK");
  windows.StatusSetState("Searching");
  windows.Yield();
  EXPECT_EQ(LastRedraw(),
            "[2/21]  JPG  /lost/FOUND.000/FILE0000.CHK  0.0/4.0 MiB  Searching\x1b[K");

  // Pulse shows new progress, and writes nothing when nothing changed.
  windows.StatusSetProgress({.types_done = 2,
                             .types_total = 21,
                             .file_bytes_done = 3 * 1024 * 1024,
                             .file_bytes_total = 4 * 1024 * 1024});
  windows.Pulse();
  EXPECT_EQ(LastRedraw(),
            "[2/21]  JPG  /lost/FOUND.000/FILE0000.CHK  3.0/4.0 MiB  Searching\x1b[K");
  const std::size_t written = err.str().size();
  windows.Pulse();
  windows.Yield();
  EXPECT_EQ(err.str().size(), written);
  EXPECT_EQ(err.str().find('\n'), std::string::npos);
  EXPECT_EQ(out.str(), "");
}

TEST_F(TerminalWindowServicesTest, RedrawnLineStaysWithinTheTerminalWidth) {
  const std::string folder = "/media/usb/" + std::string(120, 'd') + "/FOUND.000/";
  struct Case {
    const char* name;
    std::string type;
    std::string file;
    std::string state;
    std::string line;
  };
  const Case cases[] = {
      {"long type and path are cut in the middle", "AVERYLONGTYPENAMEINDEED",
       folder + "FILE\x1b" + "0001.CHK", "***** Recovering *****",
       "[20/21]  AVE...DEED  /media/us...?0001.CHK  0.0/5.0 TiB  ***** Recovering *****"},
      {"a short path is left whole", "JPG", "/lost/FILE0000.CHK", "Searching",
       "[20/21]  JPG  /lost/FILE0000.CHK  0.0/5.0 TiB  Searching"},
      {"a state too long for the line is cut at the end", "JPG", folder + "FILE0001.CHK",
       std::string(70, 's'), "[20/21]  JPG  /med...1.CHK  0.0/5.0 TiB  " + std::string(38, 's')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err.str("");
    TerminalWindowServices& windows = Start("", false, true);
    windows.StatusOpen();
    windows.StatusSetProgress({.types_done = 20,
                               .types_total = 21,
                               .file_bytes_done = 1023,
                               .file_bytes_total = 5ull << 40});
    windows.StatusSetType(c.type);
    windows.StatusSetFile(c.file);
    windows.StatusSetState(c.state);
    EXPECT_EQ(LastRedraw(), c.line + "\x1b[K");
    EXPECT_LE(c.line.size(), 79u);
  }
}

TEST_F(TerminalWindowServicesTest, CloseSignalsAreWatchedFromStatusOpen) {
  TerminalWindowServices& windows = Start("", false, false);
  EXPECT_EQ(process.watch_calls, 0);  // Ctrl-C at a question keeps its usual effect
  windows.StatusOpen();
  EXPECT_EQ(process.watch_calls, 1);
}

TEST_F(TerminalWindowServicesTest, CloseRequestClosesFilesAndEndsTheRun) {
  enum Call { kYield, kPulse };
  struct Case {
    const char* name;
    Call call;
    int request;
    bool error_is_terminal;
  };
  const Case cases[] = {
      {"SIGINT at Yield", kYield, kExitInterrupted, false},
      {"SIGTERM at Yield", kYield, kExitTerminated, false},
      {"SIGINT at Pulse", kPulse, kExitInterrupted, false},
      {"SIGHUP at Pulse on a terminal", kPulse, kExitTerminated, true},
      {"SIGINT at Yield on a terminal", kYield, kExitInterrupted, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err.str("");
    TerminalWindowServices& windows = Start("", false, c.error_is_terminal);
    windows.StatusOpen();
    windows.StatusSetType("JPG");
    OpenScanFiles();
    const std::string before = err.str();

    windows.Yield();  // nothing requested: goes on, files stay open
    EXPECT_NO_THROW(files.Write(2, ""));

    process.close_request = c.request;
    ExpectRunEnds([&] { c.call == kYield ? windows.Yield() : windows.Pulse(); }, c.request);
    ExpectScanFilesClosed();
    // No message; a redrawn line only gets its line break.
    EXPECT_EQ(err.str(), c.error_is_terminal ? before + "\n" : before);
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(TerminalWindowServicesTest, CloseRequestBreakingOffAQuestionEndsTheRun) {
  // A watched signal makes the blocked read fail as at the end of input; that must not be taken
  // for a cancel or a confirmed message.
  enum Call { kMessage, kSource, kDest };
  struct Case {
    const char* name;
    Call call;
    bool input_is_terminal;
  };
  const Case cases[] = {
      {"message on a terminal", kMessage, true},
      {"source chooser on a terminal", kSource, true},
      {"destination chooser", kDest, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalWindowServices& windows = Start("", c.input_is_terminal, false);
    OpenScanFiles();
    process.close_request = kExitTerminated;
    ExpectRunEnds(
        [&] {
          if (c.call == kMessage) windows.ShowMessage("Hello");
          if (c.call == kSource) windows.ChooseSourceFolder();
          if (c.call == kDest) windows.ChooseDestFolder("/lost/");
        },
        kExitTerminated);
    ExpectScanFilesClosed();
  }
}

TEST_F(TerminalWindowServicesTest, StatusClosePrintsTheSummaryAndEndsTheRun) {
  struct Case {
    const char* name;
    RunSummary summary;
    std::string line;
  };
  const Case cases[] = {
      {"several",
       {12, 3456789, 5, 0, "/home/u/rec/"},
       "Recovered 12 files (3,456,789 bytes) from 5 CHK files into /home/u/rec/\n"},
      {"one of each",
       {1, 1, 1, 0, "/rec/"},
       "Recovered 1 file (1 byte) from 1 CHK file into /rec/\n"},
      {"nothing found",
       {0, 0, 0, 0, "./"},
       "Recovered 0 files (0 bytes) from 0 CHK files into ./\n"},
      {"one copy refused",
       {2, 256, 2, 1, "/lost/"},
       "Recovered 2 files (256 bytes) from 2 CHK files into /lost/; 1 copy was not written because "
       "it would have overwritten a CHK file\n"},
      {"copies refused",
       {0, 0, 1234, 1234, "/lost/"},
       "Recovered 0 files (0 bytes) from 1,234 CHK files into /lost/; 1,234 copies were not "
       "written because they would have overwritten a CHK file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err.str("");
    TerminalWindowServices& windows = Start("", false, false);
    windows.StatusOpen();
    OpenScanFiles();
    ExpectRunEnds([&] { windows.StatusClose(c.summary); }, kExitDone);
    EXPECT_EQ(err.str(), "\t\tReading\n" + c.line);
    ExpectScanFilesClosed();
  }
}

TEST_F(TerminalWindowServicesTest, StatusCloseOnATerminalEndsTheRedrawnLineFirst) {
  TerminalWindowServices& windows = Start("", false, true);
  windows.StatusOpen();
  ExpectRunEnds([&] { windows.StatusClose({3, 384, 1, 0, "/rec/"}); }, kExitDone);
  EXPECT_EQ(err.str(),
            "\rReading\x1b[K\nRecovered 3 files (384 bytes) from 1 CHK file into /rec/\n");
}

// ---- Text helpers

TEST(TerminalTextTest, Grouped) {
  struct Case {
    std::uint64_t number;
    const char* text;
  };
  const Case cases[] = {{0, "0"},
                        {999, "999"},
                        {1000, "1,000"},
                        {123456, "123,456"},
                        {1234567, "1,234,567"},
                        {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(terminal_text::Grouped(c.number), c.text);
  }
}

TEST(TerminalTextTest, ByteFigure) {
  struct Case {
    std::uint64_t done;
    std::uint64_t total;
    const char* text;
  };
  const Case cases[] = {{0, 0, "0/0 B"},
                        {300, 512, "300/512 B"},
                        {0, 1023, "0/1023 B"},
                        {1536, 4096, "1.5/4.0 KiB"},
                        {1024 * 1024 - 1, 1024 * 1024 - 1, "1.0/1.0 MiB"},  // not "1024.0 KiB"
                        {3ull << 20, 4ull << 20, "3.0/4.0 MiB"},
                        {0, (5ull << 30) + (1ull << 29), "0.0/5.5 GiB"},
                        {1, 3ull << 40, "0.0/3.0 TiB"},
                        {0, 5000ull << 40, "0.0/5000.0 TiB"},
                        {2048, 0, "2.0/0.0 KiB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
    EXPECT_EQ(terminal_text::ByteFigure(c.done, c.total), c.text);
  }
}

TEST(TerminalTextTest, ElideMiddle) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string result;
  };
  const Case cases[] = {
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghij", 9, "abc...hij"},
      {"abcdefghij", 8, "ab...hij"},  // the end gets the odd column
      {"abcdefghij", 3, "..."},
      {"abcdefghij", 2, ".."},
      {"", 5, ""},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC", 6,
       "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC", 5,
       "\xC3\xA4...\xC3\xBC"},  // UTF-8 kept whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.columns));
    EXPECT_EQ(terminal_text::ElideMiddle(c.text, c.columns), c.result);
  }
}

TEST(TerminalTextTest, WithoutClosingSeparators) {
  struct Case {
    const char* path;
    const char* result;
  };
  const Case cases[] = {{"/a/b//", "/a/b"}, {"/a/b", "/a/b"}, {"/", "/"}, {"//", "/"},
                        {"", ""},           {"a/", "a"},      {".", "."}, {"./", "."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(terminal_text::WithoutClosingSeparators(c.path), c.result);
  }
}

}  // namespace
}  // namespace tumbo
