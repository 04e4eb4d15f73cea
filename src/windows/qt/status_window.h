// The status window of a recovery run, "Tumbo Read / Recover Status": the CHK file being read and
// the file type being searched for in two bordered boxes, the state below them, and a thin bar of
// the whole run's progress. It has no buttons; the user can move it or close it. The window and
// its controls keep the object names of their table (frmStatus, lblStatus, lblFileNameStatus,
// lblFileTypeStatus), by which tests and screenshots find them.
//
// A close request, whoever makes it, is only recorded here: the window services report it from
// Yield() or Pulse() once the event pump has returned, and the run ends by returning.
#pragma once

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QWidget>

#include "ui_port/window_services.h"
#include "windows/qt/elided_label.h"
#include "windows/qt/window_geometry.h"

namespace tumbo {

class StatusWindow : public QWidget {
  Q_OBJECT

 public:
  // Loads the window centred on the screen, showing "Reading" under two empty boxes.
  explicit StatusWindow(const ScreenMetrics& screen);

  // The labels in the order in which the window creates them, then the run's progress bar.
  QLabel* const state_label;
  ElidedLabel* const file_label;
  ElidedLabel* const type_label;
  QProgressBar* const progress_bar;

  void ShowState(const QString& text) { state_label->setText(text); }
  void ShowFile(const QString& path) { file_label->SetFullText(path); }
  void ShowType(const QString& type) { type_label->SetFullText(type); }

  // Shows how far the run has come: run_bytes_done of run_bytes_total.
  void ShowProgress(const RunProgress& run);

  // Whether a close of the window was asked for since it was loaded.
  bool CloseRequested() const { return close_requested_; }

 protected:
  // Any close (the close button, the session ending) is recorded and refused here; the window
  // goes away when the window services unload it.
  void closeEvent(QCloseEvent* event) override;

 private:
  bool close_requested_ = false;
};

// "MS Sans Serif" where it is installed, else the system's sans serif; 8.25 pt, bold.
QFont StatusFont();

}  // namespace tumbo
