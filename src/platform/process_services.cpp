/*
 * Turns the executable path that a ProcessServices reports into the program folder and the
 * executable's bare name, and ends the program at once when that path cannot be found.
 */
#include "platform/process_services.h"

#include <cstdio>
#include <cstdlib>

#include "common/paths.h"
#include "platform/exit_status.h"

namespace tumbo {

void UnknownProgramPath(const Error& error) {
  std::fprintf(stderr, "tumbo: %s\n", error.message().c_str());
  // Exits directly instead of through EndRun, so no open file is closed first.
  std::exit(kExitErrorReport);
}

std::string ProgramFolder(ProcessServices& process) {
  return WithClosingSeparator(FolderPart(process.ExecutablePath()));
}

std::string ExecutableName(ProcessServices& process) {
  return ExecutableName(process.ExecutablePath(), kHostPathStyle);
}

std::string ExecutableName(const std::string& executable_path, PathStyle style) {
  const std::string name = FileNamePart(executable_path, style);
  // Only the last dot splits: "tumbo.exe" gives "tumbo", "a.tar.gz" gives "a.tar".
  const std::size_t dot = name.rfind('.');
  // A leading dot is part of the name, not the start of an extension.
  return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

}  // namespace tumbo
