#include "run/run_program.h"

#include "platform/exit_status.h"
#include "platform/platform_error.h"
#include "run/run_driver.h"

namespace tumbo {

int RunProgram(FileServices& files, ProcessServices& process, WindowServices& windows) {
  int status = kExitErrorReport;
  try {
    status = DriveRun(files, process, windows);
  } catch (const PlatformError& error) {
    windows.ShowErrorReport(error.what());
  }
  windows.EndRun();
  return status;
}

}  // namespace tumbo
