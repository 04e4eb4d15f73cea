#include "recording_window_services.h"

namespace tumbo::testing {

bool RecordingWindowServices::Yield() {
  calls.push_back("Yield");
  if (close_at_yield != 0 && ++yields_ == close_at_yield) {
    // The status window's close handler runs inside this yield: the window is gone, and the run
    // is asked to stop.
    close_requested_ = true;
    status_open = false;
  }
  return !close_requested_;
}

bool RecordingWindowServices::Pulse() {
  ++pulses;
  return !close_requested_;
}

int RecordingWindowServices::CloseStatus() const { return close_requested_ ? close_status : 0; }

void RecordingWindowServices::StatusClose(const RunSummary& s) {
  calls.push_back("Close");
  summary = s;
  status_open = false;
}

}  // namespace tumbo::testing
