/*
 * Keeps the full text and re-elides it whenever it is set or the label is resized.
 */
#include "windows/qt/elided_label.h"

#include <QFontMetrics>

namespace tumbo {

void ElidedLabel::SetFullText(const QString& text) {
  full_text_ = text;
  Fit();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void ElidedLabel::Fit() {
  // Half an average character is held back at each edge, besides the margin. A negative room is
  // clamped to 0.
  const int room = contentsRect().width() - 2 * (margin() + fontMetrics().averageCharWidth() / 2);
  const QString shown = fontMetrics().elidedText(full_text_, Qt::ElideMiddle, qMax(room, 0));
  setText(shown);
  setToolTip(shown == full_text_ ? QString() : full_text_);
}

}  // namespace tumbo
