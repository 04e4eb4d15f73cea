// A recovery run wired as the program wires it: the scan's events go through the status texts to
// the window services, so a test sees the status lines and notices a person would see.
#pragma once

#include <utility>

#include "recovery/recover_file_type.h"
#include "ui_port/status_texts.h"
#include "ui_port/window_services.h"

namespace tumbo::testing {

namespace status_showing_run_detail {
// Made before the run, which keeps a reference to it.
struct Texts {
  explicit Texts(WindowServices& windows) : status(windows) {}
  StatusTexts status;
};
}  // namespace status_showing_run_detail

class StatusShowingRun : private status_showing_run_detail::Texts, public RecoveryRun {
 public:
  StatusShowingRun(FileServices& files, WindowServices& windows, RunPlan plan)
      : Texts(windows), RecoveryRun(files, status, std::move(plan)) {}
};

}  // namespace tumbo::testing
