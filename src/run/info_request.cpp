/*
 * Answers the exact command lines "--version" and "--help" by writing one text to out, and gives
 * nothing for any other command line so that the caller goes on with the run. Only "--help" looks
 * up the settings file's path, because UsageText names it. A failed lookup or a failed write ends
 * the request with a "tumbo:" line on err.
 */
#include "run/info_request.h"

#include <string>

#include "platform/exit_status.h"
#include "settings/settings_file.h"

namespace tumbo {

namespace {

// The path arrives already looked up, so a failed lookup is handled by the caller and this
// function only joins texts.
std::string UsageText(const std::string& settings_path) {
  return "Usage: tumbo [FILE]\n"
         "Gets files back out of CHK files, telling their type by their first bytes.\n"
         "\n"
         "  tumbo                      show the help, ask for the folder of CHK files and for a\n"
         "                             destination, and recover every CHK file of that folder\n"
         "  tumbo FOLDER/FILE0000.CHK  ask for a destination and recover every CHK file of FOLDER\n"
         "  tumbo SAMPLE.EXT           learn the type EXT from the first two bytes of the sample\n"
         "\n"
         "Without a display each folder question reads one line from standard input (an empty\n"
         "line takes the folder shown, the end of input cancels); progress goes to standard "
         "error.\n"
         "\n"
         "Settings file: " +
         settings_path + "\n";
}

}  // namespace

std::optional<int> AnswerInfoRequest(FileServices& files, ProcessServices& process,
                                     std::ostream& out, std::ostream& err) {
  const std::string command_line = process.CommandLine();
  std::string answer;
  if (command_line == "--version") {
    answer = std::string("Tumbo ") + TUMBO_VERSION + "\n";
  } else if (command_line == "--help") {
    // Answered before the windows exist, so this failure is told on standard error.
    const Result<std::string> settings_path = SettingsFile(files, process).Path();
    if (!settings_path) {
      err << "tumbo: " << settings_path.error().message() << "\n" << std::flush;
      return kExitErrorReport;
    }
    answer = UsageText(*settings_path);
  } else {
    // No output is written here, so the run that follows starts with nothing printed.
    return std::nullopt;
  }
  out << answer << std::flush;
  // Checked after the flush, so a write held back in the buffer and failing there is still caught
  // and reported instead of ending with kExitDone.
  if (!out) {
    err << "tumbo: Cannot write the answer to standard output\n" << std::flush;
    return kExitErrorReport;
  }
  return kExitDone;
}

}  // namespace tumbo
