// Display servers for the tests of the display probe: a real X server (Xvfb, on a display number
// it picks itself, optionally with an authorization file), stand-ins listening on the abstract
// socket of a free X display number, which is where the X library looks first, and a listening
// UNIX socket at a path, as a Wayland compositor has.
#pragma once

#include <X11/Xauth.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tumbo::testing {

// Writes an authorization file holding one MIT-MAGIC-COOKIE-1 for every display (the wildcard
// family), as a display manager would. False when it cannot be written.
inline bool WriteCookieFile(const std::string& path, const std::string& cookie) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  static char kName[] = "MIT-MAGIC-COOKIE-1";
  std::string data = cookie;
  Xauth entry{};
  entry.family = FamilyWild;
  entry.address = const_cast<char*>("");
  entry.number = const_cast<char*>("");
  entry.name = kName;
  entry.name_length = sizeof kName - 1;
  entry.data = data.data();
  entry.data_length = static_cast<unsigned short>(data.size());
  const bool written = XauWriteAuth(file, &entry) == 1;
  return std::fclose(file) == 0 && written;
}

// An Xvfb server, stopped when the object goes. display() is empty when it could not be started
// (Xvfb is not installed, or it failed). A server that resets does so, as X servers do, whenever
// its last client leaves, and drops the connections that arrive meanwhile; one that does not
// reset answers every connection alike.
class XvfbServer {
 public:
  enum class Reset { kNever, kWhenLastClientLeaves };

  explicit XvfbServer(const std::string& auth_file = {}, Reset reset = Reset::kNever) {
    int number_pipe[2];
    if (::pipe(number_pipe) != 0) return;
    const std::string fd = std::to_string(number_pipe[1]);
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp"};
    if (!auth_file.empty()) arguments.insert(arguments.end(), {"-auth", auth_file});
    if (reset == Reset::kNever) arguments.push_back("-noreset");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server goes with the test, even when the test dies.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::close(number_pipe[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::execvp("Xvfb", argv.data());
      ::_exit(127);
    }
    ::close(number_pipe[1]);
    if (pid_ < 0) {
      ::close(number_pipe[0]);
      return;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd waiting{number_pipe[0], POLLIN, 0};
    while (::poll(&waiting, 1, 10000) == 1) {
      char c = 0;
      if (::read(number_pipe[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(number_pipe[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XvfbServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Whether a connection as the windows make it (libxcb, with the XAUTHORITY of this process)
// succeeds.
inline bool XConnects(const std::string& display) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
  const bool connected = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return connected;
}

// A socket in the X library's abstract namespace for a display number that nobody uses:
// kSilent listens and never answers, kHangsUp accepts and closes every connection, kDead is bound
// but does not listen (a server that is gone).
class FakeXServer {
 public:
  enum class Behaviour { kSilent, kHangsUp, kDead };

  explicit FakeXServer(Behaviour behaviour) {
    for (int number = 900; number < 1000 && fd_ < 0; ++number) {
      if (::access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) continue;
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        continue;
      }
      fd_ = fd;
      display_ = ":" + std::to_string(number);
    }
    if (fd_ < 0 || behaviour == Behaviour::kDead) return;
    if (::listen(fd_, 8) != 0) return;
    if (behaviour == Behaviour::kHangsUp) {
      hanging_up_ = std::thread([this] {
        while (!stopping_) {
          pollfd waiting{fd_, POLLIN, 0};
          if (::poll(&waiting, 1, 50) != 1) continue;
          const int client = ::accept(fd_, nullptr, nullptr);
          if (client >= 0) ::close(client);
        }
      });
    }
  }
  ~FakeXServer() {
    stopping_ = true;
    if (hanging_up_.joinable()) hanging_up_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  FakeXServer(const FakeXServer&) = delete;
  FakeXServer& operator=(const FakeXServer&) = delete;

  // Empty when no free display number could be bound.
  const std::string& display() const { return display_; }

 private:
  int fd_ = -1;
  std::string display_;
  std::atomic<bool> stopping_{false};
  std::thread hanging_up_;
};

// A UNIX socket listening at path while the object lives.
class UnixListener {
 public:
  explicit UnixListener(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 4) == 0;
  }
  ~UnixListener() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;

  bool listening() const { return listening_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool listening_ = false;
};

}  // namespace tumbo::testing
