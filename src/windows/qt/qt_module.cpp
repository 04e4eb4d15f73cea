// The exported entry point of tumbo-qt.so; everything else in the module is hidden.
#include "windows/qt/qt_module.h"

#include <exception>
#include <new>
#include <string>
#include <type_traits>

#include "windows/qt/qt_window_services.h"

extern "C" __attribute__((visibility("default"))) tumbo::WindowServices* TumboMakeQtWindowServices(
    int* argc, char** argv, tumbo::FileServices* files, tumbo::ProcessServices* process,
    const char* platform, const char** why) noexcept {
  static_assert(
      std::is_same_v<decltype(TumboMakeQtWindowServices), TumboMakeQtWindowServicesFunction>);
  // Nothing may be thrown through the C entry point: every failure comes back as null and why.
  // The text of an exception is kept here, as why must stay valid after the call.
  static std::string failure;
  try {
    const std::string platform_name = platform != nullptr ? platform : "";
    if (!platform_name.empty() && !tumbo::QtPlatformPluginInstalled(platform_name)) {
      *why = "Qt has no plugin for this display's platform";
      return nullptr;
    }
    return new tumbo::QtWindowServices(*argc, argv, *files, *process, platform_name);
  } catch (const std::bad_alloc&) {
    *why = "not enough memory to start Qt";
  } catch (const std::exception& error) {
    failure = std::string("Qt failed to start: ") + error.what();
    *why = failure.c_str();
  } catch (...) {
    *why = "Qt failed to start";
  }
  return nullptr;
}
