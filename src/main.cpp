// The program's entry point: the services of this system, and the run.
#include "platform/posix_file_services.h"
#include "platform/posix_process_services.h"
#include "run/run_program.h"
#include "windows/window_services_factory.h"

int main(int argc, char** argv) {
  tumbo::PosixProcessServices process(argc, argv);
  tumbo::PosixFileServices files;
  const auto windows = tumbo::MakeWindowServices(argc, argv, files, process);
  return tumbo::RunProgram(files, process, *windows);
}
