#include "platform/platform_error.h"

#include <cstring>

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
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in buffer.
  return ::strerror_r(error_number, buffer, sizeof buffer);
}

}  // namespace tumbo
