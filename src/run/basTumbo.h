// basTumbo: the program's main module. Main settles the source of the run from the command line,
// has the settings file brought up to date, and either learns a signature or runs the recovery:
// destination folder, status window, and one scan per file type of the signature table.
#pragma once

#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "platform/window_services.h"

namespace tumbo {

// The start-up procedure. Every way out ends the run through EndRun (or a close of the status
// window, which does the same); a failing platform operation throws PlatformError. Never returns.
[[noreturn]] void Main(FileServices& files, ProcessServices& process, WindowServices& windows);

// The module-level texts of the run, both empty before Main starts:
// SourceSpec, the command-line text as received, or the chosen CHK folder followed by "*.chk";
// DestFolder, the folder recovered files go to, ending in the separator.
const std::string& SourceSpec();
const std::string& DestFolder();

// The start without an argument: shows the help text, asks for the folder that holds the CHK
// files, and returns it with its closing separator (SourceSpec holds the same text then). Ends
// the run with kExitExpected when the user chooses no folder (silently) or the folder holds no
// CHK file (with a message).
std::string AskForChkFolder(FileServices& files, WindowServices& windows);

// The help text of a start without an argument: five paragraphs, then the credit line "Tumbo"
// and the version.
const std::string& HelpText();

// Whether a SourceSpec starts a recovery: its last four characters, in upper case, are ".CHK".
// Anything else (a quoted path among them) is a sample to learn from.
bool IsRecoverySpec(const std::string& source_spec);

// The file types of a key list (names each followed by a character 0), in list order: every name
// except exactly "Program" and "IniFile", letter case counting. A last name without its 0 (a
// list cut at its limit) is a file type too, whatever it reads.
std::vector<std::string> FileTypesOf(const std::string& key_list);

}  // namespace tumbo
