#include "platform/display.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tumbo {

namespace {

// Closes a socket descriptor on every way out.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Connects to a UNIX socket; abstract names begin with a character 0.
bool UnixSocketAnswers(const std::string& name) {
  sockaddr_un address{};
  if (name.empty() || name.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  const Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return false;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() +
                                             (name[0] == '\0' ? 0 : 1));
  return ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

// Connects to host:port over TCP, giving up after timeout_ms.
bool TcpPortAnswers(const std::string& host, int port, int timeout_ms) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answered = false;
  for (addrinfo* entry = found; entry != nullptr && !answered; entry = entry->ai_next) {
    const Socket socket(
        ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) continue;
    if (::connect(socket.fd(), entry->ai_addr, entry->ai_addrlen) == 0) {
      answered = true;
      break;
    }
    if (errno != EINPROGRESS) continue;
    pollfd waiting{socket.fd(), POLLOUT, 0};
    if (::poll(&waiting, 1, timeout_ms) != 1) continue;
    int error = 0;
    socklen_t size = sizeof error;
    answered = ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ::freeaddrinfo(found);
  return answered;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

}  // namespace

bool XDisplayReachable(const std::string& display, const std::string& x_socket_folder) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  std::size_t digits = colon + 1;
  while (digits < display.size() && display[digits] >= '0' && display[digits] <= '9') ++digits;
  const std::string number = display.substr(colon + 1, digits - colon - 1);
  if (number.empty() || number.size() > 4) return false;
  if (host.empty() || host == "unix") {
    const std::string path = x_socket_folder + "/X" + number;
    return UnixSocketAnswers(std::string(1, '\0') + path) || UnixSocketAnswers(path);
  }
  if (host[0] == '/') return UnixSocketAnswers(display.substr(0, colon));
  return TcpPortAnswers(host, 6000 + std::stoi(number), 1000);
}

bool WaylandDisplayReachable(const std::string& wayland_display,
                             const std::string& runtime_folder) {
  if (wayland_display.empty()) return false;
  if (wayland_display[0] == '/') return UnixSocketAnswers(wayland_display);
  if (runtime_folder.empty()) return false;
  return UnixSocketAnswers(runtime_folder + "/" + wayland_display);
}

std::string UsableDisplayPlatform(const EnvironmentReader& environment,
                                  const std::string& x_socket_folder) {
  const auto x_usable = [&] { return XDisplayReachable(environment("DISPLAY"), x_socket_folder); };
  const auto wayland_usable = [&] {
    return WaylandDisplayReachable(environment("WAYLAND_DISPLAY"), environment("XDG_RUNTIME_DIR"));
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
        if (x_usable()) return entry;
      } else if (StartsWith(name, "wayland")) {
        if (wayland_usable()) return entry;
      } else if (!name.empty()) {
        return entry;
      }
      start = end + 1;
    }
    return {};
  }
  if (x_usable()) return "xcb";
  if (wayland_usable()) return "wayland";
  return {};
}

std::string UsableDisplayPlatform() {
  return UsableDisplayPlatform([](const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return std::string(value == nullptr ? "" : value);
  });
}

}  // namespace tumbo
