// The window services with native Win32 windows: the folder dialogs, the status window and the
// message boxes. Yield() and Pulse() run one pass of the thread's message pump through the status
// pump (windows/status_pump.h). A GUI program has
// no console: notices are written to standard error for a caller that redirected it, and kept for
// one message box at the run's end (EndRun()), which a close request closes.
#pragma once

#include <memory>
#include <string>

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "ui_port/window_services.h"
#include "windows/notice_list.h"
#include "windows/status_pump.h"
#include "windows/win32/folder_dialog.h"
#include "windows/win32/status_window.h"

namespace tumbo {

class Win32WindowServices : public WindowServices, private StatusPump::Form {
 public:
  Win32WindowServices(FileServices& files, ProcessServices& process);
  ~Win32WindowServices() override;

  void ShowMessage(const std::string& text) override;
  void ShowErrorReport(const std::string& report) override;
  void ShowReport(const std::string& text) override;
  void ShowNotice(const std::string& text) override;
  void EndRun() override;
  std::string ChooseSourceFolder() override;
  std::string ChooseDestFolder(const std::string& initial_folder) override;
  void StatusOpen() override;
  void StatusSetType(const std::string& text) override;
  void StatusSetFile(const std::string& text) override;
  void StatusSetState(const std::string& text) override;
  // The progress, Yield() and Pulse() go through the status pump.
  void StatusSetProgress(const RunProgress& progress) override { pump_.SetProgress(progress); }
  [[nodiscard]] bool Yield() override { return pump_.Yield(); }
  [[nodiscard]] bool Pulse() override { return pump_.Pulse(); }
  int CloseStatus() const override { return pump_.CloseStatus(); }
  void StatusClose(const RunSummary& summary) override;

 private:
  // For the status pump: one pass of the thread's message loop, and the status window.
  void DrawProgress(const RunProgress& progress) override;
  bool PumpOnce() override;
  bool StatusWindowCloseRequested() override;
  void DropStatusWindow() override;

  std::wstring DestinationLoadFolder();
  HWND Owner() const;

  FileServices& files_;
  ProcessServices& process_;
  std::unique_ptr<win32::FolderDialog> destination_dialog_;
  std::unique_ptr<win32::StatusWindow> status_;
  StatusPump pump_{*this, process_};
  NoticeList notices_;
};

}  // namespace tumbo
