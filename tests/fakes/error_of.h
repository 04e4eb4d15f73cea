// The message of the Error that a call gives, for tests of error texts.
#pragma once

#include <string>
#include <type_traits>

#include "platform/error.h"

namespace tumbo::testing {

// The message of a failed result, or "no error".
template <typename T>
std::string ErrorOf(const Result<T>& result) {
  return result ? "no error" : result.error().message();
}

// The message of a failed result, or empty text.
template <typename T>
std::string ErrorText(const Result<T>& result) {
  return result ? std::string() : result.error().message();
}

// The same as ErrorOf for what f returns: a Result, or a Status.
template <typename F>
requires std::is_invocable_v<F&> std::string ErrorOf(F&& f) { return ErrorOf(f()); }

}  // namespace tumbo::testing
