// The one way a platform operation fails: it returns an Error instead of its value (Result<T>),
// or instead of nothing (Status). Nothing in the program throws to report a failure.
//
// An Error is made once, where the failure is met, and reads as a complete sentence naming the
// operation, the path and the system's reason: "Cannot open /x/FILE0000.CHK for reading:
// Permission denied". Callers pass it up unchanged; run_program.h turns it into the error report.
//
// The shape is that of C++23's std::expected (has a value, or an error; *result, result->,
// result.error(), result == value), written out here because the clang of the fuzz build and of
// clang-tidy (14, over GCC 12's library) has no <expected>.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tumbo {

class Error {
 public:
  // operation is a phrase around the path, with "%s" where the path goes, e.g.
  // "open %s for reading"; without "%s" the path follows the operation after a space.
  Error(std::string_view operation, const std::string& path, std::string reason);

  // The whole sentence: "Cannot open /x/FILE0000.CHK for reading: Permission denied".
  const std::string& message() const { return message_; }
  // The path it names, and the reason alone: "Permission denied".
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
  std::string path_;
  std::string reason_;
};

// Stops the program with the error's message: reaching for a value that a failed result does
// not hold is a fault of the program, never a way to fail.
[[noreturn]] void AbortOnMissingValue(const Error& error);

template <typename T>
class [[nodiscard]] Result {
 public:
  // The value, or anything a T is made from (a derived owner, {} for an empty list).
  template <typename U = T>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
           !std::is_same_v<std::remove_cvref_t<U>, Error>) Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return Checked(); }
  const T& value() const& { return const_cast<Result*>(this)->Checked(); }
  T&& value() && { return std::move(Checked()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only where !ok().
  const Error& error() const { return std::get<1>(state_); }

  // A result equals a value when it holds one equal to it.
  friend bool operator==(const Result& result, const T& value) {
    return result.ok() && std::get<0>(result.state_) == value;
  }
  template <typename U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Result>) friend bool operator==(
      const Result& result, const U& value) {
    return result.ok() && std::get<0>(result.state_) == value;
  }

 private:
  T& Checked() {
    if (!ok()) AbortOnMissingValue(error());
    return std::get<0>(state_);
  }

  std::variant<T, Error> state_;
};

// The result of an operation that gives nothing but success or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  // Only where !ok().
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

// The text of the system's error number, e.g. "Permission denied".
std::string SystemReason(int error_number);

// Reasons of the program's own, where the system has no error number that says it.
inline constexpr const char* kNotARegularFile = "not a regular file";
inline constexpr const char* kLinkLeadsNowhere = "a symbolic link that leads nowhere";

}  // namespace tumbo
