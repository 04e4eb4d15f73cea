// A program folder, a folder of CHK files and a destination on the in-memory file system, with
// the recording window services, for driving the run driver and RunProgram.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_process_services.h"
#include "fakes/memory_file_services.h"
#include "fakes/recording_window_services.h"
#include "platform/exit_status.h"
#include "run/run_driver.h"

namespace tumbo::testing {

class RunFixture : public ::testing::Test {
 protected:
  static constexpr const char* kProgram = "/opt/tumbo/tumbo";
  static constexpr const char* kSettings = "/opt/tumbo/tumbo.ini";

  RunFixture() {
    process.executable_path = kProgram;
    files.AddFile(kProgram,
                  "\x7f"
                  "ELF");
    files.AddFolder("/out");
  }

  // Drives a run with the command line and gives the status it ended with.
  int Drive(const std::string& command_line) {
    process.command_line = command_line;
    return DriveRun(files, process, windows).value();
  }

  // One run that only brings the settings file up to date: a CHK path whose destination chooser
  // is cancelled. Leaves the window script as it was.
  void Seed() {
    RecordingWindowServices seeding;
    process.command_line = "/nowhere/FILE0000.CHK";
    EXPECT_EQ(DriveRun(files, process, seeding), kExitExpected);
  }

  // The settings file's content; empty text when there is none.
  std::string Settings() const { return files.Contents(kSettings).value_or(""); }

  // The line end the settings file uses.
  std::string LineEnd() const {
    return Settings().find("\r\n") != std::string::npos ? "\r\n" : "\n";
  }

  // The calls of one kind ("Type", "Message"...), without the kind.
  std::vector<std::string> CallsOf(const std::string& kind) const {
    std::vector<std::string> found;
    for (const std::string& call : windows.calls) {
      if (call == kind) {
        found.push_back("");
      } else if (call.rfind(kind + " ", 0) == 0) {
        found.push_back(call.substr(kind.size() + 1));
      }
    }
    return found;
  }

  MemoryFileServices files;
  FakeProcessServices process;
  RecordingWindowServices windows;
};

// The built-in file types in the order the seeding writes them.
inline const std::vector<std::string> kBuiltInTypes = {
    "JPG", "GIF", "ZIP",  "CAB", "EXE", "DLL", "OCX", "WRI", "BMP", "DOC", "PPT",
    "XLS", "PDF", "HTML", "HTM", "WAV", "MID", "AVI", "RAR", "TIF", "MP3"};

}  // namespace tumbo::testing
