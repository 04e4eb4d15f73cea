// The program's own icon, a 32 x 32 picture in 16 colours (tumbo_icon.xpm). The same picture is
// installed as the launcher's icon (desktop/tumbo.png).
#pragma once

#include <QIcon>
#include <QImage>

namespace tumbo {

QImage TumboIconImage();
QIcon TumboIcon();

}  // namespace tumbo
