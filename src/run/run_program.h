// The top of the program: the program's main hands its services to RunProgram and exits with
// what it returns.
#pragma once

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "ui_port/window_services.h"

namespace tumbo {

// Drives the run and returns its exit status. The one place where a failed platform operation
// (an Error that the run returned, platform/error.h) becomes the error report, with
// kExitErrorReport. By then every file the run had open has closed itself on the way out, so a
// recovered file keeps what was written to it. Every way out ends with the window services'
// EndRun(), which shows the run's notices where the windows are in use.
int RunProgram(FileServices& files, ProcessServices& process, WindowServices& windows);

}  // namespace tumbo
