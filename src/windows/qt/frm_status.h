// The status window of a recovery run, "Tumbo Read / Recover Status": the CHK file being read and
// the file type being searched for in two bordered boxes, the state below them, and a thin bar of
// the whole run's progress. It has no buttons; the user can move it or close it.
//
// A close request, whoever makes it, is only recorded here (Form_QueryUnload): closing every file
// and ending the run is done by the window services after the event pump has returned, so that
// nothing is thrown through a Qt event handler.
#pragma once

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QWidget>

#include "platform/window_services.h"
#include "windows/qt/window_geometry.h"

namespace tumbo {

// A label that shows a text too long for it elided in the middle, with the whole text as its tool
// tip.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  void SetFullText(const QString& text);
  QString FullText() const { return full_text_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fit();

  QString full_text_;
};

class frmStatus : public QWidget {
  Q_OBJECT

 public:
  explicit frmStatus(const ScreenMetrics& screen);

  // The labels in the order in which the window creates them, then the run's progress bar.
  QLabel* const lblStatus;
  ElidedLabel* const lblFileNameStatus;
  ElidedLabel* const lblFileTypeStatus;
  QProgressBar* const progress;

  // Shows how far the run has come: run_bytes_done of run_bytes_total.
  void ShowProgress(const RunProgress& run);

  // Whether a close of the window was asked for since it was loaded.
  bool CloseRequested() const { return close_requested_; }

 public slots:
  void Form_Load();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Form_QueryUnload(QCloseEvent* event);

  const ScreenMetrics screen_;
  bool close_requested_ = false;
};

// "MS Sans Serif" where it is installed, else the system's sans serif; 8.25 pt, bold.
QFont StatusFont();

}  // namespace tumbo
