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
//   One line on `err`: "tumbo: " + report + "\n", on a fresh line (a status line being redrawn is
//   ended first). Does not wait.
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
//   - otherwise "<answer as typed> is not a folder\n" is written on `out`; on a terminal the
//     question line alone ("Folder [...]: ") is written again and another line read, otherwise the
//     result is empty text (cancel);
//   - end of input gives empty text (cancel).
//
// Status (StatusOpen, StatusSetType/File/State, StatusSetProgress, Yield, Pulse)
//   The status window holds three texts, type, file and state; StatusOpen() sets them to "", ""
//   and "Reading", and each StatusSet* call replaces one of them; a call that gives a text its
//   own value again is no change and shows nothing. When standard error is not a terminal,
//   StatusOpen() and every change write one line on `err` holding the three texts after the
//   change, each as it is, separated by tabs:
//     "\t\tReading\n"                           (StatusOpen)
//     "JPG\t/lost/FILE0000.CHK\t***** Recovering *****\n"
//   StatusSetProgress, Yield and Pulse write nothing there.
//   When standard error is a terminal, one line is redrawn in place: "\r" + line + "\x1b[K", where
//   line is these parts joined by two spaces, leaving out what is empty or not known yet:
//     "[<types done>/<types in all>]"  type  file  "<bytes read>/<bytes of the file> <unit>"  state
//   e.g. "[2/21]  JPG  /lost/FOUND.000/FILE0000.CHK  1.5/4.0 MiB  Searching".
//   The figures come from the last StatusSetProgress() and show from then on (the bytes while a
//   file is shown); both byte figures are in the unit of the larger one, "300/512 B" below 1 KiB,
//   else with one decimal in KiB, MiB, GiB or TiB. The line stays within 79 columns: a type is cut
//   to 10 and the file's path to the columns left over (at least 12), both in their middle with
//   "..." (where even that is too wide, the end of the line is cut); control characters show as
//   '?'. StatusOpen() and every change redraw at once, Yield() and Pulse() when the progress
//   changed since the last redraw; an unchanged line is not written again.
//
// Close request
//   StatusOpen() starts watching the close signals (SIGINT, SIGTERM, SIGHUP); before it they keep
//   their usual effect, so Ctrl-C at a question simply ends the program. Yield() and Pulse() take
//   a noted close request: a redrawn line is ended with "\n", every file is closed and the run
//   ends with the request's status (130 or 143). A read of `in` that fails (end of input, or a
//   wait broken off by a watched signal) takes a noted close request the same way.
//
// StatusClose(summary)
//   A redrawn line is ended with "\n"; then one line on `err`:
//     "Recovered 12 files (3,456,789 bytes) from 5 CHK files into /home/u/rec/\n"
//   with "1 file", "1 byte" and "1 CHK file" in the singular and numbers grouped by commas; when
//   copies were refused, before the "\n":
//     "; 2 copies were not written because they would have overwritten a CHK file"
//     ("; 1 copy was not written because it would have overwritten a CHK file").
//   Then every file is closed and the run ends with kExitDone.
//
// Nothing blocks a script: with standard input not a terminal, only the choosers read from it, one
// line each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "platform/window_services.h"

namespace tumbo {

class TerminalWindowServices : public WindowServices {
 public:
  TerminalWindowServices(FileServices& files, ProcessServices& process, std::istream& in,
                         std::ostream& out, std::ostream& err);

  void ShowMessage(const std::string& text) override;
  void ShowErrorReport(const std::string& report) override;
  std::string ChooseSourceFolder() override;
  std::string ChooseDestFolder(const std::string& initial_folder) override;
  void StatusOpen() override;
  void StatusSetType(const std::string& text) override;
  void StatusSetFile(const std::string& text) override;
  void StatusSetState(const std::string& text) override;
  void StatusSetProgress(const RunProgress& progress) override;
  void Yield() override;
  void Pulse() override;
  [[noreturn]] void StatusClose(const RunSummary& summary) override;

 private:
  std::string ChooseFolder(const std::string& caption, const std::string& prompt,
                           const std::string& opens_at);
  // Shows the three status texts after a change: a plain line, or the redrawn one.
  void ShowStatusChange();
  void Redraw();
  // Ends a redrawn status line with a line break, so the next output starts on a fresh line.
  void EndRedrawnLine();
  // Reads one line; false at the end of input. A close request noted meanwhile is carried out.
  bool ReadLine(std::string& line);
  // Carries out a noted close request; returns only when there is none.
  void TakeCloseRequest();
  std::string StatusLine() const;

  FileServices& files_;
  ProcessServices& process_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  const bool input_is_terminal_;
  const bool error_is_terminal_;

  bool watching_close_signals_ = false;
  std::string type_, file_, state_;
  RunProgress progress_;
  bool progress_known_ = false;
  bool progress_drawn_ = false;  // the redrawn line shows the latest progress
  bool line_open_ = false;       // a redrawn line is on the terminal, not yet ended
  std::string drawn_;            // what that line shows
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

// The path without closing '/', except that a path of separators only gives "/".
std::string WithoutClosingSeparators(const std::string& path);

}  // namespace terminal_text

}  // namespace tumbo
