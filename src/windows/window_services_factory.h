// Chooses the window services for this run: the Qt windows when a display is available, the
// terminal form otherwise.
#pragma once

#include <memory>

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "ui_port/window_services.h"

namespace tumbo {

std::unique_ptr<WindowServices> MakeWindowServices(int& argc, char** argv, FileServices& files,
                                                   ProcessServices& process);

}  // namespace tumbo
