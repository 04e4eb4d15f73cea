// ProcessServices on Windows: the command line as the system gives it, the executable's path,
// the user's known folders, and console control events as close requests.
#pragma once

#include <string>
#include <vector>

#include "platform/process_services.h"

namespace tumbo {

class Win32ProcessServices : public ProcessServices {
 public:
  std::string CommandLine() override;
  std::vector<std::string> Arguments() override;
  std::string ExecutablePath() override;
  std::string HomeFolder() override;
  std::string DocumentsFolder() override;
  std::string UserConfigFolder() override;
  bool InputIsTerminal() override;
  bool ErrorIsTerminal() override;
  void WatchCloseSignals() override;
  int TakeCloseRequest() override;
};

// The arguments after the program's name in a Windows command line (UTF-16, as GetCommandLineW
// gives it): split by the system's rules (CommandLineToArgvW), which take away the quotes around
// a dropped path that holds spaces, so that each of several dropped files is one argument. A
// backslash before a closing quote, as in "D:\" or "C:\a b\", is the end of a folder path, not
// an escaped quote: it is given back as a backslash.
std::vector<std::string> ArgumentListOfCommandLine(const std::wstring& command_line);

// Those arguments joined with single spaces, as the POSIX form joins argv.
std::string ArgumentsOfCommandLine(const std::wstring& command_line);

}  // namespace tumbo
