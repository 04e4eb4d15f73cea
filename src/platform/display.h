// Whether this process can show windows, and on which Qt platform. A Qt program that starts on a
// display it cannot reach is aborted by Qt itself, so the display is probed here first, without
// Qt: the program then falls back to its terminal form instead of dying.
#pragma once

#include <functional>
#include <string>

namespace tumbo {

// Reads one environment variable; empty text when it is not set.
using EnvironmentReader = std::function<std::string(const std::string& name)>;

// The Qt platform to start the windows on, or empty text when there is no usable display:
// - QT_QPA_PLATFORM when given: its first entry (entries are separated by ';') that can work;
//   "xcb" and "wayland..." entries only when their server answers, any other platform
//   ("offscreen", "vnc", ...) as given;
// - otherwise "xcb" when the X server named by DISPLAY accepts a connection;
// - otherwise "wayland" when the compositor named by WAYLAND_DISPLAY accepts one.
// x_socket_folder is where local X servers keep their sockets.
std::string UsableDisplayPlatform(const EnvironmentReader& environment,
                                  const std::string& x_socket_folder = "/tmp/.X11-unix");

// The same for this process's environment.
std::string UsableDisplayPlatform();
inline bool DisplayAvailable() { return !UsableDisplayPlatform().empty(); }

// Whether the X server of a DISPLAY value (":0", "unix:1.0", "localhost:10.0") accepts a
// connection: local displays through their UNIX socket (the abstract one first, as the server
// listens on both), remote ones through TCP port 6000 + n, waiting at most a second.
bool XDisplayReachable(const std::string& display,
                       const std::string& x_socket_folder = "/tmp/.X11-unix");

// Whether the Wayland compositor socket named by a WAYLAND_DISPLAY value accepts a connection; a
// relative name lies in runtime_folder ($XDG_RUNTIME_DIR).
bool WaylandDisplayReachable(const std::string& wayland_display, const std::string& runtime_folder);

}  // namespace tumbo
