/*
 * Turns DriveRun's outcome into the exit status. The status starts as kExitErrorReport and is
 * replaced only on success; EndRun follows on both paths.
 */
#include "run/run_program.h"

#include "platform/exit_status.h"
#include "run/run_driver.h"

namespace tumbo {

int RunProgram(FileServices& files, ProcessServices& process, WindowServices& windows) {
  int status = kExitErrorReport;
  if (const Result<int> ended = DriveRun(files, process, windows)) {
    status = *ended;
  } else {
    windows.ShowErrorReport(ended.error().message());
  }
  windows.EndRun();
  return status;
}

}  // namespace tumbo
