#include "platform/platform_error.h"

#include <system_error>

namespace tumbo {

namespace {

std::string Sentence(const std::string& operation, const std::string& path,
                     const std::string& reason) {
  std::string what = operation;
  const std::size_t slot = what.find("%s");
  if (slot == std::string::npos) {
    what += " " + path;
  } else {
    what.replace(slot, 2, path);
  }
  return "Cannot " + what + ": " + reason;
}

}  // namespace

PlatformError::PlatformError(const std::string& operation, const std::string& path,
                             const std::string& reason)
    : std::runtime_error(Sentence(operation, path, reason)), path_(path), reason_(reason) {}

std::string SystemReason(int error_number) {
  // The C library's text for the number, as strerror gives it (the same text on Linux, where it
  // comes from strerror_r, and under Windows' C runtime, which has no strerror_r).
  return std::generic_category().message(error_number);
}

}  // namespace tumbo
