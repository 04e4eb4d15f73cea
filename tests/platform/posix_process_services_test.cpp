#include "platform/posix_process_services.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/exit_status.h"

namespace tumbo {
namespace {

namespace fs = std::filesystem;

// The strings and the pointer array are static, so the argv handed over still points at live
// memory after this returns. Each call rebuilds both in place, so only the most recent argv stays
// intact. The pointer array ends with a null entry, as a real argv does.
PosixProcessServices WithArguments(std::vector<std::string> arguments) {
  static std::vector<std::string> storage;
  storage = std::move(arguments);
  storage.insert(storage.begin(), "/usr/bin/tumbo");
  static std::vector<char*> argv;
  argv.clear();
  for (auto& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return PosixProcessServices(static_cast<int>(storage.size()), argv.data());
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  // A null value unsets the variable. old_ is set only when the variable existed, so that the
  // destructor can tell "was empty" from "was unset".
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Kept as a pointer, not a copy, so the caller's name must outlive this object.
  const char* name_;
  std::optional<std::string> old_;
};

// The cases show that argv[0] is left out and the rest are joined with single spaces, with no
// quoting and no trimming. An empty argument still counts, so two empty arguments give one space.
TEST(PosixProcessServicesTest, CommandLineJoinsTheArgumentsVerbatim) {
  const struct {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"/lost/FILE0000.CHK"}, "/lost/FILE0000.CHK"},
      {{"/my files/FOUND.000/FILE0000.CHK"}, "/my files/FOUND.000/FILE0000.CHK"},
      {{"/my", "files/x.chk"}, "/my files/x.chk"},
      {{" lead", "trail "}, " lead trail "},
      {{"\"quoted\"", "-dash", "\xE9\xFF"}, "\"quoted\" -dash \xE9\xFF"},
      {{""}, ""},
      {{"", ""}, " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(WithArguments(c.arguments).CommandLine(), c.expected);
  }
}

TEST(PosixProcessServicesTest, ExecutableIsTakenFromTheProcessNotFromArgv) {
  PosixProcessServices process = WithArguments({});
  const std::string path = process.ExecutablePath();
  EXPECT_EQ(path, fs::read_symlink("/proc/self/exe").string());
  // The folder keeps its trailing slash, for example "/x/bin/tumbo" gives "/x/bin/".
  EXPECT_EQ(ProgramFolder(process), path.substr(0, path.rfind('/') + 1));
  // The name of the test binary itself, which shows that the fake argv[0] "/usr/bin/tumbo" is
  // ignored.
  EXPECT_EQ(ExecutableName(process), "platform_test");
}

// An installed program (one under /usr/ or /opt/) keeps its settings out of its folder; any other
// is portable.
TEST(PosixProcessServicesTest, SystemFoldersAreUsrAndOpt) {
  const struct {
    const char* path;
    bool system;
  } cases[] = {
      {"/usr/bin/tumbo", true},          {"/usr/local/bin/tumbo", true},
      {"/usr/games/tumbo", true},        {"/opt/tumbo/bin/tumbo", true},
      {"/opt/tumbo/tumbo", true},        {"/home/ann/tumbo/build/tumbo", false},
      {"/media/ann/STICK/tumbo", false}, {"/usr2/bin/tumbo", false},
      {"/optical/tumbo", false},         {"/home/ann/usr/bin/tumbo", false},
      {"/USR/bin/tumbo", false},         {"/usr", false},
  };
  // The cases show a case-sensitive prefix match on "/usr/" or "/opt/" with the slash included, so
  // "/usr2", "/optical" and a bare "/usr" are not system paths.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsSystemProgramPath(c.path), c.system);
  }
}

TEST(PosixProcessServicesTest, UserFolders) {
  {
    ScopedEnv home("HOME", "/home/ann/");
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    PosixProcessServices process = WithArguments({});
    // A trailing slash on HOME is dropped, and the config folder defaults to HOME plus "/.config".
    EXPECT_EQ(process.HomeFolder(), "/home/ann");
    EXPECT_EQ(process.UserConfigFolder(), "/home/ann/.config");
  }
  {
    ScopedEnv home("HOME", "/home/ann");
    ScopedEnv config("XDG_CONFIG_HOME", "/etc/ann-config/");
    EXPECT_EQ(WithArguments({}).UserConfigFolder(), "/etc/ann-config");
  }
  {
    ScopedEnv home("HOME", "/home/ann");
    ScopedEnv config("XDG_CONFIG_HOME", "relative/config");  // invalid: ignored
    EXPECT_EQ(WithArguments({}).UserConfigFolder(), "/home/ann/.config");
  }
  {
    ScopedEnv home("HOME", "");  // falls back to the password database
    EXPECT_TRUE(WithArguments({}).HomeFolder().starts_with('/'));
  }
}

// DocumentsFolder asks xdg-user-dir; a script of the test's own stands in for it.
class DocumentsFolderTest : public ::testing::Test {
 protected:
  DocumentsFolderTest() {
    char name[] = "/tmp/tumbo-process-XXXXXX";
    bin_ = ::mkdtemp(name);
  }
  ~DocumentsFolderTest() override { fs::remove_all(bin_); }

  void FakeXdgUserDir(const std::string& script_body) {
    const std::string path = bin_ + "/xdg-user-dir";
    std::ofstream(path) << "#!/bin/sh\n" << script_body << "\n";
    // Executable bits are needed for the shell to run the script when it is found through PATH.
    fs::permissions(path, fs::perms(0755));
  }

  std::string bin_;
};

TEST_F(DocumentsFolderTest, TakesTheDesktopAnswerUnlessItIsJustHome) {
  ScopedEnv home("HOME", "/home/ann");
  ScopedEnv path("PATH", bin_.c_str());
  const struct {
    const char* name;
    std::optional<std::string> script;  // nothing: no such command
    std::string expected;
  } cases[] = {
      {"configured", "[ \"$1\" = DOCUMENTS ] && echo /home/ann/Dokumente", "/home/ann/Dokumente"},
      {"closing slash", "echo /data/docs/", "/data/docs"},
      {"just home", "echo /home/ann", "/home/ann/Documents"},
      {"just home, slash", "echo /home/ann/", "/home/ann/Documents"},
      {"fails", "exit 1", "/home/ann/Documents"},
      {"relative answer", "echo Documents", "/home/ann/Documents"},
      {"missing command", std::nullopt, "/home/ann/Documents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's script, so the "missing command" case really has none.
    fs::remove(bin_ + "/xdg-user-dir");
    if (c.script) FakeXdgUserDir(*c.script);
    EXPECT_EQ(WithArguments({}).DocumentsFolder(), c.expected);
  }
}

class CloseSignalsTest : public ::testing::Test {
 protected:
  // Puts the default dispositions back in place of whatever WatchCloseSignals installed, so that a
  // later test's signal ends the process as usual.
  ~CloseSignalsTest() override {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, SIG_DFL);
  }
};

TEST_F(CloseSignalsTest, SignalsAreNotedAndTakenOnce) {
  PosixProcessServices process = WithArguments({});
  process.WatchCloseSignals();
  EXPECT_EQ(process.TakeCloseRequest(), 0);
  const struct {
    int signal_number;
    int status;
  } cases[] = {{SIGINT, kExitInterrupted}, {SIGTERM, kExitTerminated}, {SIGHUP, kExitTerminated}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal_number);
    // raise delivers the signal synchronously, so the request is already noted when the next line
    // asks for it.
    ASSERT_EQ(::raise(c.signal_number), 0);  // the process lives on
    EXPECT_EQ(process.TakeCloseRequest(), c.status);
    EXPECT_EQ(process.TakeCloseRequest(), 0);
  }
}

TEST_F(CloseSignalsTest, BlockingReadIsInterruptedSoTheRequestIsSeenAtOnce) {
  PosixProcessServices process = WithArguments({});
  process.WatchCloseSignals();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // SIGTERM arrives while read() waits on a pipe nobody writes to.
  const pid_t self = ::getpid();
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    ::usleep(100'000);
    ::kill(self, SIGTERM);
    std::_Exit(0);
  }
  char byte;
  // The write end stays open here, so read blocks rather than seeing end of file. It can only
  // return -1 with EINTR if the installed handler does not restart interrupted calls.
  EXPECT_EQ(::read(fds[0], &byte, 1), -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(process.TakeCloseRequest(), kExitTerminated);
  ::waitpid(helper, nullptr, 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tumbo
