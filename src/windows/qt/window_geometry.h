// Window geometry in twips (1440 twips = 1 inch), the unit in which the windows are laid out, and
// the centring that every window does as the last step of loading.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include "windows/window_layout.h"

class QWidget;

namespace tumbo {

// The screen that windows are centred on, in pixels, with its logical resolution.
struct ScreenMetrics {
  QRect geometry{0, 0, 1024, 768};
  double dpi_x = 96.0;
  double dpi_y = 96.0;
};

// The primary screen of the running application (a 1024 x 768 screen at 96 dpi when there is
// none).
ScreenMetrics PrimaryScreenMetrics();

// px = twips * logical dpi / 1440, rounded to the nearest pixel; each value on its own.
int TwipsToPixelsX(double twips, const ScreenMetrics& screen);
int TwipsToPixelsY(double twips, const ScreenMetrics& screen);
QRect TwipsToPixels(const TwipsRect& rect, const ScreenMetrics& screen);
QSize TwipsToPixels(int width, int height, const ScreenMetrics& screen);

// Where a window with this outer size (frame and title bar included) goes:
// top := screen height / 2 - window height / 2, then left := screen width / 2 - window width / 2,
// in twips, each half computed on its own in floating point, the result kept as a
// single-precision twip value and then turned back into pixels. Nothing is clamped: a window
// larger than the screen gets a negative top or left.
QPoint CentredTopLeft(QSize outer_size, const ScreenMetrics& screen);

// Moves a top-level window so that its outer rectangle sits where CentredTopLeft puts it. Where
// the frame's size is known only once the window is shown and framed (X11 window managers), the
// window is centred again, once, as soon as its outer size changes.
void CentreWindow(QWidget& window, const ScreenMetrics& screen);

}  // namespace tumbo
