// Process services with fixed answers, for unit tests.
#pragma once

#include <string>

#include "platform/process_services.h"

namespace tumbo::testing {

class FakeProcessServices : public ProcessServices {
 public:
  std::string command_line;
  std::string executable_path = "/opt/tumbo/tumbo";
  std::string home = "/home/user";
  std::string documents = "/home/user/Documents";
  std::string config = "/home/user/.config";
  bool input_is_terminal = false;
  bool error_is_terminal = false;
  int close_request = 0;  // handed out once by TakeCloseRequest()

  std::string CommandLine() override { return command_line; }
  std::string ExecutablePath() override { return executable_path; }
  std::string HomeFolder() override { return home; }
  std::string DocumentsFolder() override { return documents; }
  std::string UserConfigFolder() override { return config; }
  bool InputIsTerminal() override { return input_is_terminal; }
  bool ErrorIsTerminal() override { return error_is_terminal; }
  void WatchCloseSignals() override {}
  int TakeCloseRequest() override {
    const int status = close_request;
    close_request = 0;
    return status;
  }
};

}  // namespace tumbo::testing
