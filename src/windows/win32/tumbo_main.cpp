// The program's entry point on Windows: the Win32 services, and the run. A GUI program: it has no
// console, so the terminal form of the windows is not used here.
#include <iostream>
#include <optional>

#include "platform/win32_api.h"
#include "platform/win32_file_services.h"
#include "platform/win32_process_services.h"
#include "run/info_request.h"
#include "run/run_program.h"
#include "windows/win32/win32_window_services.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/,
                    int /*show*/) {
  tumbo::Win32ProcessServices process;
  tumbo::Win32FileServices files;
  // --help and --version are answered on standard output when the caller redirected it.
  if (const std::optional<int> status =
          tumbo::AnswerInfoRequest(files, process, std::cout, std::cerr)) {
    return *status;
  }
  tumbo::Win32WindowServices windows(files, process);
  return tumbo::RunProgram(files, process, windows);
}
