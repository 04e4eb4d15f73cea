// The status window with Win32 controls ("Tumbo Read / Recover Status"): the file and the type
// lines in bordered boxes, the state line below them and a progress bar of the whole run, laid out
// from kStatusWindowLayout. Its close box does not close it: it records a close request, which
// the run takes at its next Yield().
#pragma once

#include <map>
#include <string>

#include "platform/win32_api.h"
#include "ui_port/window_services.h"
#include "windows/win32/window_tools.h"

namespace tumbo::win32 {

class StatusWindow {
 public:
  // Made and shown, centred: "Reading" under two empty boxes.
  StatusWindow();
  ~StatusWindow();
  StatusWindow(const StatusWindow&) = delete;
  StatusWindow& operator=(const StatusWindow&) = delete;

  void ShowFile(const std::string& text);
  void ShowType(const std::string& text);
  void ShowState(const std::string& text);
  void ShowProgress(const RunProgress& run);

  bool CloseRequested() const { return close_requested_; }
  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void SetLine(int id, const std::string& text);

  Screen screen_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  int progress_shown_ = -1;
  std::map<int, std::string> lines_shown_;  // by control id, the text each line shows
  bool close_requested_ = false;
};

}  // namespace tumbo::win32
