/*
 * Checks the path with stat first, so a missing file (kMissing) is told apart from one that exists
 * but fails to load (kFailed), then loads it with dlopen; ModuleSymbol looks up exports with
 * dlsym, and both take the reason from dlerror.
 */
#include "platform/module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/error.h"

namespace tumbo {

ModuleLoad LoadModule(const std::string& path) {
  ModuleLoad result;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    const int error_number = errno;
    // ENOTDIR counts as missing too, since a path through something that is not a folder names no
    // file.
    result.outcome = error_number == ENOENT || error_number == ENOTDIR
                         ? ModuleLoad::Outcome::kMissing
                         : ModuleLoad::Outcome::kFailed;
    result.error = path + ": " + SystemReason(error_number);
    return result;
  }
  ::dlerror();
  // The dlerror call just before clears any older message, so the text read on failure belongs to
  // this dlopen.
  result.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (result.handle == nullptr) {
    const char* reason = ::dlerror();
    result.outcome = ModuleLoad::Outcome::kFailed;
    result.error = reason != nullptr ? reason : path + ": cannot be loaded";
    return result;
  }
  result.outcome = ModuleLoad::Outcome::kLoaded;
  return result;
}

void* ModuleSymbol(void* handle, const std::string& name, std::string& error) {
  ::dlerror();
  void* address = ::dlsym(handle, name.c_str());
  if (address == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : name + ": not found";
  }
  return address;
}

}  // namespace tumbo
