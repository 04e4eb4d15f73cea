#include "windows/window_services_factory.h"

#include <iostream>

#include "windows/terminal/terminal_window_services.h"

#ifdef TUMBO_WITH_QT
#include "platform/display.h"
#include "platform/module_loader.h"
#include "windows/qt/qt_module.h"
#endif

namespace tumbo {

#ifdef TUMBO_WITH_QT
namespace {

// Starts the Qt windows from their module on the given platform; null with why set when they
// cannot start. The module is looked for beside the executable (a build folder, a portable copy),
// then where the install rules put it. A module once loaded is never unloaded.
std::unique_ptr<WindowServices> LoadQtWindowServices(int& argc, char** argv, FileServices& files,
                                                     ProcessServices& process,
                                                     const std::string& platform,
                                                     std::string& why) {
  const std::string folder = ProgramFolder(process);
  const std::string candidates[] = {
      folder + TUMBO_QT_MODULE_FILE,
      folder + TUMBO_QT_MODULE_INSTALLED_FOLDER + TUMBO_QT_MODULE_FILE,
  };
  for (const std::string& path : candidates) {
    const ModuleLoad module = LoadModule(path);
    if (module.outcome == ModuleLoad::Outcome::kMissing) continue;
    if (module.outcome == ModuleLoad::Outcome::kFailed) {
      why = module.error;
      return nullptr;
    }
    auto* make = reinterpret_cast<TumboMakeQtWindowServicesFunction*>(
        ModuleSymbol(module.handle, TUMBO_QT_MODULE_ENTRY, why));
    if (make == nullptr) return nullptr;
    const char* module_why = "";
    std::unique_ptr<WindowServices> windows(
        make(&argc, argv, &files, &process, platform.c_str(), &module_why));
    if (windows == nullptr) why = path + ": " + module_why;
    return windows;
  }
  why = std::string(TUMBO_QT_MODULE_FILE) + " is neither in " + folder + " nor in " + folder +
        TUMBO_QT_MODULE_INSTALLED_FOLDER;
  return nullptr;
}

}  // namespace
#endif

std::unique_ptr<WindowServices> MakeWindowServices(int& argc, char** argv, FileServices& files,
                                                   ProcessServices& process) {
#ifdef TUMBO_WITH_QT
  // Qt aborts the program when it cannot use its display or lacks the platform's plugin, so the
  // windows are started only on a platform whose display was found to accept a connection (the
  // module then checks for the plugin). Without a display the terminal form is the usual way and
  // is taken quietly; where a display answered, a user who expected windows is told why there are
  // none. The probe's own connection to X is held until the windows have made theirs.
  const DisplayChoice display = ChooseDisplayPlatform();
  std::string why = display.refusal;
  if (!display.platform.empty()) {
    if (auto windows = LoadQtWindowServices(argc, argv, files, process, display.platform, why)) {
      return windows;
    }
  }
  if (!why.empty()) {
    std::cerr << ("tumbo: the windows are not available, working in the terminal: " + why + "\n")
              << std::flush;
  }
#else
  (void)argc;
  (void)argv;
#endif
  return std::make_unique<TerminalWindowServices>(files, process, std::cin, std::cout, std::cerr);
}

}  // namespace tumbo
