/*
 * Converts twips to pixels with a screen's logical dpi and centres top-level windows on that
 * screen by their outer size. CentreWindow moves the window at once. When the window is still
 * hidden, it also attaches a CentreOnceFramed filter, owned by the window, which recentres it the
 * first time its frame size differs from the size seen when the filter was attached, then deletes
 * itself.
 */
#include "windows/qt/window_geometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tumbo {

namespace {

// Watches a window until it has been centred with its frame.
class CentreOnceFramed : public QObject {
 public:
  CentreOnceFramed(QWidget& window, const ScreenMetrics& screen)
      : QObject(&window), window_(window), screen_(screen), size_(window.frameGeometry().size()) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == &window_ && window_.isVisible() &&
        (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) {
      const QSize outer = window_.frameGeometry().size();
      // The new size is recorded before the move, so the Move event that move causes finds equal
      // sizes and does not recentre again.
      if (outer != size_) {
        size_ = outer;
        window_.move(CentredTopLeft(outer, screen_));
        // deleteLater waits until control is back in the event loop, so the filter is not
        // destroyed while its own eventFilter is running.
        deleteLater();
      }
    }
    // Returning false lets every event reach the window as usual.
    return false;
  }

 private:
  QWidget& window_;
  const ScreenMetrics screen_;
  QSize size_;
};

}  // namespace

ScreenMetrics PrimaryScreenMetrics() {
  ScreenMetrics metrics;
  // Without a primary screen, the default metrics stay.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    metrics.geometry = screen->geometry();
    metrics.dpi_x = screen->logicalDotsPerInchX();
    metrics.dpi_y = screen->logicalDotsPerInchY();
  }
  return metrics;
}

int TwipsToPixelsX(double twips, const ScreenMetrics& screen) {
  return TwipsToPixels(twips, screen.dpi_x);
}

int TwipsToPixelsY(double twips, const ScreenMetrics& screen) {
  return TwipsToPixels(twips, screen.dpi_y);
}

QRect TwipsToPixels(const TwipsRect& rect, const ScreenMetrics& screen) {
  return QRect(TwipsToPixelsX(rect.left, screen), TwipsToPixelsY(rect.top, screen),
               TwipsToPixelsX(rect.width, screen), TwipsToPixelsY(rect.height, screen));
}

QSize TwipsToPixels(int width, int height, const ScreenMetrics& screen) {
  return QSize(TwipsToPixelsX(width, screen), TwipsToPixelsY(height, screen));
}

QPoint CentredTopLeft(QSize outer_size, const ScreenMetrics& screen) {
  const PixelPoint offset =
      CentredOffset(screen.geometry.width(), screen.geometry.height(), outer_size.width(),
                    outer_size.height(), screen.dpi_x, screen.dpi_y);
  return QPoint(screen.geometry.left() + offset.x, screen.geometry.top() + offset.y);
}

void CentreWindow(QWidget& window, const ScreenMetrics& screen) {
  // For a top-level window, move() places the outer rectangle, frame included.
  window.move(CentredTopLeft(window.frameGeometry().size(), screen));
  if (!window.isVisible()) new CentreOnceFramed(window, screen);
}

}  // namespace tumbo
