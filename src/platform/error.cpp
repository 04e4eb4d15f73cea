#include "platform/error.h"

#include <cstdio>
#include <system_error>

namespace tumbo {

Error::Error(std::string_view operation, const std::string& path, std::string reason)
    : path_(path), reason_(std::move(reason)) {
  std::string what(operation);
  const std::size_t slot = what.find("%s");
  if (slot == std::string::npos) {
    what += " " + path;
  } else {
    what.replace(slot, 2, path);
  }
  message_ = "Cannot " + what + ": " + reason_;
}

void AbortOnMissingValue(const Error& error) {
  std::fprintf(stderr, "tumbo: a failed result was read as a value: %s\n", error.message().c_str());
  std::abort();
}

std::string SystemReason(int error_number) {
  // The C library's text for the number, as strerror gives it (the same text on Linux, where it
  // comes from strerror_r, and under Windows' C runtime, which has no strerror_r).
  return std::generic_category().message(error_number);
}

}  // namespace tumbo
