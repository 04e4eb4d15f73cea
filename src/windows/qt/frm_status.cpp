/*
 * Builds the status window out of three centred labels and a progress bar, each placed by
 * converting twips to pixels for the given screen. Two of the labels are bordered ElidedLabels,
 * which shorten a long text in the middle. The constructor lays out the window, then calls
 * Form_Load to centre it. ShowProgress scales byte counts onto the bar's 1000 steps. closeEvent
 * passes through Form_QueryUnload, which only sets close_requested_ and refuses the close, so the
 * window stays until its owner deletes it.
 */
#include "windows/qt/frm_status.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>

#include "windows/qt/tumbo_icon.h"

namespace tumbo {

namespace {

// The progress bar's range; byte counts are scaled into it.
constexpr int kProgressSteps = 1000;

// Returns the pointer it was given, so each member initialiser can create and set up a label in
// one expression. That is also why the ElidedLabel members can cast the QLabel* result back.
QLabel* MakeLabel(QLabel* label, QWidget* window, const char* name, QRect place, bool bordered,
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

void ElidedLabel::SetFullText(const QString& text) {
  full_text_ = text;
  Fit();
}

// The room for the text depends on the width, so every resize re-elides the full text.
void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void ElidedLabel::Fit() {
  // Leaves the margin plus half an average character on each side. Example: a contents width of
  // 289 with margin 0 and an average width of 6 gives 289 - 2*3 = 283.
  const int room = contentsRect().width() - 2 * (margin() + fontMetrics().averageCharWidth() / 2);
  // qMax keeps the width at 0 rather than negative when the label is narrower than its padding.
  const QString shown = fontMetrics().elidedText(full_text_, Qt::ElideMiddle, qMax(room, 0));
  setText(shown);
  // The tool tip is set only when the text was shortened, and is cleared otherwise.
  setToolTip(shown == full_text_ ? QString() : full_text_);
}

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

frmStatus::frmStatus(const ScreenMetrics& screen)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      lblStatus(MakeLabel(new QLabel, this, "lblStatus",
                          TwipsToPixels(1080, 1320, 3015, 255, screen), false, "Reading")),
      lblFileNameStatus(static_cast<ElidedLabel*>(
          MakeLabel(new ElidedLabel, this, "lblFileNameStatus",
                    TwipsToPixels(480, 120, 4335, 375, screen), true, QString()))),
      lblFileTypeStatus(static_cast<ElidedLabel*>(
          MakeLabel(new ElidedLabel, this, "lblFileTypeStatus",
                    TwipsToPixels(480, 720, 4335, 375, screen), true, QString()))),
      progress(new QProgressBar(this)),
      screen_(screen) {
  setObjectName(QStringLiteral("frmStatus"));
  setWindowTitle(QStringLiteral("Tumbo Read / Recover Status"));
  setWindowIcon(TumboIcon());
  setFixedSize(TwipsToPixels(5130, 1845, screen));

  // Flat, in the system's colours for window backgrounds and window text.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Base));
  colours.setColor(QPalette::WindowText, colours.color(QPalette::Text));
  setPalette(colours);
  setAutoFillBackground(true);
  setFont(StatusFont());

  // Below the state line, as wide as the boxes above.
  progress->setObjectName(QStringLiteral("progress"));
  progress->setGeometry(TwipsToPixels(480, 1650, 4335, 90, screen));
  // ShowProgress maps the run into 0 to 1000.
  progress->setRange(0, kProgressSteps);
  progress->setValue(0);
  progress->setTextVisible(false);

  Form_Load();
}

// Uses the screen_ kept from construction, so it can be called again to re-centre.
void frmStatus::Form_Load() { CentreWindow(*this, screen_); }

void frmStatus::ShowProgress(const RunProgress& run) {
  // With a total of 0 the bar stays at 0, which also avoids a division by zero.
  int value = 0;
  if (run.run_bytes_total > 0) {
    // Capping done at total keeps the value at most 1000.
    const std::uint64_t done = qMin(run.run_bytes_done, run.run_bytes_total);
    // long double keeps done * 1000 from overflowing a 64-bit count. Example: 262144000 of
    // 1048576000 bytes gives 250.
    value = static_cast<int>(static_cast<long double>(done) * kProgressSteps /
                             static_cast<long double>(run.run_bytes_total));
  }
  progress->setValue(value);
}

void frmStatus::closeEvent(QCloseEvent* event) { Form_QueryUnload(event); }

void frmStatus::Form_QueryUnload(QCloseEvent* event) {
  // Only noted; the window services close the files and end the run outside the event handler.
  close_requested_ = true;
  // Refusing the event keeps the window open; the owner reads the flag through CloseRequested.
  event->ignore();
}

}  // namespace tumbo
