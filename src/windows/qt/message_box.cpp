/*
 * Turns program text into the box's text and sets up a QMessageBox with one OK button. That button
 * is both the default and the escape button, so both Enter and Escape confirm the box.
 * ShowMessageBox runs such a box modally on the stack.
 */
#include "windows/qt/message_box.h"

#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

namespace tumbo {

namespace {

// Inserted after each '/' or '\' and after every 40th character of a run without whitespace.
// Example: 90 letters get one after the 40th and one after the 80th.
constexpr QChar kBreakChance(0x200B);  // zero-width space
constexpr int kLongRun = 40;

}  // namespace

QString MessageBoxText(const std::string& text) {
  QString lines = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
  // Makes CR LF a single line break.
  lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QString shown;
  shown.reserve(lines.size());
  int run = 0;  // characters since the last chance to break the line
  for (const QChar c : lines) {
    shown += c;
    if (c.isSpace()) {
      run = 0;
    } else if (c == QLatin1Char('/') || c == QLatin1Char('\\') || ++run >= kLongRun) {
      shown += kBreakChance;
      run = 0;
    }
  }
  return shown;
}

void SetUpMessageBox(QMessageBox& box, const std::string& text, MessageKind kind) {
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setWindowTitle(QStringLiteral("Tumbo"));
  box.setIcon(kind == MessageKind::kErrorReport ? QMessageBox::Critical : QMessageBox::NoIcon);
  box.setTextFormat(Qt::PlainText);
  box.setText(MessageBoxText(text));
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setIcon(QIcon());  // some styles put a picture on it
  box.setEscapeButton(QMessageBox::Ok);
}

void ShowMessageBox(const std::string& text, QWidget* parent, MessageKind kind) {
  QMessageBox box(parent);
  SetUpMessageBox(box, text, kind);
  box.exec();
}

}  // namespace tumbo
