// The message of the PlatformError that a call throws, for tests of error texts.
#pragma once

#include <string>

#include "platform/platform_error.h"

namespace tumbo::testing {

// The what() of the PlatformError that f throws, or "no error".
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const PlatformError& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace tumbo::testing
