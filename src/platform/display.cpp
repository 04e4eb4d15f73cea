#include "platform/display.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/error.h"

namespace tumbo {

namespace {

// A connected socket, closed on every way out; not open when the connection failed.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Connects to a UNIX socket; abstract names begin with a character 0.
Socket ConnectUnix(const std::string& name) {
  sockaddr_un address{};
  if (name.empty() || name.size() >= sizeof address.sun_path) return {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.open()) return {};
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() +
                                             (name[0] == '\0' ? 0 : 1));
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return {};
  return socket;
}

// Connects to host:port over TCP, giving up after timeout_ms.
Socket ConnectTcp(const std::string& host, int port, int timeout_ms) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
  Socket connected;
  for (addrinfo* entry = found; entry != nullptr && !connected.open(); entry = entry->ai_next) {
    Socket socket(::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.open()) continue;
    if (::connect(socket.fd(), entry->ai_addr, entry->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) continue;
      pollfd waiting{socket.fd(), POLLOUT, 0};
      if (::poll(&waiting, 1, timeout_ms) != 1) continue;
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        continue;
      }
    }
    connected = std::move(socket);
  }
  ::freeaddrinfo(found);
  return connected;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// Connects to the socket of an X display: the first, cheap half of the probe. The connection is
// kept open while the second half connects for real: the server counts it as a client, and
// closing it first would leave the server without clients, which makes it reset and drop the
// next connection.
Socket ConnectXSocket(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return {};
  const std::string host = display.substr(0, colon);
  std::size_t digits = colon + 1;
  while (digits < display.size() && display[digits] >= '0' && display[digits] <= '9') ++digits;
  const std::string number = display.substr(colon + 1, digits - colon - 1);
  if (number.empty() || number.size() > 4) return {};
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + number;
    Socket abstract = ConnectUnix(std::string(1, '\0') + path);
    return abstract.open() ? std::move(abstract) : ConnectUnix(path);
  }
  if (host[0] == '/') return ConnectUnix(display.substr(0, colon));
  return ConnectTcp(host, 6000 + std::stoi(number), 1000);
}

// What the probing child reports besides xcb's own error codes (1 to 7).
constexpr char kChildAccepted = 0;
constexpr char kChildCannotStart = 100;

void WriteByte(int fd, char byte) {
  while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

// Runs in the child: connects as the windows would and writes xcb's result as one byte on
// result_pipe; what xcb writes on standard error goes into error_pipe. An accepted connection is
// kept open until release_pipe ends (the parent closed it, or ended). Only _exit ends the child,
// so nothing of the parent (buffered output, exit handlers) runs twice.
[[noreturn]] void ConnectInChild(const std::string& display, int error_pipe, int result_pipe,
                                 int release_pipe) {
  if (::dup2(error_pipe, STDERR_FILENO) < 0) {
    WriteByte(result_pipe, kChildCannotStart);
    ::_exit(0);
  }
  ::signal(SIGPIPE, SIG_IGN);  // a server that hangs up shows as an error, not as a signal
  int screen = 0;  // asked for, so that a screen the server lacks is an error, as for the windows
  xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
  const int error = xcb_connection_has_error(connection);
  WriteByte(result_pipe, error == 0 ? kChildAccepted : static_cast<char>(error));
  if (error == 0) {
    char ignored;
    while (::read(release_pipe, &ignored, 1) < 0 && errno == EINTR) {
    }
  }
  xcb_disconnect(connection);
  ::_exit(0);
}

// Closes a pipe's descriptors on every way out.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    CloseReading();
    CloseWriting();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int reading() const { return fds_[0]; }
  int writing() const { return fds_[1]; }
  void CloseReading() { Close(fds_[0]); }
  void CloseWriting() { Close(fds_[1]); }
  // Hands the writing end over to the caller.
  int Release() { return std::exchange(fds_[1], -1); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

std::string DurationText(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

// The server's words as one line: line breaks become spaces, the ends are trimmed.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

XDisplayProbe Refused(std::string why) {
  return XDisplayProbe{XDisplayProbe::Answer::kRefused, std::move(why), nullptr};
}

// Waits until fd can be read or the deadline passes; false when it passed.
bool WaitForReading(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// What a pipe holds until its writer ends, read for a second at most.
std::string ReadToEnd(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (text.size() < 4096 && WaitForReading(fd, deadline)) {
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

void Reap(pid_t child) {
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The second half of the probe: a real connection, made in a child process.
XDisplayProbe ConnectToX(const std::string& display, std::chrono::milliseconds limit) {
  Pipe errors, result, release;
  if (!errors.ok() || !result.ok() || !release.ok()) {
    return Refused("could not be probed: " + SystemReason(errno));
  }
  const pid_t child = ::fork();
  if (child < 0) return Refused("could not be probed: " + SystemReason(errno));
  if (child == 0) {
    // The child keeps only its own ends: the release pipe ends when the parent's end closes.
    errors.CloseReading();
    result.CloseReading();
    release.CloseWriting();
    ConnectInChild(display, errors.writing(), result.writing(), release.reading());
  }
  errors.CloseWriting();
  result.CloseWriting();
  release.CloseReading();

  char code = kChildCannotStart;
  if (!WaitForReading(result.reading(), std::chrono::steady_clock::now() + limit)) {
    ::kill(child, SIGKILL);
    Reap(child);
    return Refused("did not answer within " + DurationText(limit));
  }
  if (::read(result.reading(), &code, 1) != 1) code = kChildCannotStart;
  if (code == kChildAccepted) {
    return XDisplayProbe{XDisplayProbe::Answer::kAccepted, std::string(),
                         std::make_shared<XConnectionHold>(child, release.Release())};
  }
  // The child ends now; what it wrote came before its result.
  const std::string written = ReadToEnd(errors.reading());
  Reap(child);
  // A refusal comes with the server's reason, which xcb writes on standard error.
  if (const std::string reason = OneLine(written); !reason.empty()) {
    return Refused("refused the connection: " + reason);
  }
  switch (code) {
    case XCB_CONN_ERROR:
      return Refused("closed the connection");
    case XCB_CONN_CLOSED_PARSE_ERR:
      return Refused("cannot be reached: the display name is not valid");
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return Refused("has no such screen");
    case kChildCannotStart:
      return Refused("could not be probed");
    default:
      return Refused("refused the connection");
  }
}

}  // namespace

XConnectionHold::XConnectionHold(int child, int release_pipe)
    : child_(child), release_pipe_(release_pipe) {}

XConnectionHold::~XConnectionHold() {
  ::close(release_pipe_);
  Reap(child_);
}

XDisplayProbe ProbeXDisplay(const std::string& display, std::chrono::milliseconds handshake_limit) {
  const Socket answering = ConnectXSocket(display);
  if (!answering.open()) return {};
  return ConnectToX(display, handshake_limit);
}

bool WaylandDisplayReachable(const std::string& wayland_display,
                             const std::string& runtime_folder) {
  if (wayland_display.empty()) return false;
  if (wayland_display[0] == '/') return ConnectUnix(wayland_display).open();
  if (runtime_folder.empty()) return false;
  return ConnectUnix(runtime_folder + "/" + wayland_display).open();
}

DisplayChoice ChooseDisplayPlatform(const EnvironmentReader& environment,
                                    const XDisplayProber& probe_x) {
  DisplayChoice choice;
  const std::string display = environment("DISPLAY");
  // The X server is asked at most once, however often the platform list names it.
  std::optional<XDisplayProbe> x_probe;
  const auto x_usable = [&] {
    if (!x_probe) {
      x_probe = probe_x(display);
      if (x_probe->answer == XDisplayProbe::Answer::kRefused) {
        choice.refusal = "the X server on " + display + " " + x_probe->why;
      }
    }
    return x_probe->answer == XDisplayProbe::Answer::kAccepted;
  };
  const auto wayland_usable = [&] {
    return WaylandDisplayReachable(environment("WAYLAND_DISPLAY"), environment("XDG_RUNTIME_DIR"));
  };
  // connection: the probe's, where the X server was chosen on its answer.
  const auto chosen = [&](std::string platform,
                          std::shared_ptr<XConnectionHold> connection = nullptr) {
    choice.platform = std::move(platform);
    choice.refusal.clear();
    choice.x_connection = std::move(connection);
    return choice;
  };

  const std::string given = environment("QT_QPA_PLATFORM");
  if (!given.empty()) {
    std::size_t start = 0;
    while (start <= given.size()) {
      std::size_t end = given.find(';', start);
      if (end == std::string::npos) end = given.size();
      const std::string entry = given.substr(start, end - start);
      const std::string name = entry.substr(0, entry.find(':'));
      if (name == "xcb") {
        if (x_usable()) return chosen(entry, x_probe->connection);
      } else if (StartsWith(name, "wayland")) {
        if (wayland_usable()) return chosen(entry);
      } else if (!name.empty()) {
        return chosen(entry);
      }
      start = end + 1;
    }
    return choice;
  }
  if (x_usable()) return chosen("xcb", x_probe->connection);
  if (wayland_usable()) return chosen("wayland");
  return choice;
}

DisplayChoice ChooseDisplayPlatform() {
  return ChooseDisplayPlatform([](const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return std::string(value == nullptr ? "" : value);
  });
}

}  // namespace tumbo
