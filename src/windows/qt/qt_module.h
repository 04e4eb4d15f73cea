// The entry point of the Qt windows built as a loadable module (tumbo-qt.so). The executable does
// not link Qt: it loads the module only when a display is available, so that a run in the
// terminal does not pay for mapping and relocating Qt. This header is read by both sides and must
// not include Qt.
#pragma once

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "ui_port/window_services.h"

// The module's file name.
#define TUMBO_QT_MODULE_FILE "tumbo-qt.so"

extern "C" {

// Starts the Qt windows on a Qt platform ("xcb", "offscreen"...), using files and process for
// everything they do to the system. Returns null, with *why set to a text of the module's own
// (valid while the module is loaded), when they cannot start, e.g. for want of Qt's plugin for the
// platform. No exception leaves it. The caller owns the result and deletes it through
// WindowServices' virtual destructor, which runs the module's own; the module must stay loaded
// until then.
using TumboMakeQtWindowServicesFunction = tumbo::WindowServices*(int* argc, char** argv,
                                                                 tumbo::FileServices* files,
                                                                 tumbo::ProcessServices* process,
                                                                 const char* platform,
                                                                 const char** why) noexcept;
}

#define TUMBO_QT_MODULE_ENTRY "TumboMakeQtWindowServices"
