// The program's entry point: the services of this system, and the run.
#include <iostream>
#include <optional>

#include "platform/posix_file_services.h"
#include "platform/posix_process_services.h"
#include "run/info_request.h"
#include "run/run_program.h"
#include "windows/window_services_factory.h"

int main(int argc, char** argv) {
  tumbo::PosixProcessServices process(argc, argv);
  tumbo::PosixFileServices files;
  // Answered before any window is made, so they need no display.
  if (const std::optional<int> status =
          tumbo::AnswerInfoRequest(files, process, std::cout, std::cerr)) {
    return *status;
  }
  const auto windows = tumbo::MakeWindowServices(argc, argv, files, process);
  return tumbo::RunProgram(files, process, *windows);
}
