/*
 * Builds the program icon from an XPM image compiled into the module, making a new image on each
 * call.
 */
#include "windows/qt/tumbo_icon.h"

#include <QPixmap>

namespace tumbo {

namespace {
#include "windows/qt/tumbo_icon.xpm"
}  // namespace

QImage TumboIconImage() { return QImage(tumbo_xpm); }

QIcon TumboIcon() { return QIcon(QPixmap::fromImage(TumboIconImage())); }

}  // namespace tumbo
