/*
 * Tests the terminal front end of tumbo: plain messages, error reports, the source and destination
 * folder choosers, the status output, close requests and the text helpers behind them. Each test
 * builds the services over an in-memory file system, fake process services, string streams for
 * input, output and error, and a clock the test moves, so every byte written and every character
 * left unread can be compared exactly. Behaviour splits on the fake's two terminal flags. With
 * input a terminal, choosers ask again and messages wait for Enter. With standard error a
 * terminal, the status is one redrawn line with escape codes; otherwise it is tab-separated lines.
 * Close requests are set on the fake and observed through Yield, Pulse and CloseStatus.
 */
#include "windows/terminal/terminal_window_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_process_services.h"
#include "fakes/forwarding_file_services.h"
#include "fakes/memory_file_services.h"
#include "platform/error.h"
#include "platform/exit_status.h"

namespace tumbo {
namespace {

using std::chrono::milliseconds;
using testing::FakeProcessServices;
using testing::ForwardingFileServices;
using testing::MemoryFileServices;

// Process services that also count how often the close signals were put under watch.
class WatchingProcessServices : public FakeProcessServices {
 public:
  // Starts at zero for each fixture, so a test can check that nothing before StatusOpen put the
  // signals under watch.
  int watch_calls = 0;
  // The override does not call the base class, so the only effect a test can see is the count.
  void WatchCloseSignals() override { ++watch_calls; }
};

// Owns every collaborator of the services under test. windows is declared last, so it is destroyed
// first, while the file system, process fake and streams it was given are still alive.
class TerminalWindowServicesTest : public ::testing::Test {
 protected:
  // Seeds the in-memory file system. /lost/FOUND.000 is the usual opening folder, and its 300-byte
  // CHK file is the path that is "not a folder". /rec is a valid answer, rel/dir a relative one.
  // "." lets an empty initial folder resolve to an existing folder, and /home/user matches the
  // folder the source chooser offers.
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
    // str() gives the stream fresh text and rewinds it, but keeps an eof or fail flag left by an
    // earlier case. Unread clears those flags, and the looping tests that go through Start call it
    // in every case.
    in.str(input);
    process.input_is_terminal = input_is_terminal;
    process.error_is_terminal = error_is_terminal;
    // Each call replaces the previous services object, so a reference returned by an earlier Start
    // dangles after the next one. The clock lambda reads the member now, so a test moves the
    // services' clock just by assigning to now.
    windows = std::make_unique<TerminalWindowServices>(files, process, in, out, err,
                                                       [this] { return now; });
    return *windows;
  }

  // The lines written on standard error.
  std::vector<std::string> ErrLines() const {
    std::vector<std::string> lines;
    std::istringstream text(err.str());
    // getline drops each '\n' and still returns a last line that has no line break.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  // What is left unread of the input.
  std::string Unread() {
    // istreambuf_iterator reads the buffer directly and ignores the stream flags. Clearing them
    // here is what leaves in usable for the next case.
    in.clear();
    // Reads from where the services stopped to the end, so the result is exactly the input they
    // did not consume. Reading it also consumes it.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The line drawn last on a terminal: the text after the last "\r".
  std::string LastRedraw() const {
    const std::string text = err.str();
    // For "\rReading\x1b[K\rJPG  Reading\x1b[K" this gives "JPG  Reading\x1b[K". Anything written
    // after the last redraw, such as a closing line break, is included. Plain output, which has no
    // '\r', gives the empty string.
    const std::size_t cr = text.rfind('\r');
    return cr == std::string::npos ? std::string() : text.substr(cr + 1);
  }

  // Also inspected after the destination chooser has run, to see which folders it made.
  MemoryFileServices files;
  // Carries the terminal flags read by the services, the close_request the tests set, and the
  // watch count.
  WatchingProcessServices process;
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  // A default-constructed time_point is the clock's epoch. Tests copy it as start and then assign
  // start plus some milliseconds.
  std::chrono::steady_clock::time_point now;  // the status output's clock, moved by the tests
  // Reset by every Start. The one test that needs other file services builds its own local object
  // instead.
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
  // Off a terminal, the text goes to standard output with each CR LF, lone LF and lone CR turned
  // into one line break, plus one closing break unless the text already ends with one; input is
  // not touched. On a terminal the prompt follows without a line break and exactly one input line
  // is consumed, whatever it says. At the end of input a line break closes the prompt.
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
    // Standard error is not a terminal here, and the checks below show messages write nothing to
    // it.
    Start(c.input, c.input_is_terminal, false).ShowMessage(c.text);
    EXPECT_EQ(out.str(), c.shown);
    EXPECT_EQ(Unread(), c.unread);
    EXPECT_EQ(err.str(), "");
  }
}

// ---- Error report

TEST_F(TerminalWindowServicesTest, ErrorReportIsOneLineOnStandardError) {
  // The text gets the "tumbo: " prefix and one line break, goes to standard error only, and no
  // input is read.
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
  // On a terminal the status line is left without a line break. The report must end it first, or
  // the "tumbo: " prefix would be written onto the status text.
  windows.ShowErrorReport("No space left on device");
  const std::string text = err.str();
  // Type and state are joined by two spaces, and "\x1b[K" clears whatever an older, longer line
  // left to the right.
  EXPECT_TRUE(text.ends_with("JPG  Reading\x1b[K\ntumbo: No space left on device\n")) << text;
}

// ---- Folder choosers

TEST_F(TerminalWindowServicesTest, ChoosersReadOneLine) {
  enum Chooser { kSource, kDest };
  const std::string dest_head =
      "Recover To...\nSelect a directory where recovered files will be saved\n";
  const std::string source_head =
      "CHK Files\nSelect the directory where your CHK files are located\n";
  // The opening folder is shown without its closing separator: the initial "/lost/FOUND.000/"
  // appears as "/lost/FOUND.000".
  const std::string lost_question = "Folder [/lost/FOUND.000]: ";
  const std::string home_question = "Folder [/home/user]: ";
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
  // When input is not a terminal, the question is followed by "\n", because the typed answer is
  // not echoed. A bad answer then cancels with "" and leaves the following lines unread. On a
  // terminal a bad answer is reported and the question is asked again, until a valid folder or the
  // end of input; the end of input also gets the "\n". Closing separators are dropped but the root
  // keeps its one, a trailing CR is dropped, and the "not a folder" report repeats the answer as
  // typed, "/gone/" included.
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
      {"a missing folder cancels when input is no terminal", kSource, "", false, "/nope\n/rec\n",
       "", source_head + home_question + "\n/nope is not a folder\n", "/rec\n"},
      {"a file is not a folder", kDest, "/lost/FOUND.000/", false, "/lost/FOUND.000/FILE0000.CHK\n",
       "", dest_head + lost_question + "\n/lost/FOUND.000/FILE0000.CHK is not a folder\n", ""},
      {"end of input cancels", kDest, "/lost/FOUND.000/", false, "", "",
       dest_head + lost_question + "\n", ""},
      {"a missing folder is asked again on a terminal", kSource, "", true, "/nope\n/rec\nmore\n",
       "/rec", source_head + home_question + "/nope is not a folder\n" + home_question, "more\n"},
      {"a terminal keeps asking until end of input", kSource, "", true, "/nope\n/gone/\n", "",
       source_head + home_question + "/nope is not a folder\n" + home_question +
           "/gone/ is not a folder\n" + home_question + "\n",
       ""},
      {"a file is asked again on a terminal", kDest, "/lost/FOUND.000/", true,
       "/lost/FOUND.000/FILE0000.CHK\n/rec\n", "/rec",
       dest_head + lost_question + "/lost/FOUND.000/FILE0000.CHK is not a folder\n" + lost_question,
       ""},
      {"a terminal accepts the opening folder", kDest, "/lost/FOUND.000/", true, "\n",
       "/lost/FOUND.000", dest_head + lost_question, ""},
      {"empty initial folder opens at the current folder", kDest, "", false, "\n", ".",
       dest_head + "Folder [.]: \n", ""},
      {"the root as initial folder", kDest, "/", false, "\n", "/", dest_head + "Folder [/]: \n",
       ""},
      {"the source chooser opens at the home folder", kSource, "", false, "\n", "/home/user",
       source_head + "Folder [/home/user]: \n", ""},
      {"the source chooser takes a typed folder", kSource, "", false, "/lost/FOUND.000/\n",
       "/lost/FOUND.000", source_head + "Folder [/home/user]: \n", ""},
      {"the source chooser cancels at end of input", kSource, "", true, "", "",
       source_head + "Folder [/home/user]: \n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only standard output is reset between cases. Standard error is checked to stay empty
    // throughout, so nothing from earlier cases can hide there.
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

TEST_F(TerminalWindowServicesTest, DestinationChooserMakesAFolderWhereNothingIs) {
  enum Chooser { kSource, kDest };
  files.AddFolder("/ro");
  // A read-only folder makes a creation below it fail with "Permission denied", which drives the
  // failure cases.
  files.MakeReadOnly("/ro");
  // A special file exists but is no folder: the chooser reports it and must not try to make a
  // folder in its place.
  files.AddSpecial("/lost/pipe");
  const std::string dest_head =
      "Recover To...\nSelect a directory where recovered files will be saved\n";
  const std::string question = "Folder [/lost/FOUND.000]: ";
  // asked is what a terminal sees, with no line break after the question. piped adds the "\n"
  // written when the answer comes from a script.
  const std::string asked = dest_head + question;
  const std::string piped = asked + "\n";
  struct Case {
    const char* name;
    Chooser chooser;
    bool input_is_terminal;
    std::string initial;
    std::string input;
    std::string result;
    std::string shown;
    std::string note;  // on standard error
    std::string unread;
    std::string made;      // a folder that exists afterwards
    std::string not_made;  // a path where nothing is afterwards
  };
  // Off a terminal, a missing destination is made with all its parents. The note "tumbo: created
  // X" goes to standard error with control characters escaped, while the result keeps the raw
  // bytes. If the folder cannot be made, the run is cancelled and the reason is written to
  // standard output. On a terminal the chooser asks "Create X? [y/N]" with the closing separator
  // dropped. "y" or "Yes" in any letter case makes the folder with no note. "yep" or an empty
  // answer asks for the folder again, and the end of input at that question cancels.
  const Case cases[] = {
      // A script is not asked: the folder is made, with its parents, and the log says so.
      {"a script gets the folder and its parents", kDest, false, "/lost/FOUND.000/",
       "/new/deep/er/\nmore\n", "/new/deep/er", piped, "tumbo: created /new/deep/er\n", "more\n",
       "/new/deep/er", ""},
      {"an empty answer makes a missing opening folder", kDest, false, "/gone/", "\n", "/gone",
       dest_head + "Folder [/gone]: \n", "tumbo: created /gone\n", "", "/gone", ""},
      {"a relative path is made as typed", kDest, false, "/lost/FOUND.000/", "made/here/\n",
       "made/here", piped, "tumbo: created made/here\n", "", "made/here", ""},
      {"the note escapes control characters", kDest, false, "/lost/FOUND.000/", "/odd\x1b[2Jname\n",
       "/odd\x1b[2Jname", piped, "tumbo: created /odd\\x1b[2Jname\n", "", "/odd\x1b[2Jname", ""},
      {"a folder that cannot be made cancels a script", kDest, false, "/lost/FOUND.000/",
       "/ro/new\n/rec\n", "", piped + "Cannot create the folder /ro/new: Permission denied\n", "",
       "/rec\n", "", "/ro/new"},
      {"a file in the way of a parent", kDest, false, "/lost/FOUND.000/",
       "/lost/FOUND.000/FILE0000.CHK/sub\n", "",
       piped + "Cannot create the folder /lost/FOUND.000/FILE0000.CHK/sub: File exists\n", "", "",
       "", "/lost/FOUND.000/FILE0000.CHK/sub"},
      {"a special file is no folder and stays", kDest, false, "/lost/FOUND.000/", "/lost/pipe\n",
       "", piped + "/lost/pipe is not a folder\n", "", "", "", ""},
      {"the source chooser makes nothing", kSource, false, "", "/nope\n", "",
       "CHK Files\nSelect the directory where your CHK files are located\n"
       "Folder [/home/user]: \n/nope is not a folder\n",
       "", "", "", "/nope"},
      // On a terminal the user is asked first; nothing more is said once the folder is made.
      {"a terminal makes it on y", kDest, true, "/lost/FOUND.000/", "/asked/\ny\nmore\n", "/asked",
       asked + "Create /asked? [y/N] ", "", "more\n", "/asked", ""},
      {"yes in any letter case, with CR LF", kDest, true, "/lost/FOUND.000/", "/asked2\r\nYes\r\n",
       "/asked2", asked + "Create /asked2? [y/N] ", "", "", "/asked2", ""},
      {"any other answer asks for the folder again", kDest, true, "/lost/FOUND.000/",
       "/declined\nyep\n/rec\n", "/rec", asked + "Create /declined? [y/N] " + question, "", "", "",
       "/declined"},
      {"an empty answer is no", kDest, true, "/lost/FOUND.000/", "/declined2\n\n", "",
       asked + "Create /declined2? [y/N] " + question + "\n", "", "", "", "/declined2"},
      {"end of input at the question cancels", kDest, true, "/lost/FOUND.000/", "/ended\n", "",
       asked + "Create /ended? [y/N] \n", "", "", "", "/ended"},
      {"a folder that cannot be made is asked for again", kDest, true, "/lost/FOUND.000/",
       "/ro/new\ny\n/rec\n", "/rec",
       asked + "Create /ro/new? [y/N] Cannot create the folder /ro/new: Permission denied\n" +
           question,
       "", "", "", "/ro/new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out.str("");
    err.str("");
    TerminalWindowServices& windows = Start(c.input, c.input_is_terminal, false);
    const std::string result =
        c.chooser == kSource ? windows.ChooseSourceFolder() : windows.ChooseDestFolder(c.initial);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out.str(), c.shown);
    EXPECT_EQ(err.str(), c.note);
    EXPECT_EQ(Unread(), c.unread);
    // An empty made or not_made means the case has nothing to check about the file system.
    if (!c.made.empty()) {
      EXPECT_TRUE(files.IsFolder(c.made));
    }
    if (!c.not_made.empty()) {
      EXPECT_FALSE(files.Exists(c.not_made));
    }
  }
}

TEST_F(TerminalWindowServicesTest, ChoosersSayWhyAPathCannotBeLookedAt) {
  // A path longer than the system takes, or one below a folder that cannot be searched, may well
  // be a folder: "is not a folder" would be wrong, and making it must not be offered.
  class UnseenPaths : public ForwardingFileServices {
   public:
    using ForwardingFileServices::ForwardingFileServices;
    // Fails the status read for just two paths and forwards every other path to the in-memory
    // files. This gives answers whose kind cannot be found out.
    Result<std::optional<FileInfo>> InfoOfPath(const std::string& path) override {
      if (path == long_path) return Error("read the status of %s", path, "File name too long");
      if (path == "/root/secret") return Error("read the status of %s", path, "Permission denied");
      return ForwardingFileServices::InfoOfPath(path);
    }
    // The input in the script case ends in "/", but the lookup matches long_path without it. The
    // error is still raised, so the closing separator is dropped before the status is read, while
    // the report keeps the typed "/".
    std::string long_path = "/deep" + std::string(4100, 'd');
  };
  // The wrapper forwards to the fixture's files, so the Exists check below looks at the same store
  // the chooser would have written to.
  UnseenPaths unseen(files);
  const std::string& long_path = unseen.long_path;
  // The initial "/lost" has no closing separator and is shown unchanged.
  const std::string dest_question =
      "Recover To...\nSelect a directory where recovered files will be saved\n"
      "Folder [/lost]: ";
  const std::string source_question =
      "CHK Files\nSelect the directory where your CHK files are located\n"
      "Folder [/home/user]: ";
  enum Chooser { kSource, kDest };
  struct Case {
    const char* name;
    Chooser chooser;
    bool input_is_terminal;
    std::string input;
    std::string result;
    std::string shown;
  };
  // When the status cannot be read, the reason from the error replaces "is not a folder". A script
  // still cancels and a terminal asks again, and making the folder is not offered.
  const Case cases[] = {
      {"a long destination in a script", kDest, false, long_path + "/\n/rec\n", "",
       dest_question + "\n" + long_path + "/: File name too long\n"},
      {"a long destination on a terminal", kDest, true, long_path + "\n/rec\n", "/rec",
       dest_question + long_path + ": File name too long\n" + "Folder [/lost]: "},
      {"a source that cannot be searched", kSource, false, "/root/secret\n", "",
       source_question + "\n/root/secret: Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out.str("");
    // Start is bypassed because the file services differ, so the stream is refilled and its flags
    // are cleared here by hand.
    in.str(c.input);
    in.clear();
    process.input_is_terminal = c.input_is_terminal;
    TerminalWindowServices windows(unseen, process, in, out, err, [this] { return now; });
    const std::string result =
        c.chooser == kSource ? windows.ChooseSourceFolder() : windows.ChooseDestFolder("/lost");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out.str(), c.shown);
    // Checked in every case: a failed status read must not lead to a folder being made.
    EXPECT_FALSE(files.Exists(long_path));
    EXPECT_EQ(err.str(), "");
  }
}

// ---- Status

TEST_F(TerminalWindowServicesTest, StatusWithoutTerminalIsOneTabbedLinePerChange) {
  TerminalWindowServices& windows = Start("typed\n", false, false);
  // Plain status writes one line of type, file and state, separated by tabs, for each visible
  // change. Opening gives empty type and file and the state "Reading".
  windows.StatusOpen();
  EXPECT_TRUE(windows.Yield());
  windows.StatusSetType("JPG");
  windows.StatusSetState("Searching");
  EXPECT_TRUE(windows.Yield());
  windows.StatusSetFile("/lost/FOUND.000/FILE0000.CHK");
  EXPECT_TRUE(windows.Yield());
  windows.StatusSetState("***** Recovering *****");
  // Progress and Pulse write nothing in plain output: no line below holds the 0 of 21 figures.
  windows.StatusSetProgress({.types_done = 0, .types_total = 21, .file_bytes_done = 128});
  EXPECT_TRUE(windows.Yield());
  EXPECT_TRUE(windows.Pulse());
  windows.StatusSetState("Searching");
  EXPECT_TRUE(windows.Yield());
  // The same texts again are no change.
  windows.StatusSetState("Searching");
  // Setting a text equal to the current one is no change, so the expected text ends with the line
  // for "Searching".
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
  // An empty progress, type and file are left out of the redrawn line, so the opening draw is just
  // the state.
  EXPECT_EQ(err.str(), "\rReading\x1b[K");

  // The unit follows the total: 1536 bytes of 4 MiB is 0.0015 MiB, which shows as "0.0/4.0 MiB".
  windows.StatusSetProgress({.types_done = 2,
                             .types_total = 21,
                             .file_bytes_done = 1536,
                             .file_bytes_total = 4 * 1024 * 1024});
  windows.StatusSetType("JPG");
  windows.StatusSetFile("/lost/FOUND.000/FILE0000.CHK");
  windows.StatusSetState("Searching");
  // The line reads "[done/total]", type, file, byte figure and state, each pair joined by two
  // spaces.
  EXPECT_TRUE(windows.Yield());
  EXPECT_EQ(LastRedraw(),
            "[2/21]  JPG  /lost/FOUND.000/FILE0000.CHK  0.0/4.0 MiB  Searching\x1b[K");

  // Pulse shows new progress, and writes nothing when nothing changed.
  windows.StatusSetProgress({.types_done = 2,
                             .types_total = 21,
                             .file_bytes_done = 3 * 1024 * 1024,
                             .file_bytes_total = 4 * 1024 * 1024});
  // The clock has not moved, and the figures drawn are still the new 3 MiB.
  EXPECT_TRUE(windows.Pulse());
  EXPECT_EQ(LastRedraw(),
            "[2/21]  JPG  /lost/FOUND.000/FILE0000.CHK  3.0/4.0 MiB  Searching\x1b[K");
  // Taken after the Pulse above, so any byte written by the next two calls would show up as
  // growth.
  const std::size_t written = err.str().size();
  EXPECT_TRUE(windows.Pulse());
  EXPECT_TRUE(windows.Yield());
  EXPECT_EQ(err.str().size(), written);
  // While the status is open on a terminal, every draw starts with "\r" and none writes a line
  // break.
  EXPECT_EQ(err.str().find('\n'), std::string::npos);
  EXPECT_EQ(out.str(), "");
}

TEST_F(TerminalWindowServicesTest, RedrawnLineStaysWithinTheTerminalWidth) {
  // The folder alone is 120 characters over the 11 of "/media/usb/", far more than the line can
  // hold.
  const std::string folder = "/media/usb/" + std::string(120, 'd') + "/FOUND.000/";
  struct Case {
    const char* name;
    std::string type;
    std::string file;
    std::string state;
    std::string line;
  };
  // The first case fills exactly 79 columns: 7 + 2 + 10 + 2 + 21 + 2 + 11 + 2 + 22. The type is
  // cut to 10 columns and the path gets the rest, with its escape byte drawn as "?". In the third
  // case the path shrinks to 12 columns, and the state is cut at its end to the 38 that still fit,
  // again 79 in all.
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
    // 1023 bytes of 5 TiB rounds to "0.0/5.0 TiB".
    windows.StatusSetProgress({.types_done = 20,
                               .types_total = 21,
                               .file_bytes_done = 1023,
                               .file_bytes_total = 5ull << 40});
    windows.StatusSetType(c.type);
    windows.StatusSetFile(c.file);
    windows.StatusSetState(c.state);
    EXPECT_EQ(LastRedraw(), c.line + "\x1b[K");
    // The limit covers only the visible text; the clearing escape after it is not counted.
    EXPECT_LE(c.line.size(), 79u);
  }
}

// A CHK file's path in the folder of many.
std::string ChkPath(int number) {
  // For 7 this gives "/lost/F0007.CHK". A number of five or more digits gets no padding, and the
  // min keeps the pad count from going below zero.
  std::string digits = std::to_string(number);
  return "/lost/F" + std::string(4 - std::min<std::size_t>(4, digits.size()), '0') + digits +
         ".CHK";
}

TEST_F(TerminalWindowServicesTest, PlainStatusShowsAFolderOfEmptyFilesAtMostEvery200Ms) {
  // 1,000 CHK files with nothing to recover, read 1 ms apart: one file line per 200 ms, and the
  // last state of the type before the next type starts.
  TerminalWindowServices& windows = Start("", false, false);
  // Every time in the loop is taken from this copy, so file i is read i ms after opening.
  const auto start = now;
  windows.StatusOpen();
  windows.StatusSetType("JPG");
  windows.StatusSetState("Searching");
  // Lines appear for F0000, then for F0200, F0400, F0600 and F0800, each 200 ms after the last one
  // shown. F0999 comes 199 ms after F0800, so its line waits.
  for (int i = 0; i < 1000; ++i) {
    now = start + milliseconds(i);
    windows.StatusSetFile(ChkPath(i));
    EXPECT_TRUE(windows.Yield());
    windows.StatusSetState("Searching");
    EXPECT_TRUE(windows.Yield());
  }
  // The type change writes the waiting F0999 line first, then its own line.
  windows.StatusSetType("GIF");
  windows.StatusSetState("Searching");
  EXPECT_EQ(err.str(),
            "\t\tReading\n"
            "JPG\t\tReading\n"
            "JPG\t\tSearching\n"
            "JPG\t/lost/F0000.CHK\tSearching\n"
            "JPG\t/lost/F0200.CHK\tSearching\n"
            "JPG\t/lost/F0400.CHK\tSearching\n"
            "JPG\t/lost/F0600.CHK\tSearching\n"
            "JPG\t/lost/F0800.CHK\tSearching\n"
            "JPG\t/lost/F0999.CHK\tSearching\n"
            "GIF\t/lost/F0999.CHK\tSearching\n");
}

TEST_F(TerminalWindowServicesTest, PlainStatusGivesEveryCopyItsLines) {
  // Copies in quick succession: each copy's start and end get their line at once; the line of a
  // file that waited is dropped, as the copy's line shows the same file.
  TerminalWindowServices& windows = Start("", false, false);
  windows.StatusOpen();
  windows.StatusSetType("JPG");
  windows.StatusSetState("Searching");
  // The state of a copy is shown at once, whatever the clock. Its line also names the file, so the
  // waiting line for F0001 or F0002 is dropped rather than written first.
  const char* states[] = {"***** Recovering *****",
                          "Skipped: /lost/F0001.JPG would overwrite a CHK file",
                          "***** Recovering *****"};
  for (int i = 0; i < 3; ++i) {
    now += milliseconds(1);
    windows.StatusSetFile(ChkPath(i));
    EXPECT_TRUE(windows.Yield());
    windows.StatusSetState(states[i]);
    EXPECT_TRUE(windows.Yield());
    windows.StatusSetState("Searching");
    EXPECT_TRUE(windows.Yield());
  }
  EXPECT_EQ(err.str(),
            "\t\tReading\n"
            "JPG\t\tReading\n"
            "JPG\t\tSearching\n"
            "JPG\t/lost/F0000.CHK\tSearching\n"  // the first file: nothing shown before
            "JPG\t/lost/F0000.CHK\t***** Recovering *****\n"
            "JPG\t/lost/F0000.CHK\tSearching\n"
            "JPG\t/lost/F0001.CHK\tSkipped: /lost/F0001.JPG would overwrite a CHK file\n"
            "JPG\t/lost/F0001.CHK\tSearching\n"
            "JPG\t/lost/F0002.CHK\t***** Recovering *****\n"
            "JPG\t/lost/F0002.CHK\tSearching\n");
}

TEST_F(TerminalWindowServicesTest, PlainStatusLineThatWaitsIsShownBeforeOtherOutput) {
  // Set-up: F1 was shown at the start, F2 came 10 ms later and waits.
  const std::string shown =
      "\t\tReading\n"
      "JPG\t\tReading\n"
      "JPG\t\tSearching\n"
      "JPG\t/lost/F1.CHK\tSearching\n";
  // F2 came only 10 ms after F1 was shown, so its line is held back; the cases decide whether it
  // is written.
  const std::string waiting = "JPG\t/lost/F2.CHK\tSearching\n";
  struct Case {
    const char* name;
    std::function<void(TerminalWindowServices&)> then;
    std::string written;  // on standard error after the set-up
  };
  const auto start = now;
  // The waiting line is written by a Yield or Pulse at least 200 ms after the last shown line (199
  // ms is too soon), and before a notice, an error report, the summary or the next type's line. A
  // message goes to standard output, so only the waiting line reaches standard error. A new state
  // or newer file for the same type replaces the waiting line instead of adding to it.
  const Case cases[] = {
      {"a Yield 200 ms after the last line shown",
       [&](TerminalWindowServices& w) {
         now = start + milliseconds(200);
         EXPECT_TRUE(w.Yield());
       },
       waiting},
      {"a Pulse 200 ms after",
       [&](TerminalWindowServices& w) {
         now = start + milliseconds(250);
         EXPECT_TRUE(w.Pulse());
       },
       waiting},
      {"not a Yield before that",
       [&](TerminalWindowServices& w) {
         now = start + milliseconds(199);
         EXPECT_TRUE(w.Yield());
         EXPECT_TRUE(w.Pulse());
       },
       ""},
      {"a notice", [](TerminalWindowServices& w) { w.ShowNotice("note"); },
       waiting + "tumbo: note\n"},
      {"an error report", [](TerminalWindowServices& w) { w.ShowErrorReport("No space"); },
       waiting + "tumbo: No space\n"},
      {"a message", [](TerminalWindowServices& w) { w.ShowMessage("Hello"); }, waiting},
      {"the summary",
       [](TerminalWindowServices& w) {
         // The fields are the files recovered, their bytes, the CHK files read, the copies
         // refused, the destination and an extra text, as the summary test spells out.
         w.StatusClose({1, 1, 1, 0, "/rec/", ""});
       },
       waiting + "Recovered 1 file (1 byte) from 1 CHK file into /rec/\n"},
      {"a close request",
       [&](TerminalWindowServices& w) {
         // Yield reports the close request by returning false, but the waiting line is still
         // written first.
         process.close_request = kExitInterrupted;
         EXPECT_FALSE(w.Yield());
       },
       waiting},
      {"the next type", [](TerminalWindowServices& w) { w.StatusSetType("GIF"); },
       waiting + "GIF\t/lost/F2.CHK\tSearching\n"},
      {"not a new state of the same type, which shows the newer file",
       [](TerminalWindowServices& w) { w.StatusSetState("***** Recovering *****"); },
       "JPG\t/lost/F2.CHK\t***** Recovering *****\n"},
      {"not a newer file, which takes its place",
       [&](TerminalWindowServices& w) {
         now = start + milliseconds(20);
         w.StatusSetFile("/lost/F3.CHK");
         EXPECT_TRUE(w.Yield());
         now = start + milliseconds(200);
         EXPECT_TRUE(w.Yield());
       },
       "JPG\t/lost/F3.CHK\tSearching\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err.str("");
    // Each case starts from the same clock, and Start gives it fresh services.
    now = start;
    TerminalWindowServices& windows = Start("", false, false);
    windows.StatusOpen();
    windows.StatusSetType("JPG");
    windows.StatusSetState("Searching");
    // The first file is shown at once, since no file line was shown before it.
    windows.StatusSetFile("/lost/F1.CHK");
    EXPECT_TRUE(windows.Yield());
    now = start + milliseconds(10);
    windows.StatusSetFile("/lost/F2.CHK");
    EXPECT_TRUE(windows.Yield());
    // ASSERT stops the case when the set-up differs, so a later mismatch is never blamed on
    // c.then.
    ASSERT_EQ(err.str(), shown);
    c.then(windows);
    EXPECT_EQ(err.str(), shown + c.written);
  }
}

TEST_F(TerminalWindowServicesTest, RedrawnStatusIsNotRedrawnMoreOftenThanEvery200Ms) {
  // A redraw for a new file or new figures waits; type and state changes redraw at once. The
  // summary first draws the latest line.
  struct Case {
    const char* name;
    std::function<void(TerminalWindowServices&)> run;
    int redraws;             // "\r" written by the run
    std::string last_drawn;  // by the run
    std::string closing;     // drawn by StatusClose before its line break
  };
  const auto start = now;
  // Every case counts 0 of 21 types, so the progress field is always "[0/21]" followed by the byte
  // figure.
  auto progress = [](std::uint64_t done, std::uint64_t total) {
    return RunProgress{
        .types_done = 0, .types_total = 21, .file_bytes_done = done, .file_bytes_total = total};
  };
  // In the first two cases, three redraws come from opening, the type and the state. Five more are
  // held to 200 ms apart, at 0, 200, 400, 600 and 800 ms: in the second case those show 0, 4, 8,
  // 12 and 16 MiB. In the copy case the clock stands still: after the first file, the two state
  // changes per copy draw at once, which makes 3 + 1 + 6. That case never sets progress, so its
  // line has no figures.
  const Case cases[] = {
      {"1,000 empty CHK files, 1 ms apart",
       [&](TerminalWindowServices& w) {
         w.StatusOpen();
         w.StatusSetProgress(progress(0, 0));
         w.StatusSetType("JPG");
         w.StatusSetState("Searching");
         for (int i = 0; i < 1000; ++i) {
           now = start + milliseconds(i);
           w.StatusSetFile(ChkPath(i));
           w.StatusSetProgress(progress(0, 0));
           EXPECT_TRUE(w.Yield());
           w.StatusSetState("Searching");
           EXPECT_TRUE(w.Yield());
         }
       },
       3 + 5, "[0/21]  JPG  /lost/F0800.CHK  0/0 B  Searching",
       "[0/21]  JPG  /lost/F0999.CHK  0/0 B  Searching"},
      {"a long copy pulsed every 50 ms for a second",
       [&](TerminalWindowServices& w) {
         w.StatusOpen();
         w.StatusSetType("JPG");
         w.StatusSetFile("/lost/F0000.CHK");
         w.StatusSetState("***** Recovering *****");
         for (int i = 0; i < 20; ++i) {
           now = start + milliseconds(50 * i);
           w.StatusSetProgress(progress(std::uint64_t(i) << 20, 20u << 20));
           EXPECT_TRUE(w.Pulse());
         }
       },
       3 + 5, "[0/21]  JPG  /lost/F0000.CHK  16.0/20.0 MiB  ***** Recovering *****",
       "[0/21]  JPG  /lost/F0000.CHK  19.0/20.0 MiB  ***** Recovering *****"},
      {"copies in quick succession",
       [&](TerminalWindowServices& w) {
         w.StatusOpen();
         w.StatusSetType("JPG");
         w.StatusSetState("Searching");
         for (int i = 0; i < 3; ++i) {
           w.StatusSetFile(ChkPath(i));
           EXPECT_TRUE(w.Yield());
           w.StatusSetState("***** Recovering *****");
           // The file just set has not been drawn yet, but the state redraw carries it along.
           EXPECT_EQ(LastRedraw(), "JPG  " + ChkPath(i) + "  ***** Recovering *****\x1b[K");
           EXPECT_TRUE(w.Yield());
           w.StatusSetState("Searching");
         }
       },
       3 + 1 + 3 * 2, "JPG  /lost/F0002.CHK  Searching", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err.str("");
    now = start;
    TerminalWindowServices& windows = Start("", false, true);
    c.run(windows);
    const std::string text = err.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), c.redraws);
    EXPECT_EQ(LastRedraw(), c.last_drawn + "\x1b[K");
    // Called after the run's text is saved in text, so the substring below holds only what closing
    // wrote.
    windows.StatusClose({0, 0, 1, 0, "/rec/", ""});
    // An empty closing means the latest line was already drawn, and StatusClose adds only its line
    // break.
    const std::string closing = c.closing.empty() ? "" : "\r" + c.closing + "\x1b[K";
    EXPECT_EQ(err.str().substr(text.size()),
              closing + "\nRecovered 0 files (0 bytes) from 1 CHK file into /rec/\n");
  }
}

TEST_F(TerminalWindowServicesTest, ControlCharactersInNamesCannotAddLines) {
  // A CHK file named with line breaks must not write a line of its own, e.g. a false summary.
  const std::string forged = "a\nRecovered 99 files (1 byte) from 1 CHK file into /x/\n.CHK";
  struct Case {
    const char* name;
    std::function<void(TerminalWindowServices&)> call;
    std::string written;  // after the status line of StatusOpen
  };
  // Plain output writes "\n", "\t" and "\r" as backslash letters, other control bytes as "\x" with
  // two hex digits, and a backslash as two. A tab in a type therefore cannot move a field, and a
  // real backslash-n can still be told from an escaped line break.
  const Case cases[] = {
      {"a file",
       [&](TerminalWindowServices& w) {
         w.StatusSetFile("/lost/" + forged);
         EXPECT_TRUE(w.Yield());
       },
       "\t/lost/a\\nRecovered 99 files (1 byte) from 1 CHK file into /x/\\n.CHK\tReading\n"},
      {"a type", [](TerminalWindowServices& w) { w.StatusSetType("J\tP\x1b[2JG\r"); },
       "J\\tP\\x1b[2JG\\r\t\tReading\n"},
      {"a state",
       [](TerminalWindowServices& w) {
         w.StatusSetState("Skipped: /rec/a\nb.JPG would overwrite a CHK file");
       },
       "\t\tSkipped: /rec/a\\nb.JPG would overwrite a CHK file\n"},
      {"a backslash stays unambiguous",
       [](TerminalWindowServices& w) { w.StatusSetState("Skipped: /rec/a\\nb.JPG"); },
       "\t\tSkipped: /rec/a\\\\nb.JPG\n"},
      {"the summary's folder",
       [](TerminalWindowServices& w) {
         w.StatusClose({1, 1, 1, 0, "/rec/x\nRecovered 9/", ""});
       },
       "Recovered 1 file (1 byte) from 1 CHK file into /rec/x\\nRecovered 9/\n"},
      {"an error report",
       [&](TerminalWindowServices& w) {
         w.ShowErrorReport("Cannot open /lost/" + forged + " for reading: Permission denied");
       },
       "tumbo: Cannot open /lost/a\\nRecovered 99 files (1 byte) from 1 CHK file into "
       "/x/\\n.CHK for reading: Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err.str("");
    TerminalWindowServices& windows = Start("", false, false);
    windows.StatusOpen();
    c.call(windows);
    EXPECT_EQ(err.str(), "\t\tReading\n" + c.written);
  }
}

TEST_F(TerminalWindowServicesTest, CloseSignalsAreWatchedFromStatusOpen) {
  TerminalWindowServices& windows = Start("", false, false);
  EXPECT_EQ(process.watch_calls, 0);  // Ctrl-C at a question keeps its usual effect
  windows.StatusOpen();
  // StatusOpen is where watching begins; the count shows it happened once.
  EXPECT_EQ(process.watch_calls, 1);
}

TEST_F(TerminalWindowServicesTest, CloseRequestEndsTheRunAtTheNextYield) {
  enum Call { kYield, kPulse };
  struct Case {
    const char* name;
    Call call;
    int request;
    bool error_is_terminal;
  };
  // The request is passed in as the exit status it stands for, so CloseStatus gives back the same
  // number.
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
    const std::string before = err.str();

    EXPECT_TRUE(windows.Yield());  // nothing requested: goes on
    EXPECT_EQ(windows.CloseStatus(), 0);

    // Set only after the plain Yield above, so that call saw no request and CloseStatus was still
    // 0.
    process.close_request = c.request;
    EXPECT_FALSE(c.call == kYield ? windows.Yield() : windows.Pulse());
    EXPECT_EQ(windows.CloseStatus(), c.request);
    // The request is taken from the process once, and still reported by every later call.
    EXPECT_FALSE(windows.Yield());
    EXPECT_FALSE(windows.Pulse());
    EXPECT_EQ(windows.CloseStatus(), c.request);
    // No message; a redrawn line only gets its line break.
    EXPECT_EQ(err.str(), c.error_is_terminal ? before + "\n" : before);
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(TerminalWindowServicesTest, CloseRequestBreakingOffAQuestionEndsTheRun) {
  // A watched signal makes the blocked read fail as at the end of input; that must not be taken
  // for a cancel or a confirmed message: nothing more is written, and the close status is there
  // for the caller.
  enum Call { kMessage, kSource, kDest };
  struct Case {
    const char* name;
    Call call;
    bool input_is_terminal;
    std::string shown;
  };
  // When the read is broken off, nothing is added after the prompt. By contrast, the terminal
  // message at an ordinary end of input does get a closing line break. The script chooser's "\n"
  // is part of its usual question output.
  const Case cases[] = {
      {"message on a terminal", kMessage, true, "Hello\nPress Enter to continue..."},
      {"source chooser on a terminal", kSource, true,
       "CHK Files\nSelect the directory where your CHK files are located\n"
       "Folder [/home/user]: "},
      {"destination chooser", kDest, false,
       "Recover To...\nSelect a directory where recovered files will be saved\n"
       "Folder [/lost]: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out.str("");
    TerminalWindowServices& windows = Start("", c.input_is_terminal, false);
    // Set before the call, so the read inside the call is the first place the request can be seen.
    process.close_request = kExitTerminated;
    std::string answer = "not asked";
    if (c.call == kMessage) windows.ShowMessage("Hello");
    if (c.call == kSource) answer = windows.ChooseSourceFolder();
    if (c.call == kDest) answer = windows.ChooseDestFolder("/lost/");
    // A message returns nothing, so only the choosers' answers are checked.
    if (c.call != kMessage) {
      EXPECT_EQ(answer, "");
    }
    EXPECT_EQ(windows.CloseStatus(), kExitTerminated);
    EXPECT_FALSE(windows.Yield());
    EXPECT_EQ(out.str(), c.shown);
    EXPECT_EQ(err.str(), "");
  }
}

TEST_F(TerminalWindowServicesTest, NothingIsReadAfterACloseRequest) {
  // The script's answers that follow belong to no one once the run stops.
  TerminalWindowServices& windows = Start("/rec\n", false, false);
  windows.StatusOpen();
  process.close_request = kExitInterrupted;
  EXPECT_FALSE(windows.Yield());
  // The chooser returns "" without reading: the line meant for it is still unread below.
  EXPECT_EQ(windows.ChooseDestFolder("/lost/"), "");
  EXPECT_EQ(Unread(), "/rec\n");
  EXPECT_EQ(windows.CloseStatus(), kExitInterrupted);
}

TEST_F(TerminalWindowServicesTest, StatusClosePrintsTheSummary) {
  struct Case {
    const char* name;
    RunSummary summary;
    std::string line;
  };
  // Numbers are grouped by thousands, and each noun follows its count, so 1 takes "file", "byte"
  // or "copy was". The refused part is added only when the fourth field is nonzero, and the extra
  // text follows after "; " when it is not empty.
  const Case cases[] = {
      {"several",
       {12, 3456789, 5, 0, "/home/u/rec/", ""},
       "Recovered 12 files (3,456,789 bytes) from 5 CHK files into /home/u/rec/\n"},
      {"one of each",
       {1, 1, 1, 0, "/rec/", ""},
       "Recovered 1 file (1 byte) from 1 CHK file into /rec/\n"},
      {"nothing found",
       {0, 0, 0, 0, "./", ""},
       "Recovered 0 files (0 bytes) from 0 CHK files into ./\n"},
      {"one copy refused",
       {2, 256, 2, 1, "/lost/", ""},
       "Recovered 2 files (256 bytes) from 2 CHK files into /lost/; 1 copy was not written because "
       "it would have overwritten a CHK file\n"},
      {"copies refused",
       {0, 0, 1234, 1234, "/lost/", ""},
       "Recovered 0 files (0 bytes) from 1,234 CHK files into /lost/; 1,234 copies were not "
       "written because they would have overwritten a CHK file\n"},
      {"files cut at their end, after a refused copy",
       {3, 900, 4, 1, "/out/",
        "files cut at their end: 1, joined: 1 (A.CHK+B.CHK), copied to the end: 1"},
       "Recovered 3 files (900 bytes) from 4 CHK files into /out/; 1 copy was not written because "
       "it would have overwritten a CHK file; files cut at their end: 1, joined: 1 (A.CHK+B.CHK), "
       "copied to the end: 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err.str("");
    TerminalWindowServices& windows = Start("", false, false);
    windows.StatusOpen();
    windows.StatusClose(c.summary);
    EXPECT_EQ(err.str(), "\t\tReading\n" + c.line);
    EXPECT_EQ(windows.CloseStatus(), 0);  // a finished run, no close request
  }
}

TEST_F(TerminalWindowServicesTest, StatusCloseOnATerminalEndsTheRedrawnLineFirst) {
  TerminalWindowServices& windows = Start("", false, true);
  windows.StatusOpen();
  // The opening draw "\rReading\x1b[K" is ended with "\n" before the summary, so the summary
  // starts on its own line.
  windows.StatusClose({3, 384, 1, 0, "/rec/", ""});
  EXPECT_EQ(err.str(),
            "\rReading\x1b[K\nRecovered 3 files (384 bytes) from 1 CHK file into /rec/\n");
}

// ---- Text helpers

TEST(TerminalTextTest, Grouped) {
  struct Case {
    std::uint64_t number;
    const char* text;
  };
  // Commas go every three digits from the right, up to the largest 64-bit value.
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
  // The unit follows the larger of the two numbers, as {2048, 0} shows. Below 1024 bytes both are
  // whole numbers in B. Otherwise both get one decimal, and the unit is picked so the rounded
  // figure stays under 1024: 1,048,575 is 1023.999 KiB, which would round to 1024.0, so it shows
  // as 1.0 MiB. TiB is the top unit, so 5000 TiB stays in TiB.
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
  // "..." takes three columns and the rest are split with the odd one going to the end: 9 columns
  // keep 3 + 3 characters, 8 keep 2 + 3. With three or fewer columns only dots remain, cut to the
  // count. Columns count characters, not bytes: six two-byte UTF-8 characters fit in 6 columns,
  // and 5 keep one whole character on each side.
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

TEST(TerminalTextTest, Escaped) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  // The NUL case is built with an explicit length of 3, since a string made from the literal alone
  // would stop at the NUL byte.
  const Case cases[] = {
      {"/lost/FILE0000.CHK", "/lost/FILE0000.CHK"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[2J", "\\x1b[2J"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"\\n", "\\\\n"},  // a backslash and an n read back as two characters, not a line break
      {"\xC3\xA4 \x80\xff", "\xC3\xA4 \x80\xff"},  // bytes from 0x80 on stay as they are
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(terminal_text::Escaped(c.text), c.escaped);
  }
}

}  // namespace
}  // namespace tumbo
