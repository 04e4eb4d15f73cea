// An environment variable set or unset for the life of an object, for tests of code that reads
// the environment the program was started with (the display, Qt's platform). POSIX only.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tumbo::testing {

class ScopedEnvironment {
 public:
  // Sets name to value; a null value unsets it. The old value comes back when the object goes.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace tumbo::testing
