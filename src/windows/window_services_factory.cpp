#include "windows/window_services_factory.h"

#include <iostream>

#include "windows/terminal/terminal_window_services.h"

#ifdef TUMBO_WITH_QT
#include "platform/display.h"
#include "windows/qt/qt_window_services.h"
#endif

namespace tumbo {

std::unique_ptr<WindowServices> MakeWindowServices(int& argc, char** argv, FileServices& files,
                                                   ProcessServices& process) {
#ifdef TUMBO_WITH_QT
  // Qt aborts the program when it cannot reach its display or lacks the platform's plugin, so it
  // is started only on a platform whose display was found to answer and whose plugin is there.
  if (const std::string platform = UsableDisplayPlatform();
      !platform.empty() && QtPlatformPluginInstalled(platform)) {
    return std::make_unique<QtWindowServices>(argc, argv, files, process, platform);
  }
#else
  (void)argc;
  (void)argv;
#endif
  return std::make_unique<TerminalWindowServices>(files, process, std::cin, std::cout, std::cerr);
}

}  // namespace tumbo
