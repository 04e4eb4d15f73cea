// The two command lines that ask about the program instead of starting a run: "--help" writes a
// short usage, and "--version" the line "Tumbo <version>". Only these exact command lines: any
// other argument, "--help.txt" or "-v.wma" as well, keeps its meaning (a CHK file, or a sample to
// learn from). They are answered before anything else happens, so they need no display and never
// write the settings file; its path is only looked up, to be named in the usage.
#pragma once

#include <optional>
#include <ostream>

#include "platform/file_services.h"
#include "platform/process_services.h"

namespace tumbo {

// When the command line is one of the two, writes the answer to out and gives the exit status:
// kExitDone, or kExitErrorReport after a line "tumbo: <report>" on err when the answer could not
// be written or the settings file's path could not be looked up. Nothing for any other command
// line.
std::optional<int> AnswerInfoRequest(FileServices& files, ProcessServices& process,
                                     std::ostream& out, std::ostream& err);

}  // namespace tumbo
