// The run's port to its user interfaces: the window services that the program calls (message
// boxes, the two folder choosers and the status window), with what the status window shows of a
// recovery run. It belongs to the application, above the platform layer; the recovery does not
// know it (it reports events, recovery/scan_events.h, which the presenter status_texts.h words
// for these services). src/windows/ implements it twice: Qt windows when a display is available,
// and a terminal form otherwise (on Windows the Win32 windows); tests use a recording fake
// (tests/fakes/).
//
// A run is ended by returning, never by an exception: when the user closes the status window or a
// close signal arrives, Yield() and Pulse() say so, and the caller returns at once with
// CloseStatus() while its open files close themselves. No implementation throws out of an event
// handler or across the boundary of a loaded module.
#pragma once

#include <string>

#include "recovery/run_figures.h"

namespace tumbo {

// How far a recovery run has come, for progress displays: the scan's own figures, as the scan
// events carry them.
using RunProgress = ScanProgress;

// What a finished recovery run did, for the terminal's closing line: the run's totals, and with
// FileEnds=cut how the recovered files ended, worded by FileEndsLine (status_texts.h) for the
// closing line ("files cut at their end: 3, joined: 1 (FILE0003.CHK+FILE0004.CHK), copied to the
// end: 2"); empty otherwise.
struct RunSummary : RecoveryTotals {
  std::string file_ends;
};

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // A modal message: the text (CR LF starts a new line), one OK button, the program's name as
  // title; returns when the user has confirmed it.
  virtual void ShowMessage(const std::string& text) = 0;

  // The error report of a failed platform operation, shown the same way and also written to
  // standard error. Used once, on the way out.
  virtual void ShowErrorReport(const std::string& report) = 0;

  // A report that ends the run on an expected condition (nothing to recover): one line
  // "tumbo: " + text on standard error in every form, and in the windows also a message box, as
  // for an error report. Used once, on the way out.
  virtual void ShowReport(const std::string& text) = 0;

  // A note for the user that needs no answer: one line "tumbo: " + text on standard error in every
  // form. The windows also keep it for the message box of EndRun(): a program started from the
  // desktop has no standard error that anybody sees.
  virtual void ShowNotice(const std::string& text) = 0;

  // The run ends now, whatever the way (done, cancelled, an error report, a close request); called
  // once, last. The windows show the run's notices together in one message box and return when
  // the user has confirmed it; a run without notices ends silently, and so does one ended by
  // SIGTERM or SIGHUP (143), which must not wait for anybody. The terminal form, which wrote every
  // notice as it came, does nothing.
  virtual void EndRun() = 0;

  // The source folder chooser ("CHK Files"): the folder the user confirmed, or empty text for
  // cancel or close. The result ends in a separator only when it is a root.
  virtual std::string ChooseSourceFolder() = 0;

  // The destination folder chooser ("Recover To..."), opened at initial_folder: the folder the
  // user confirmed, or empty text.
  virtual std::string ChooseDestFolder(const std::string& initial_folder) = 0;

  // Shows the status window without waiting: "Reading" under two empty boxes.
  virtual void StatusOpen() = 0;

  // Each replaces one line of the status window; on the screen by the next Yield().
  virtual void StatusSetType(const std::string& text) = 0;
  virtual void StatusSetFile(const std::string& text) = 0;
  virtual void StatusSetState(const std::string& text) = 0;

  // Records how far the run has come; shown at the next Yield() or Pulse().
  virtual void StatusSetProgress(const RunProgress& progress) = 0;

  // Lets the event pump run once (repaints, input). Returns false when a close of the status
  // window or a close signal has been requested (now or before): the caller then stops at once
  // and the run ends with CloseStatus(). Returns true to go on.
  [[nodiscard]] virtual bool Yield() = 0;

  // The same as Yield(), between the scan's own yield points while a long file is read, so the
  // window stays alive; the status texts do not change there.
  [[nodiscard]] virtual bool Pulse() = 0;

  // The exit status of the close request that a Yield() or Pulse() reported (130 for the status
  // window's close or SIGINT, 143 for SIGTERM or SIGHUP); 0 when none was made. A close request
  // noted while a chooser waited for its answer counts too (the chooser then answers with empty
  // text).
  virtual int CloseStatus() const = 0;

  // Ends a finished run: the closing summary where the form shows one, then the status window is
  // unloaded. The run then ends with the exit status kExitDone.
  virtual void StatusClose(const RunSummary& summary) = 0;
};

}  // namespace tumbo
