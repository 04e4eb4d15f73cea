// The process services that the program calls: its command line, where its executable lies, the
// user's folders, and the close-request signals. posix_process_services.cpp implements it for
// this system; tests use a fake with fixed answers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "platform/error.h"

namespace tumbo {

class ProcessServices {
 public:
  virtual ~ProcessServices() = default;

  // The text after the program's name: on POSIX the arguments joined by single spaces, each as
  // it is (nothing trimmed, unquoted or split further).
  virtual std::string CommandLine() = 0;

  // The arguments after the program's name, each on its own, as the system split them (on
  // Windows by its quoting rules, so that each of several dropped files is one argument);
  // CommandLine() is them joined by single spaces. This base gives the command line as one
  // argument, none when it is empty.
  virtual std::vector<std::string> Arguments() {
    std::string line = CommandLine();
    if (line.empty()) return {};
    return {std::move(line)};
  }

  // The full path of the running executable, taken from the executable itself (not from argv[0]).
  // The system always knows it; where it cannot tell (no /proc), nothing the program does can be
  // trusted to find its settings, so the program ends at once (UnknownProgramPath).
  virtual std::string ExecutablePath() = 0;

  // The user's home folder, documents folder and configuration folder, without a closing
  // separator. Documents: the desktop's documents folder where one is configured, else
  // home/Documents. Configuration: $XDG_CONFIG_HOME, else home/.config.
  virtual std::string HomeFolder() = 0;
  virtual std::string DocumentsFolder() = 0;
  virtual std::string UserConfigFolder() = 0;

  // Whether the program runs from a folder of the system's installed software, which it must
  // not write to: then its settings live in the user's configuration folder (settings_file.h).
  // On POSIX: the executable lies under /usr/ or /opt/. This base answers false, a program kept
  // in a folder of its own.
  virtual bool RunsFromSystemFolder() { return false; }

  // Whether standard input / standard error is a terminal.
  virtual bool InputIsTerminal() = 0;
  virtual bool ErrorIsTerminal() = 0;

  // From now on SIGINT, SIGTERM and SIGHUP are only noted (a close request), not acted on.
  virtual void WatchCloseSignals() = 0;

  // The exit status of a noted close request (130 for SIGINT, 143 for SIGTERM or SIGHUP), or 0
  // when none is pending. Taking it clears it.
  virtual int TakeCloseRequest() = 0;
};

// Ends the program with kExitErrorReport, the error on standard error: the executable's own path
// could not be found (ExecutablePath).
[[noreturn]] void UnknownProgramPath(const Error& error);

// The program folder: the executable's folder, ending in the separator.
std::string ProgramFolder(ProcessServices& process);

// The executable's file name without its extension, e.g. "tumbo".
std::string ExecutableName(ProcessServices& process);

// The same for an executable's path written in the given style.
std::string ExecutableName(const std::string& executable_path, PathStyle style);

}  // namespace tumbo
