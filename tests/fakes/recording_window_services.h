// Window services that record every call and answer from a script, for unit tests. No window is
// shown and nothing waits.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ui_port/window_services.h"

namespace tumbo::testing {

class RecordingWindowServices : public WindowServices {
 public:
  // Every call in order, one entry each: "Message <text>", "Error <report>", "Report <text>",
  // "Notice <text>", "ChooseSource", "ChooseDest <initial>", "Open", "Type <text>", "File <text>",
  // "State <text>", "Yield", "Close", "End". Pulse() and StatusSetProgress() are counted apart,
  // since their number depends on timing.
  std::vector<std::string> calls;
  int pulses = 0;
  std::vector<RunProgress> progress;
  RunSummary summary;  // what StatusClose() was given

  // Answers of the choosers, taken in order; empty text (cancel) once they run out.
  std::deque<std::string> source_answers;
  std::deque<std::string> dest_answers;

  // A close request of the status window, reported by the Yield() with this number (1 = the
  // first) and by every Yield() and Pulse() after it; 0 for none. CloseStatus() then gives
  // close_status, and the status window counts as closed.
  int close_at_yield = 0;
  int close_status = 130;

  // The texts the status window would show now.
  std::string type_line, file_line, state_line;
  bool status_open = false;

  void ShowMessage(const std::string& text) override { calls.push_back("Message " + text); }
  void ShowErrorReport(const std::string& report) override { calls.push_back("Error " + report); }
  void ShowReport(const std::string& text) override { calls.push_back("Report " + text); }
  void ShowNotice(const std::string& text) override { calls.push_back("Notice " + text); }
  void EndRun() override { calls.push_back("End"); }
  std::string ChooseSourceFolder() override {
    calls.push_back("ChooseSource");
    return Take(source_answers);
  }
  std::string ChooseDestFolder(const std::string& initial_folder) override {
    calls.push_back("ChooseDest " + initial_folder);
    return Take(dest_answers);
  }
  void StatusOpen() override {
    calls.push_back("Open");
    status_open = true;
    state_line = "Reading";
  }
  void StatusSetType(const std::string& text) override {
    calls.push_back("Type " + text);
    type_line = text;
  }
  void StatusSetFile(const std::string& text) override {
    calls.push_back("File " + text);
    file_line = text;
  }
  void StatusSetState(const std::string& text) override {
    calls.push_back("State " + text);
    state_line = text;
  }
  void StatusSetProgress(const RunProgress& p) override { progress.push_back(p); }
  bool Yield() override;
  bool Pulse() override;
  int CloseStatus() const override;
  void StatusClose(const RunSummary& s) override;

 private:
  static std::string Take(std::deque<std::string>& answers) {
    if (answers.empty()) return {};
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }

  int yields_ = 0;
  bool close_requested_ = false;
};

}  // namespace tumbo::testing
