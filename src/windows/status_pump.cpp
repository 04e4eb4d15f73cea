// See status_pump.h for the contract.
#include "windows/status_pump.h"

#include <utility>

#include "platform/exit_status.h"

namespace tumbo {

StatusPump::StatusPump(Form& form, ProcessServices& process, Clock clock)
    : form_(form), process_(process), clock_(std::move(clock)), last_pump_(clock_()) {}

void StatusPump::Pump() {
  // Only the latest progress recorded since the last pump is drawn, and it is then cleared so the
  // same progress is not drawn again.
  if (pending_progress_) form_.DrawProgress(*pending_progress_);
  pending_progress_.reset();
  if (!form_.PumpOnce()) close_status_ = kExitInterrupted;
  last_pump_ = clock_();
}

bool StatusPump::Yield() {
  if (close_status_ != 0) return false;
  Pump();
  return !CloseRequested();
}

bool StatusPump::Pulse() {
  if (close_status_ != 0) return false;
  // With the 20 ms interval, a Pulse() 15 ms after the last pump skips the loop but still checks
  // for a close request.
  if (clock_() - last_pump_ >= kPulseInterval) Pump();
  return !CloseRequested();
}

bool StatusPump::CloseRequested() {
  // The form's own close request is asked before the process's signal.
  if (close_status_ == 0) {
    close_status_ =
        form_.StatusWindowCloseRequested() ? kExitInterrupted : process_.TakeCloseRequest();
  }
  if (close_status_ == 0) return false;
  form_.DropStatusWindow();
  return true;
}

}  // namespace tumbo
