// ProcessServices on a POSIX system (Linux), from the arguments main() was given.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/process_services.h"

namespace tumbo {

class PosixProcessServices : public ProcessServices {
 public:
  PosixProcessServices(int argc, char** argv);

  std::string CommandLine() override;
  std::vector<std::string> Arguments() override { return arguments_; }
  std::string ExecutablePath() override;
  std::string HomeFolder() override;
  std::string DocumentsFolder() override;
  std::string UserConfigFolder() override;
  bool RunsFromSystemFolder() override;
  bool InputIsTerminal() override;
  bool ErrorIsTerminal() override;
  void WatchCloseSignals() override;
  int TakeCloseRequest() override;

 private:
  std::vector<std::string> arguments_;    // without the program's name
  std::optional<std::string> documents_;  // asked once
};

// Whether an executable at this path (absolute, links resolved) is installed software: it lies
// under /usr/ (a package, or a build installed with the prefix /usr/local) or /opt/ (an add-on
// package). Letter case counts; "/usr" or "/opt" alone, and "/usr2/", are not such folders.
bool IsSystemProgramPath(const std::string& executable_path);

}  // namespace tumbo
