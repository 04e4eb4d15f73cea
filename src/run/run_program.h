// The one place where the run's ends are caught: the program's main hands its services to
// RunProgram and exits with what it returns.
#pragma once

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "platform/window_services.h"

namespace tumbo {

// Runs Main. An end of the run (RunEnded) gives its status; a failed platform operation, or a
// file type that cannot name a file, gives the error report and kExitErrorReport. Either way
// every open file is closed first, so a recovered file keeps what was written to it.
int RunProgram(FileServices& files, ProcessServices& process, WindowServices& windows);

}  // namespace tumbo
