// The exported entry point of tumbo-qt.so; everything else in the module is hidden.
#include "windows/qt/qt_module.h"

#include <exception>
#include <new>
#include <string>
#include <type_traits>

#include "windows/qt/qt_window_services.h"

extern "C" __attribute__((visibility("default"))) tumbo::WindowServices* TumboMakeQtWindowServices(
    int* argc, char** argv, tumbo::FileServices* files, tumbo::ProcessServices* process,
    const char* platform, const char** why) {
  static_assert(
      std::is_same_v<decltype(TumboMakeQtWindowServices), TumboMakeQtWindowServicesFunction>);
  const std::string platform_name = platform != nullptr ? platform : "";
  if (!platform_name.empty() && !tumbo::QtPlatformPluginInstalled(platform_name)) {
    *why = "Qt has no plugin for this display's platform";
    return nullptr;
  }
  // No exception may leave through the C entry point; starting the windows does no file work, so
  // what could come here is a want of memory.
  try {
    return new tumbo::QtWindowServices(*argc, argv, *files, *process, platform_name);
  } catch (const std::bad_alloc&) {
    *why = "not enough memory to start Qt";
  } catch (...) {
    *why = "Qt failed to start";
  }
  return nullptr;
}
