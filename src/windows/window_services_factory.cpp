#include "windows/window_services_factory.h"

#include <iostream>

#include "windows/terminal/terminal_window_services.h"

namespace tumbo {

std::unique_ptr<WindowServices> MakeWindowServices(int& /*argc*/, char** /*argv*/,
                                                   FileServices& files, ProcessServices& process) {
  return std::make_unique<TerminalWindowServices>(files, process, std::cin, std::cout, std::cerr);
}

}  // namespace tumbo
