/*
 * Builds the status window from kStatusWindowLayout's twips rectangles, converted for the given
 * screen. It holds a plain state label, bordered ElidedLabels for the file and the type, and a
 * progress bar ranging over kProgressSteps. The constructor centres the window. ShowProgress sets
 * the bar from ProgressPosition. closeEvent only records a close and refuses it, so the window
 * lives until the window services unload it.
 */
#include "windows/qt/status_window.h"

#include <QCloseEvent>
#include <QFontDatabase>

#include "windows/qt/tumbo_icon.h"
#include "windows/window_layout.h"

namespace tumbo {

namespace {

// Returns the label in its own type, so the ElidedLabel members are initialised without a cast.
template <typename Label>
Label* MakeLabel(Label* label, QWidget* window, const char* name, QRect place, bool bordered,
                 const QString& text) {
  label->setParent(window);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(place);
  label->setAlignment(Qt::AlignCenter);
  if (bordered) {
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
  }
  label->setText(text);
  return label;
}

}  // namespace

QFont StatusFont() {
  const QString wanted = QStringLiteral("MS Sans Serif");
  QFont font = QFontDatabase::families().contains(wanted, Qt::CaseInsensitive)
                   ? QFont(wanted)
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // Taken when the system font was used; the hint asks font matching for a sans serif.
  if (!font.family().contains(wanted, Qt::CaseInsensitive)) font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(8.25);
  font.setWeight(QFont::Bold);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

StatusWindow::StatusWindow(const ScreenMetrics& screen)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      state_label(MakeLabel(new QLabel, this, "lblStatus",
                            TwipsToPixels(kStatusWindowLayout.state, screen), false, "Reading")),
      file_label(MakeLabel(new ElidedLabel, this, "lblFileNameStatus",
                           TwipsToPixels(kStatusWindowLayout.file, screen), true, QString())),
      type_label(MakeLabel(new ElidedLabel, this, "lblFileTypeStatus",
                           TwipsToPixels(kStatusWindowLayout.type, screen), true, QString())),
      progress_bar(new QProgressBar(this)) {
  setObjectName(QStringLiteral("frmStatus"));
  setWindowTitle(QLatin1String(kStatusWindowLayout.caption));
  setWindowIcon(TumboIcon());
  // The client size from the layout, fixed so the window cannot be resized.
  setFixedSize(
      TwipsToPixels(kStatusWindowLayout.client_width, kStatusWindowLayout.client_height, screen));

  // Flat, in the system's colours for window backgrounds and window text.
  QPalette colours = palette();
  // Uses the background colour of text fields for the window, and the text colour for its labels.
  colours.setColor(QPalette::Window, colours.color(QPalette::Base));
  colours.setColor(QPalette::WindowText, colours.color(QPalette::Text));
  setPalette(colours);
  setAutoFillBackground(true);
  setFont(StatusFont());

  // Below the state line, as wide as the boxes above.
  progress_bar->setObjectName(QStringLiteral("progress"));
  progress_bar->setGeometry(TwipsToPixels(kStatusWindowLayout.progress, screen));
  progress_bar->setRange(0, kProgressSteps);
  progress_bar->setValue(0);
  progress_bar->setTextVisible(false);

  // Centred once from the screen passed in; the window keeps no copy of it.
  CentreWindow(*this, screen);
}

void StatusWindow::ShowProgress(const RunProgress& run) {
  progress_bar->setValue(ProgressPosition(run));
}

void StatusWindow::closeEvent(QCloseEvent* event) {
  // Nothing resets the flag, so once a close is asked for it stays true.
  close_requested_ = true;
  event->ignore();
}

}  // namespace tumbo
