// Whether this process can show windows, and on which Qt platform. Qt aborts a program that
// starts on a display it cannot use (one that does not answer, or an X server that refuses the
// connection, as it does without the right authorization), so the display is probed here first,
// without Qt: the program then falls back to its terminal form instead of dying.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tumbo {

// Reads one environment variable; empty text when it is not set.
using EnvironmentReader = std::function<std::string(const std::string& name)>;

// Keeps the probe's accepted connection open, in the probing child process, until it is
// destroyed. An X server without clients resets when its last client leaves, and drops the
// connections that arrive meanwhile: were the probe's connection closed at once, the windows' own
// connection right after it could meet that reset (and Qt would abort). Hold it until the windows
// are connected.
class XConnectionHold {
 public:
  XConnectionHold(int child, int release_pipe);
  ~XConnectionHold();  // closes the connection and waits for the child to end
  XConnectionHold(const XConnectionHold&) = delete;
  XConnectionHold& operator=(const XConnectionHold&) = delete;

 private:
  int child_;
  int release_pipe_;
};

// What an X server made of a connection.
struct XDisplayProbe {
  enum class Answer {
    kNone,      // nobody answers there (no server, a dead one, a DISPLAY value that names none)
    kRefused,   // a server answers but does not let this program connect
    kAccepted,  // an authenticated connection was made
  };
  Answer answer = Answer::kNone;
  // For kRefused: what the server did, as one line that follows "the X server on <display> ":
  // "refused the connection: <the server's reason>", "did not answer within 5 seconds"...
  std::string why;
  std::shared_ptr<XConnectionHold> connection;  // for kAccepted
};

// How long the X server may take to accept or refuse a connection once its socket answered.
inline constexpr std::chrono::milliseconds kXHandshakeLimit{5000};

// Probes the X server of a DISPLAY value (":0", "unix:1.0", "localhost:10.0"). First its socket:
// local displays through their UNIX socket (the abstract one first, as the server listens on
// both), remote ones through TCP port 6000 + n, waiting at most a second. Where that answers, a
// real connection is made as the windows would make it (libxcb, with the authorization that
// XAUTHORITY or ~/.Xauthority holds). It is made in a child process, so that a server that never
// finishes the handshake costs at most handshake_limit, and what the X library writes on standard
// error (the server's reason for a refusal) becomes `why` instead; an accepted connection stays
// open there while `connection` is held.
XDisplayProbe ProbeXDisplay(const std::string& display,
                            std::chrono::milliseconds handshake_limit = kXHandshakeLimit);

// Whether the Wayland compositor socket named by a WAYLAND_DISPLAY value accepts a connection; a
// relative name lies in runtime_folder ($XDG_RUNTIME_DIR).
bool WaylandDisplayReachable(const std::string& wayland_display, const std::string& runtime_folder);

// The display the windows can use.
struct DisplayChoice {
  std::string platform;  // the Qt platform to start the windows on; empty when there is none
  std::string refusal;   // when there is none because an X server could not be used: why
  // On "xcb": the probe's connection, to be held until the windows are connected.
  std::shared_ptr<XConnectionHold> x_connection;
};

using XDisplayProber = std::function<XDisplayProbe(const std::string& display)>;

// The Qt platform to start the windows on:
// - QT_QPA_PLATFORM when given: its first entry (entries are separated by ';') that can work;
//   "xcb" entries only when the X server accepts a connection, "wayland..." entries only when the
//   compositor answers, any other platform ("offscreen", "vnc", ...) as given;
// - otherwise "xcb" when the X server named by DISPLAY accepts a connection;
// - otherwise "wayland" when the compositor named by WAYLAND_DISPLAY answers.
// Where there is none because the X server answered but could not be used, refusal says why: "the
// X server on <DISPLAY> " and the probe's why ("refused the connection: ...").
DisplayChoice ChooseDisplayPlatform(
    const EnvironmentReader& environment,
    const XDisplayProber& probe_x = [](const std::string& display) {
      return ProbeXDisplay(display);
    });

// The same for this process's environment.
DisplayChoice ChooseDisplayPlatform();

}  // namespace tumbo
