// The window services as Qt windows: message boxes, the choosers frmSelect and frmSaveAs, and the
// status window frmStatus.
//
// A close request of the status window (its close button, the session ending) and a close
// request by signal are carried out in Yield() and Pulse(), after the event pump has returned:
// every open file is closed and the run ends through EndRun, 130 (kExitInterrupted) for the
// window's close as for Ctrl-C, since the run did not finish; a signal keeps its own status.
#pragma once

#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "platform/window_services.h"
#include "windows/qt/drive_catalog.h"
#include "windows/qt/window_geometry.h"

class QApplication;

namespace tumbo {

class frmSaveAs;
class frmSelect;
class frmStatus;

// Seams for tests; the defaults read the running system.
struct QtWindowOptions {
  // The screen the windows centre on; read at every window load.
  std::function<ScreenMetrics()> screen = PrimaryScreenMetrics;
  // The drives the choosers offer; read when a chooser loads.
  std::function<DriveCatalog(const QString& home_folder)> drives = DriveCatalog::Mounted;
};

// Whether Qt's plugin for a platform ("xcb", "wayland", "offscreen:option"...) is installed, so
// that starting on it cannot fail for want of the plugin (Qt would abort the program).
bool QtPlatformPluginInstalled(const std::string& platform);

class QtWindowServices : public WindowServices {
 public:
  // Uses the running QApplication, or starts one on the given Qt platform ("xcb", "offscreen"...;
  // empty text for Qt's own choice). Qt is given only the program's name and the platform, never
  // the run's arguments, which must reach the program unchanged.
  QtWindowServices(int& argc, char** argv, FileServices& files, ProcessServices& process,
                   const std::string& platform = {}, QtWindowOptions options = {});
  ~QtWindowServices() override;

  void ShowMessage(const std::string& text) override;
  void ShowErrorReport(const std::string& report) override;
  std::string ChooseSourceFolder() override;
  std::string ChooseDestFolder(const std::string& initial_folder) override;
  void StatusOpen() override;
  void StatusSetType(const std::string& text) override;
  void StatusSetFile(const std::string& text) override;
  void StatusSetState(const std::string& text) override;
  void StatusSetProgress(const RunProgress& progress) override;
  void Yield() override;
  void Pulse() override;
  [[noreturn]] void StatusClose(const RunSummary& summary) override;

  // The windows as they are now (null when not loaded), for tests and screenshots.
  frmStatus* status_window() const { return status_.get(); }
  frmSaveAs* save_as_window() const { return save_as_.get(); }

 private:
  struct ChooserContext MakeChooserContext();
  void PumpEvents();
  // Ends the run when the status window or a signal asked for it.
  void CarryOutCloseRequest();
  [[noreturn]] void EndWithFilesClosed(int status);

  FileServices& files_;
  ProcessServices& process_;
  QtWindowOptions options_;
  int qt_argc_ = 0;
  std::vector<std::string> qt_arguments_;
  std::vector<char*> qt_argv_;
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<frmSaveAs> save_as_;
  std::unique_ptr<frmStatus> status_;
  std::optional<RunProgress> pending_progress_;
  QElapsedTimer since_pump_;
};

}  // namespace tumbo
