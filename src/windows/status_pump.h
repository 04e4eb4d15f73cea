// The status window's pump, shared by the window forms (Qt, Win32): what Yield() and Pulse() of
// WindowServices do around one pass of a form's own event loop.
//
// Yield() draws the progress recorded since the last pump (the last one only), runs the form's
// event loop once, then looks for a close request. Pulse() does the same, but runs the loop only
// when the last pump is at least kPulseInterval old (a fast scan is not slowed down); it looks
// for a close request every time.
//
// A close request is, in this order: the form's loop asked to end (the session ends) or the user
// closed the status window, both CloseStatus() 130 (kExitInterrupted) since the run did not
// finish; else a close signal taken from ProcessServices, with its own status (130 or 143). The
// first one taken is latched: the form unloads its status window at once, and Yield() and Pulse()
// return false from then on without pumping, drawing or asking again.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "platform/process_services.h"
#include "ui_port/window_services.h"

namespace tumbo {

class StatusPump {
 public:
  // What a window form does for the pump.
  class Form {
   public:
    virtual ~Form() = default;
    // Draws the run's progress in the status window; nothing when none is open.
    virtual void DrawProgress(const RunProgress& progress) = 0;
    // Runs one pass of the form's event loop (repaints, input). Returns false when the loop was
    // asked to end, which counts as a close of the status window.
    [[nodiscard]] virtual bool PumpOnce() = 0;
    // Whether the user asked to close the status window; false when none is open.
    virtual bool StatusWindowCloseRequested() = 0;
    // Unloads the status window (if open) without its close handler: the run stops here.
    virtual void DropStatusWindow() = 0;
  };

  // Pulse() runs the form's loop at most this often.
  static constexpr std::chrono::milliseconds kPulseInterval{20};

  // The time now; a test gives its own.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The last pump counts from now. The form and the process services must outlive the pump.
  StatusPump(
      Form& form, ProcessServices& process,
      Clock clock = [] { return std::chrono::steady_clock::now(); });

  // Records how far the run has come, drawn at the next pump.
  void SetProgress(const RunProgress& progress) { pending_progress_ = progress; }

  // As WindowServices::Yield() and Pulse(): true to go on, false once a close request was taken.
  [[nodiscard]] bool Yield();
  [[nodiscard]] bool Pulse();

  // The status of the close request taken; 0 while there is none.
  int CloseStatus() const { return close_status_; }

 private:
  void Pump();
  // Takes a close request if there is one; true once one has been taken.
  bool CloseRequested();

  Form& form_;
  ProcessServices& process_;
  Clock clock_;
  std::chrono::steady_clock::time_point last_pump_;
  std::optional<RunProgress> pending_progress_;
  int close_status_ = 0;
};

}  // namespace tumbo
