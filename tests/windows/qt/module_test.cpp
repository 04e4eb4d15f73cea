// The Qt windows as the program gets them: loaded from the module tumbo-qt.so by the window
// services factory. The program does not link Qt, so the ends of a run that start inside the
// module (RunEnded from a close request) and the platform errors that pass through its frames
// must still reach the program's own catch. This test links no Qt either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "fake_process_services.h"
#include "fakes/memory_file_services.h"
#include "platform/platform_error.h"
#include "platform/run_end.h"
#include "windows/terminal/terminal_window_services.h"
#include "windows/window_services_factory.h"

namespace tumbo {
namespace {

namespace fs = std::filesystem;
using testing::FakeProcessServices;
using testing::MemoryFileServices;

// Counts CloseAll calls, and can fail them as a platform error.
class ClosingFileServices : public MemoryFileServices {
 public:
  int close_all_calls = 0;
  bool fail_close_all = false;
  void CloseAll() override {
    ++close_all_calls;
    MemoryFileServices::CloseAll();
    if (fail_close_all) throw PlatformError("close %s", "/dest/FILE0001.JPG", "Input/output error");
  }
};

// Sets or unsets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class QtModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("tumbo-module-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    MoveProgramTo("program");
  }
  // A module once loaded stays loaded under its path, so every case has a program folder of its
  // own.
  void MoveProgramTo(const std::string& name) {
    program_folder_ = folder_ / name / "bin";
    fs::create_directories(program_folder_);
    process_.executable_path = (program_folder_ / "tumbo").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path BesideProgram() const { return program_folder_ / "tumbo-qt.so"; }
  fs::path Installed() const {
    return program_folder_ / TUMBO_QT_MODULE_INSTALLED_FOLDER / "tumbo-qt.so";
  }
  static void PutModule(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file(TUMBO_QT_MODULE_PATH, path);
  }

  // The factory's choice, with what it wrote on standard error.
  std::unique_ptr<WindowServices> Make(std::string& error_output) {
    std::ostringstream captured;
    std::streambuf* const old = std::cerr.rdbuf(captured.rdbuf());
    auto windows = MakeWindowServices(argc_, argv_, files_, process_);
    std::cerr.rdbuf(old);
    error_output = captured.str();
    return windows;
  }

  fs::path folder_;
  fs::path program_folder_;
  ClosingFileServices files_;
  FakeProcessServices process_;
  char program_name_[6] = "tumbo";
  char* argv_[2] = {program_name_, nullptr};
  int argc_ = 1;
};

TEST_F(QtModuleTest, FactoryFindsTheModuleOrFallsBackToTheTerminal) {
  enum class Module { kNone, kBesideProgram, kInstalled, kBroken };
  struct Case {
    const char* name;
    Module module;
    const char* qt_platform;  // null: no display at all
    bool windows;
    const char* error_output;  // a part of the line on standard error; empty: nothing written
  };
  const Case cases[] = {
      {"beside the program", Module::kBesideProgram, "offscreen", true, ""},
      {"installed", Module::kInstalled, "offscreen", true, ""},
      {"missing", Module::kNone, "offscreen", false,
       "tumbo: the windows are not available, working in the terminal: tumbo-qt.so is neither in "},
      {"not a module", Module::kBroken, "offscreen", false,
       "tumbo: the windows are not available, working in the terminal: "},
      {"no display, module there", Module::kBesideProgram, nullptr, false, ""},
      {"no display, no module", Module::kNone, nullptr, false, ""},
      {"platform without a plugin", Module::kBesideProgram, "nosuchplatform", false,
       "tumbo-qt.so: Qt has no plugin for this display's platform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoveProgramTo(c.name);
    if (c.module == Module::kBesideProgram) PutModule(BesideProgram());
    if (c.module == Module::kInstalled) PutModule(Installed());
    if (c.module == Module::kBroken) std::ofstream(BesideProgram()) << "not a shared object\n";
    const ScopedEnvironment platform("QT_QPA_PLATFORM", c.qt_platform);
    const ScopedEnvironment x("DISPLAY", nullptr);
    const ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);

    std::string error_output;
    auto windows = Make(error_output);
    ASSERT_NE(windows, nullptr);
    const bool terminal = dynamic_cast<TerminalWindowServices*>(windows.get()) != nullptr;
    EXPECT_EQ(!terminal, c.windows);
    if (*c.error_output == '\0') {
      EXPECT_EQ(error_output, "");
    } else {
      EXPECT_NE(error_output.find(c.error_output), std::string::npos) << error_output;
      EXPECT_EQ(error_output.find('\n'), error_output.size() - 1) << "one line: " << error_output;
    }
    if (c.module == Module::kBroken) {
      EXPECT_NE(error_output.find(BesideProgram().string()), std::string::npos) << error_output;
    }
  }
}

// The ends of a run that begin inside the module reach the caller as they do from the terminal
// form: a close request carried out in Yield() or Pulse(), the end of the run in StatusClose(), and
// a platform error raised by the caller's own services in the middle of the module's work.
TEST_F(QtModuleTest, EndsOfTheRunCrossTheModuleBoundary) {
  enum class Action { kYield, kPulse, kStatusClose };
  struct Case {
    const char* name;
    Action action;
    int close_request;
    bool close_fails;
    int status;  // expected RunEnded status; -1: a PlatformError instead
  };
  const Case cases[] = {
      {"SIGTERM at a yield", Action::kYield, kExitTerminated, false, kExitTerminated},
      {"SIGINT at a pulse", Action::kPulse, kExitInterrupted, false, kExitInterrupted},
      {"the run's end", Action::kStatusClose, 0, false, kExitDone},
      {"closing the files fails", Action::kYield, kExitTerminated, true, -1},
  };
  PutModule(BesideProgram());
  const ScopedEnvironment platform("QT_QPA_PLATFORM", "offscreen");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files_.close_all_calls = 0;
    files_.fail_close_all = c.close_fails;
    std::string error_output;
    auto windows = Make(error_output);
    ASSERT_EQ(dynamic_cast<TerminalWindowServices*>(windows.get()), nullptr) << error_output;
    windows->StatusOpen();
    windows->StatusSetType("Scanning JPG...");
    process_.close_request = c.close_request;

    std::optional<int> ended;
    std::string platform_error;
    try {
      switch (c.action) {
        case Action::kYield: windows->Yield(); break;
        case Action::kPulse: windows->Pulse(); break;
        case Action::kStatusClose: windows->StatusClose(RunSummary{}); break;
      }
    } catch (const RunEnded& end) {
      ended = end.status;
    } catch (const PlatformError& error) {
      platform_error = error.what();
    }
    if (c.status >= 0) {
      EXPECT_EQ(ended, c.status);
    } else {
      EXPECT_FALSE(ended.has_value());
      EXPECT_EQ(platform_error, "Cannot close /dest/FILE0001.JPG: Input/output error");
    }
    EXPECT_EQ(files_.close_all_calls, 1);
    // With no request pending the windows go on working.
    if (c.action != Action::kStatusClose) {
      EXPECT_NO_THROW(windows->Yield());
    }
  }
}

}  // namespace
}  // namespace tumbo
