// The window services in a terminal: used when no display is available. Scripts drive the
// program through this form, so what it reads and writes is fixed as below.
//
// Streams: `out` is standard output, `err` standard error, `in` standard input. Whether input and
// error are terminals is asked of ProcessServices once, when the object is made.
//
// ShowMessage(text)
//   The text on `out`, each line break (CR LF, a bare LF or a bare CR) written as "\n", and a
//   closing "\n" unless the text already ends in a line break. Then, only when standard input is a
//   terminal, the prompt "Press Enter to continue..." (no line break) and one line is read.
//   Otherwise nothing is read and the call returns at once.
//
// ShowErrorReport(report)
//   One line on `err`: "tumbo: " + report + "\n", on a fresh line (what the status output holds
//   back is shown and a status line being redrawn is ended first), control characters in the
//   report escaped (below). Does not wait.
//
// ShowNotice(text) / ShowReport(text)
//   The same line for a note, or for a report that ends the run: "tumbo: " + text + "\n" on
//   `err`, on a fresh line, the text escaped like an error report.
//
// EndRun()
//   Nothing: every notice was written as it came.
//
// ChooseSourceFolder() / ChooseDestFolder(initial_folder)
//   On `out`: the caption, the prompt text and the question with the folder the chooser opens at
//   in brackets:
//     "CHK Files\n"
//     "Select the directory where your CHK files are located\n"
//     "Folder [/home/user]: "
//   or "Recover To...\n" "Select a directory where recovered files will be saved\n"
//   "Folder [/lost/FOUND.000]: ". When standard input is not a terminal the question line ends
//   with "\n" (there is no echo of a typed answer to end it).
//   The source chooser opens at the user's home folder, the destination chooser at
//   initial_folder; an empty folder (a bare file name was given) is shown and used as ".".
//   Closing separators are dropped from the opening folder as from an answer (below).
//   Then exactly one line is read from `in` (one closing "\r" is dropped from it):
//   - an empty line answers with the opening folder;
//   - any other line is a path, kept as typed (a relative path counts from the current folder);
//   - an answer that names an existing folder is the result, without closing '/' unless it is
//     the root "/" ("/a/b//" gives "/a/b", "//" gives "/");
//   - an answer that cannot be looked at writes "<answer as typed>: <the system's reason>\n" on
//     `out` (e.g. "File name too long" for a path longer than the system takes, "Permission
//     denied");
//   - an answer that names something else than a folder writes "<answer as typed> is not a
//     folder\n" on `out`, and so does, in the source chooser, an answer where nothing is;
//   - where nothing is, the destination chooser makes the folder with its missing parents. On a
//     terminal it asks first, on `out`: "Create <folder>? [y/N] " (the folder as the result would
//     be) and reads one line: "y" or "yes" in any letter case makes it, anything else asks the
//     folder question again. When standard input is not a terminal it makes it at once and says
//     so on `err`: "tumbo: created <folder>\n" (escaped as below). The made folder is the result.
//     A folder that cannot be made writes the reason on `out`, e.g. "Cannot create the folder
//     /ro/new: Permission denied\n";
//   - after any of these writes, on a terminal the question line alone ("Folder [...]: ") is
//     written again and another line read, otherwise the result is empty text (cancel);
//   - end of input gives empty text (cancel), at the question or at "Create ...?".
//
// Status (StatusOpen, StatusSetType/File/State, StatusSetProgress, Yield, Pulse)
//   The status window holds three texts, type, file and state; StatusOpen() sets them to "", ""
//   and "Reading", and each StatusSet* call replaces one of them; a call that gives a text its
//   own value again is no change and shows nothing.
//   A run sets the file once for every CHK file of every type: shown each time, a folder of
//   100,000 empty CHK files makes 2.1 million lines. So changes come in two kinds:
//   - StatusOpen(), a change of the type and a change of the state are shown at once. These are
//     each type's start, each copy's start ("***** Recovering *****" or "Skipped: ...") and its
//     end ("Searching" again), so each of them gets its line.
//   - A change of the file alone (and, on a terminal, new progress) waits for the next Yield() or
//     Pulse(), which shows it when no Yield() or Pulse() has shown anything in the last 200 ms
//     (the first one always may). A newer file takes the place of one that waits.
//   What waits is never lost where it is the latest state: it is shown before a message, a notice,
//   an error report, the summary, and when a close request is taken. The clock that times this
//   is given to the constructor (the steady clock unless a test gives its own).
//   When standard error is not a terminal, StatusOpen() and every change shown write one line on
//   `err` holding the three texts after the change, separated by tabs, each escaped (below):
//     "\t\tReading\n"                           (StatusOpen)
//     "JPG\t/lost/FILE0000.CHK\t***** Recovering *****\n"
//   A line that waits is dropped when the next line of the same type is written (that line shows
//   the newer file); before a line of another type it is written, so every type's last state is
//   in the log. Lines are thus written for each type's start and end, each copy's start and end,
//   and at most 5 a second in between. StatusSetProgress writes nothing there.
//   When standard error is a terminal, one line is redrawn in place: "\r" + line + "\x1b[K", where
//   line is these parts joined by two spaces, leaving out what is empty or not known yet:
//     "[<types done>/<types in all>]"  type  file  "<bytes read>/<bytes of the file> <unit>"  state
//   e.g. "[2/21]  JPG  /lost/FOUND.000/FILE0000.CHK  1.5/4.0 MiB  Searching".
//   The figures come from the last StatusSetProgress() and show from then on (the bytes while a
//   file is shown); both byte figures are in the unit of the larger one, "300/512 B" below 1 KiB,
//   else with one decimal in KiB, MiB, GiB or TiB. The line stays within 79 columns: a type is cut
//   to 10 and the file's path to the columns left over (at least 12), both in their middle with
//   "..." (where even that is too wide, the end of the line is cut); control characters show as
//   '?' (the line is for the eye and must not move the cursor; the plain lines escape them so a
//   log tells every name apart). Every redraw shows the latest texts and figures; an unchanged
//   line is not written again.
//
// Escapes
//   In the plain status lines, the summary, the "created" note and error reports, each control
//   byte (0x00-0x1F, 0x7F) of a text is written as "\n", "\r", "\t" or "\x" and two lower-case
//   hex digits ("\x1b"), and a backslash as "\\", so that no name can start a line of its own
//   and every escape reads back to one text. Other bytes are written as they are.
//
// Close request
//   StatusOpen() starts watching the close signals (SIGINT, SIGTERM, SIGHUP); before it they keep
//   their usual effect, so Ctrl-C at a question simply ends the program. Yield() and Pulse() take
//   a noted close request: what waits is shown, a redrawn line is ended with "\n", and they
//   return false, then and at every later call; CloseStatus() gives the request's status (130 or
//   143). A read of `in` that fails (end of input, or a wait broken off by a watched signal) takes
//   a noted close request the same way: the message then returns, and a chooser answers empty
//   text, without writing anything more. Once a close request is taken, nothing more is read from
//   `in`.
//
// StatusClose(summary)
//   What waits is shown and a redrawn line is ended with "\n"; then one line on `err`:
//     "Recovered 12 files (3,456,789 bytes) from 5 CHK files into /home/u/rec/\n"
//   with the folder escaped as above, "1 file", "1 byte" and "1 CHK file" in the singular and
//   numbers grouped by commas; when copies were refused, before the "\n":
//     "; 2 copies were not written because they would have overwritten a CHK file"
//     ("; 1 copy was not written because it would have overwritten a CHK file");
//   and with FileEnds=cut, last, "; " and the summary's file_ends text, escaped.
//   Then it returns; the run ends with kExitDone.
//
// Nothing blocks a script: with standard input not a terminal, only the choosers read from it, one
// line each.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "ui_port/window_services.h"

namespace tumbo {

class TerminalWindowServices : public WindowServices {
 public:
  // What times the status output; an empty function stands for the steady clock.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  TerminalWindowServices(FileServices& files, ProcessServices& process, std::istream& in,
                         std::ostream& out, std::ostream& err, Clock clock = {});

  void ShowMessage(const std::string& text) override;
  void ShowErrorReport(const std::string& report) override;
  void ShowNotice(const std::string& text) override;
  void ShowReport(const std::string& text) override;
  void EndRun() override {}
  std::string ChooseSourceFolder() override;
  std::string ChooseDestFolder(const std::string& initial_folder) override;
  void StatusOpen() override;
  void StatusSetType(const std::string& text) override;
  void StatusSetFile(const std::string& text) override;
  void StatusSetState(const std::string& text) override;
  void StatusSetProgress(const RunProgress& progress) override;
  [[nodiscard]] bool Yield() override;
  [[nodiscard]] bool Pulse() override;
  int CloseStatus() const override { return close_status_; }
  void StatusClose(const RunSummary& summary) override;

 private:
  // Status output that waits is shown at most this often.
  static constexpr std::chrono::milliseconds kWaitingInterval{200};

  std::string ChooseFolder(const std::string& caption, const std::string& prompt,
                           const std::string& opens_at, bool offer_to_create);
  enum class Made { kMade, kDeclined, kFailed, kCancelled };
  // Makes a destination folder where nothing is yet: on a terminal once the user agreed, else at
  // once with a note. A failure is written on `out`.
  Made MakeDestFolder(const std::string& folder);
  // Shows a change of the type or state at once: a plain line, or the redrawn one.
  void ShowChange();
  // Shows what waits, when enough time has passed since the last time that was done.
  void ShowWaitingWhenDue();
  // Shows what waits now: writes the plain line of the latest texts, or redraws.
  void ShowWaiting();
  void Redraw();
  // Before other output: shows what waits and ends a redrawn status line with a line break, so
  // the next output starts on a fresh line after the latest status.
  void FinishStatusLine();
  enum class Read { kLine, kEnd, kClosed };
  // Reads one line. A failed read is the end of input unless a close request was noted meanwhile;
  // once one is, nothing more is read.
  Read ReadLine(std::string& line);
  // Takes a noted close request (finishing the status line); true once one has been taken.
  bool CloseRequested();
  std::string StatusLine() const;
  std::string PlainLine() const;

  FileServices& files_;
  ProcessServices& process_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  const bool input_is_terminal_;
  const bool error_is_terminal_;
  const Clock clock_;

  bool watching_close_signals_ = false;
  int close_status_ = 0;  // of the close request taken; 0 while there is none
  std::string type_, file_, state_;
  RunProgress progress_;
  bool progress_known_ = false;
  // When a Yield() or Pulse() last showed what waited; nothing before the first time.
  std::optional<std::chrono::steady_clock::time_point> waiting_shown_at_;
  // A change waits to be shown: of the file, or on a terminal of the progress.
  bool status_waits_ = false;
  bool line_open_ = false;  // a redrawn line is on the terminal, not yet ended
  std::string drawn_;       // what that line shows
};

// Helpers of the terminal texts, exposed for tests.
namespace terminal_text {

// Every line break (CR LF, bare LF, bare CR) as "\n".
std::string WithLineBreaks(const std::string& text);

// A number with its digits grouped by commas: 3456789 gives "3,456,789".
std::string Grouped(std::uint64_t number);

// Bytes done of all for the status line, both in the unit of the larger figure: "300/512 B",
// "1.5/4.0 MiB"; units B, KiB, MiB, GiB, TiB, with one decimal above bytes.
std::string ByteFigure(std::uint64_t done, std::uint64_t total);

// The text cut in its middle to at most `columns` characters (UTF-8 sequences are kept whole and
// count as one column each), the cut marked by "...". Shorter text is returned as it is.
std::string ElideMiddle(const std::string& text, std::size_t columns);

// The text with its control bytes and backslashes escaped, as the contract above says:
// "a\nb\\c" gives "a\\nb\\\\c", "\x1b[2J" gives "\\x1b[2J".
std::string Escaped(const std::string& text);

}  // namespace terminal_text

}  // namespace tumbo
