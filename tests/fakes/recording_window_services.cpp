#include "recording_window_services.h"

#include "platform/run_end.h"

namespace tumbo::testing {

void RecordingWindowServices::CarryOutClose(int status) {
  status_open = false;
  if (files_ != nullptr) files_->CloseAll();
  EndRun(status);
}

}  // namespace tumbo::testing
