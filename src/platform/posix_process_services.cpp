#include "platform/posix_process_services.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "common/paths.h"
#include "platform/error.h"
#include "platform/exit_status.h"

extern char** environ;

namespace tumbo {

namespace {

// The last close signal that arrived, 0 for none. The handler does nothing else: a store to a
// volatile sig_atomic_t is all that is safe inside it.
volatile std::sig_atomic_t close_signal = 0;

extern "C" void NoteCloseSignal(int signal_number) { close_signal = signal_number; }

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// What `xdg-user-dir DOCUMENTS` prints, without its line end; nothing when the command is missing
// or fails. Started without a shell, with fixed arguments.
std::optional<std::string> AskXdgUserDir() {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) < 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char program[] = "xdg-user-dir";
  char which[] = "DOCUMENTS";
  char* argv[] = {program, which, nullptr};
  pid_t child;
  const int spawned = ::posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }
  std::string answer;
  char chunk[4096];
  while (true) {
    const ssize_t got = ::read(pipe_fds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer;
}

}  // namespace

PosixProcessServices::PosixProcessServices(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);
}

std::string PosixProcessServices::CommandLine() {
  std::string line;
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    if (i > 0) line += ' ';
    line += arguments_[i];
  }
  return line;
}

std::string PosixProcessServices::ExecutablePath() {
  const char* link = "/proc/self/exe";
  std::string path(256, '\0');
  while (true) {
    const ssize_t n = ::readlink(link, path.data(), path.size());
    if (n < 0) UnknownProgramPath(Error("read %s", link, SystemReason(errno)));
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);  // the answer may have been cut: ask again with more room
  }
}

std::string PosixProcessServices::HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return WithoutClosingSeparator(home);
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return WithoutClosingSeparator(entry->pw_dir);
  }
  return "/";
}

std::string PosixProcessServices::DocumentsFolder() {
  if (!documents_) {
    const std::string home = HomeFolder();
    const std::optional<std::string> answer = AskXdgUserDir();
    // xdg-user-dir answers with the home folder itself when no documents folder is configured.
    if (answer && answer->starts_with('/') && WithoutClosingSeparator(*answer) != home) {
      documents_ = WithoutClosingSeparator(*answer);
    } else {
      documents_ = Join(home, "Documents");
    }
  }
  return *documents_;
}

std::string PosixProcessServices::UserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative value is invalid by the base directory rules and is ignored.
  if (config && config[0] == '/') return WithoutClosingSeparator(config);
  return Join(HomeFolder(), ".config");
}

bool IsSystemProgramPath(const std::string& executable_path) {
  return executable_path.starts_with("/usr/") || executable_path.starts_with("/opt/");
}

bool PosixProcessServices::RunsFromSystemFolder() { return IsSystemProgramPath(ExecutablePath()); }

bool PosixProcessServices::InputIsTerminal() { return ::isatty(0) == 1; }

bool PosixProcessServices::ErrorIsTerminal() { return ::isatty(2) == 1; }

void PosixProcessServices::WatchCloseSignals() {
  struct sigaction action {};
  action.sa_handler = NoteCloseSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking wait (a terminal prompt) returns with EINTR, so that a close request
  // is seen at once instead of after the next line of input. The file services retry on EINTR.
  action.sa_flags = 0;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

int PosixProcessServices::TakeCloseRequest() {
  const int signal_number = close_signal;
  if (signal_number == 0) return 0;
  close_signal = 0;
  return signal_number == SIGINT ? kExitInterrupted : kExitTerminated;
}

}  // namespace tumbo
