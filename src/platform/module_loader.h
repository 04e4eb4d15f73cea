// Loading a shared module (a .so file) at run time and finding its entry points. A module that is
// loaded stays loaded for the rest of the process: the objects it made may live until the very
// end, and code such as Qt's is not meant to be unloaded.
#pragma once

#include <string>

namespace tumbo {

struct ModuleLoad {
  enum class Outcome {
    kLoaded,   // handle is the module
    kMissing,  // there is no file at the path
    kFailed,   // the file is there but could not be loaded; error says why
  };
  Outcome outcome = Outcome::kMissing;
  void* handle = nullptr;
  std::string error;
};

// Loads the module at path, resolving all its symbols now so that a missing library or symbol is
// found here rather than in the middle of a run. Never throws.
ModuleLoad LoadModule(const std::string& path);

// The address of a symbol exported by a loaded module, or null with error set. Never throws.
void* ModuleSymbol(void* handle, const std::string& name, std::string& error);

}  // namespace tumbo
