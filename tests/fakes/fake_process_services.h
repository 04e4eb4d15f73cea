// Process services with fixed answers, for unit tests.
#pragma once

#include <string>
#include <vector>

#include "platform/process_services.h"

namespace tumbo::testing {

class FakeProcessServices : public ProcessServices {
 public:
  std::string command_line;
  // Several arguments, as the system split them; when set, the command line is them joined by
  // spaces and command_line is not used.
  std::vector<std::string> arguments;
  std::string executable_path = "/opt/tumbo/tumbo";
  std::string home = "/home/user";
  std::string documents = "/home/user/Documents";
  std::string config = "/home/user/.config";
  bool input_is_terminal = false;
  bool error_is_terminal = false;
  int close_request = 0;  // handed out once by TakeCloseRequest()
  int watch_calls = 0;    // of WatchCloseSignals()

  std::string CommandLine() override {
    if (arguments.empty()) return command_line;
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) line += (i > 0 ? " " : "") + arguments[i];
    return line;
  }
  std::vector<std::string> Arguments() override {
    return arguments.empty() ? ProcessServices::Arguments() : arguments;
  }
  std::string ExecutablePath() override { return executable_path; }
  std::string HomeFolder() override { return home; }
  std::string DocumentsFolder() override { return documents; }
  std::string UserConfigFolder() override { return config; }
  bool InputIsTerminal() override { return input_is_terminal; }
  bool ErrorIsTerminal() override { return error_is_terminal; }
  void WatchCloseSignals() override { ++watch_calls; }
  int TakeCloseRequest() override {
    const int status = close_request;
    close_request = 0;
    return status;
  }
};

}  // namespace tumbo::testing
