// The exit status of a run that ends early.
#pragma once

#include "ui_port/window_services.h"

namespace tumbo {

// status, unless the window services noted a close request while they waited for the user (a
// chooser or a message answered because of it): then the close request's status.
inline int EndStatus(const WindowServices& windows, int status) {
  const int closed = windows.CloseStatus();
  return closed != 0 ? closed : status;
}

}  // namespace tumbo
