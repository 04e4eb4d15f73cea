// The one error that platform code raises. It carries the operation, the path and the system's
// reason, and reads as a complete sentence: "Cannot open /x/FILE0000.CHK for reading: Permission
// denied". Only platform code throws it; the program's main catches it and turns it into the
// error report.
#pragma once

#include <stdexcept>
#include <string>

namespace tumbo {

class PlatformError : public std::runtime_error {
 public:
  // operation is a phrase around the path, with "%s" where the path goes, e.g.
  // "open %s for reading"; without "%s" the path follows the operation after a space.
  PlatformError(const std::string& operation, const std::string& path, const std::string& reason);

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// The text of the system's error number, e.g. "Permission denied".
std::string SystemReason(int error_number);

// Reasons of the program's own, where the system has no error number that says it.
inline constexpr const char* kNotARegularFile = "not a regular file";
inline constexpr const char* kLinkLeadsNowhere = "a symbolic link that leads nowhere";

}  // namespace tumbo
