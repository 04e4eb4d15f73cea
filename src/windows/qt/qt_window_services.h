// The window services as Qt windows: message boxes, the source and destination folder dialogs
// (frmSelect, frmSaveAs) and the status window (frmStatus).
//
// A close request of the status window (its close button, the session ending) or by signal is
// reported by Yield() and Pulse() once the event pump has returned (windows/status_pump.h): they
// unload the status window and return false from then on, with CloseStatus() 130 (kExitInterrupted)
// for the window's close as for Ctrl-C, since the run did not finish; a signal keeps its own
// status. The close signals are watched from StatusOpen() on, as in the other forms. Nothing is
// thrown through a Qt event handler.
//
// Notices go to standard error and are kept for one message box at the run's end (EndRun()),
// which a further close signal closes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "ui_port/window_services.h"
#include "windows/notice_list.h"
#include "windows/qt/drive_catalog.h"
#include "windows/qt/window_geometry.h"
#include "windows/status_pump.h"

class QApplication;

namespace tumbo {

class FolderDialog;
class StatusWindow;

// Seams for tests; the defaults read the running system.
struct QtWindowOptions {
  // The screen the windows centre on; read at every window load.
  std::function<ScreenMetrics()> screen = PrimaryScreenMetrics;
  // The drives the folder dialogs offer; read when a dialog loads.
  std::function<DriveCatalog(const QString& home_folder)> drives = DriveCatalog::Mounted;
};

// Whether Qt's plugin for a platform ("xcb", "wayland", "offscreen:option"...) is installed, so
// that starting on it cannot fail for want of the plugin (Qt would abort the program).
bool QtPlatformPluginInstalled(const std::string& platform);

class QtWindowServices : public WindowServices, private StatusPump::Form {
 public:
  // Uses the running QApplication, or starts one on the given Qt platform ("xcb", "offscreen"...;
  // empty text for Qt's own choice). Qt is given only the program's name and the platform, never
  // the run's arguments, which must reach the program unchanged.
  QtWindowServices(int& argc, char** argv, FileServices& files, ProcessServices& process,
                   const std::string& platform = {}, QtWindowOptions options = {});
  ~QtWindowServices() override;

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

  // The windows as they are now (null when not loaded), for tests and screenshots.
  StatusWindow* status_window() const { return status_.get(); }
  FolderDialog* destination_dialog() const { return destination_dialog_.get(); }

 private:
  // The folder at which the destination dialog loads: the documents folder when it holds a
  // normal file, else home.
  QString DestinationLoadFolder();

  // For the status pump: one pass of Qt's event loop, and the status window.
  void DrawProgress(const RunProgress& progress) override;
  bool PumpOnce() override;
  bool StatusWindowCloseRequested() override;
  void DropStatusWindow() override;

  FileServices& files_;
  ProcessServices& process_;
  QtWindowOptions options_;
  int qt_argc_ = 0;
  std::vector<std::string> qt_arguments_;
  std::vector<char*> qt_argv_;
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<FolderDialog> destination_dialog_;
  std::unique_ptr<StatusWindow> status_;
  StatusPump pump_{*this, process_};
  NoticeList notices_;
};

}  // namespace tumbo
