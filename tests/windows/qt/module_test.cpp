// The Qt windows as the program gets them: loaded from the module tumbo-qt.so by the window
// services factory. A close request made inside the module comes back as a return value, and no
// exception of the module's own leaves it, and a failure of the caller's own services that the
// module meets is dealt with inside it. The test links Qt only to find the status window and the
// dialogs and close them as a user would: the module shares the process's Qt libraries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "fake_process_services.h"
#include "fakes/memory_file_services.h"
#include "platform/error.h"
#include "platform/exit_status.h"
#include "support/scoped_environment.h"
#include "windows/terminal/terminal_window_services.h"
#include "windows/window_services_factory.h"
#include "x_server_fixtures.h"

namespace tumbo {
namespace {

namespace fs = std::filesystem;
using testing::FakeProcessServices;
using testing::MemoryFileServices;
using testing::ScopedEnvironment;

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
  MemoryFileServices files_;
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

// Qt would abort the program on an X server that refuses it; the factory leaves the run to the
// terminal instead and says why in one line.
TEST_F(QtModuleTest, AnXServerThatRefusesLeavesTheRunToTheTerminal) {
  fs::create_directories(folder_);
  const std::string cookie_file = (folder_ / "cookie").string();
  ASSERT_TRUE(testing::WriteCookieFile(cookie_file, "0123456789abcdef"));
  const testing::XvfbServer server(cookie_file);
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
  PutModule(BesideProgram());
  const ScopedEnvironment platform("QT_QPA_PLATFORM", nullptr);
  const ScopedEnvironment x("DISPLAY", server.display().c_str());
  const ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
  const ScopedEnvironment no_cookie("XAUTHORITY", (folder_ / "no-such-file").c_str());

  std::string error_output;
  auto windows = Make(error_output);
  EXPECT_NE(dynamic_cast<TerminalWindowServices*>(windows.get()), nullptr);
  const std::string note =
      "tumbo: the windows are not available, working in the terminal: "
      "the X server on " +
      server.display() + " refused the connection: ";
  EXPECT_TRUE(error_output.starts_with(note)) << error_output;
  EXPECT_EQ(error_output.find('\n'), error_output.size() - 1) << "one line: " << error_output;
}

// The shown top-level window with that object name, or null.
QWidget* ShownWindow(const char* name) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == name && window->isVisible()) return window;
  }
  return nullptr;
}

TEST_F(QtModuleTest, CloseRequestsComeBackFromTheModuleAsReturnValues) {
  enum class Request { kCloseWindow, kSignal, kNone };
  enum class Action { kYield, kPulse, kStatusClose };
  struct Case {
    const char* name;
    Request request;
    int signal_status;  // for Request::kSignal
    Action action;
    bool goes_on;
    int close_status;
  };
  const Case cases[] = {
      {"the status window closed, then a yield", Request::kCloseWindow, 0, Action::kYield, false,
       kExitInterrupted},
      {"the status window closed, then a pulse", Request::kCloseWindow, 0, Action::kPulse, false,
       kExitInterrupted},
      {"SIGTERM at a yield", Request::kSignal, kExitTerminated, Action::kYield, false,
       kExitTerminated},
      {"SIGINT at a pulse", Request::kSignal, kExitInterrupted, Action::kPulse, false,
       kExitInterrupted},
      {"nothing asked, a yield", Request::kNone, 0, Action::kYield, true, 0},
      {"the run's end", Request::kNone, 0, Action::kStatusClose, true, 0},
  };
  PutModule(BesideProgram());
  const ScopedEnvironment platform("QT_QPA_PLATFORM", "offscreen");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error_output;
    auto windows = Make(error_output);
    ASSERT_EQ(dynamic_cast<TerminalWindowServices*>(windows.get()), nullptr) << error_output;
    windows->StatusOpen();
    windows->StatusSetType("Scanning JPG...");
    ASSERT_TRUE(windows->Yield());
    QWidget* status_window = ShownWindow("frmStatus");
    ASSERT_NE(status_window, nullptr);
    if (c.request == Request::kCloseWindow) {
      // The close handler only records the request: the window stays until it is reported.
      EXPECT_FALSE(status_window->close());
      EXPECT_NE(ShownWindow("frmStatus"), nullptr);
    }
    if (c.request == Request::kSignal) process_.close_request = c.signal_status;

    bool goes_on = true;
    EXPECT_NO_THROW({
      switch (c.action) {
        case Action::kYield:
          goes_on = windows->Yield();
          break;
        case Action::kPulse:
          goes_on = windows->Pulse();
          break;
        case Action::kStatusClose:
          windows->StatusClose(RunSummary{});
          break;
      }
    });
    EXPECT_EQ(goes_on, c.goes_on);
    EXPECT_EQ(windows->CloseStatus(), c.close_status);
    // A close request or the run's end takes the status window away.
    EXPECT_EQ(ShownWindow("frmStatus") == nullptr,
              c.request != Request::kNone || c.action == Action::kStatusClose);
    // A close request stays reported; otherwise the windows go on working.
    EXPECT_EQ(windows->Yield(), c.goes_on);
  }
}

TEST_F(QtModuleTest, DocumentsFolderThatCannotBeListedLoadsTheHomeFolder) {
  // The destination dialog's load lists the documents folder through the caller's file services;
  // nothing may be thrown back through the module, so a folder that cannot be listed counts as
  // one that holds no file: the dialog loads the home folder.
  PutModule(BesideProgram());
  const ScopedEnvironment platform("QT_QPA_PLATFORM", "offscreen");
  files_.AddFile(process_.documents + "/letter.txt", "x");
  files_.MakeUnreadable(process_.documents);
  std::string error_output;
  auto windows = Make(error_output);
  ASSERT_EQ(dynamic_cast<TerminalWindowServices*>(windows.get()), nullptr) << error_output;
  // The dialog loads and is cancelled as soon as it shows.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
  });
  closer.start(20);
  EXPECT_EQ(windows->ChooseDestFolder("/lost/"), "");
}

}  // namespace
}  // namespace tumbo
