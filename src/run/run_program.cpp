#include "run/run_program.h"

#include "platform/platform_error.h"
#include "platform/run_end.h"
#include "recovery/recover_file_type.h"
#include "run/basTumbo.h"

namespace tumbo {

int RunProgram(FileServices& files, ProcessServices& process, WindowServices& windows) {
  try {
    Main(files, process, windows);
  } catch (const RunEnded& end) {
    files.CloseAll();
    return end.status;
  } catch (const PlatformError& error) {
    files.CloseAll();
    windows.ShowErrorReport(error.what());
    return kExitErrorReport;
  } catch (const InvalidFileType& error) {
    files.CloseAll();
    windows.ShowErrorReport(error.what());
    return kExitErrorReport;
  }
}

}  // namespace tumbo
