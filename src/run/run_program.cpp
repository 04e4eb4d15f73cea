#include "run/run_program.h"

#include "platform/exit_status.h"
#include "platform/platform_error.h"
#include "run/run_driver.h"

namespace tumbo {

int RunProgram(FileServices& files, ProcessServices& process, WindowServices& windows) {
  try {
    return DriveRun(files, process, windows);
  } catch (const PlatformError& error) {
    windows.ShowErrorReport(error.what());
    return kExitErrorReport;
  }
}

}  // namespace tumbo
