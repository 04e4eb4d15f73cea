// A label that shows a text too long for it elided in the middle, with the whole text as its tool
// tip. The status window shows the CHK file's path in one.
#pragma once

#include <QLabel>
#include <QString>

namespace tumbo {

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

}  // namespace tumbo
