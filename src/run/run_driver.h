// The run driver: settles the source of the run from the command line, has the settings file
// brought up to date, and either learns a signature or runs the recovery: destination folder,
// status window, and one scan per file type of the signature table. Every way out returns the
// run's exit status (exit_status.h), or the Error of the platform operation that failed, which
// RunProgram (run_program.h) reports.
#pragma once

#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "recovery/chk_file_set.h"
#include "recovery/recover_file_type.h"
#include "run/signature_table.h"
#include "settings/settings_file.h"
#include "ui_port/window_services.h"

namespace tumbo {

// The whole run, from the command line on. kExitDone when the recovery or the learning did its
// work; kExitExpected when it ended on an expected condition (a chooser cancelled, no CHK files
// in the source folder, which a recovery checks before it asks for the destination and says on
// standard error, an argument that is no file...); kExitErrorReport, after the error report, for a
// file type that cannot name a file; the close status when the user closed the status window or a
// close signal arrived. Fails with the first platform operation that fails.
Result<int> DriveRun(FileServices& files, ProcessServices& process, WindowServices& windows);

// The start without an argument: shows the help text, asks for the folder that holds the CHK
// files, and returns it with its closing separator. Returns empty text when the run ends here:
// the user chose no folder (silently) or the folder holds no CHK file (after a message).
Result<std::string> AskForChkFolder(FileServices& files, WindowServices& windows);

// The recovery of a plan whose destination is settled, over the CHK files listed for it
// (ChkFileSet::List, the set whose identities the settings file's protection took): opens the
// status window, scans every file type of the table in its order, and closes the window with the
// summary. Each type's signature is read again just before its own scan, so a hand edit of the
// settings file made during the run counts; a type whose key has left the section by then is
// skipped. file_ends: how each recovered file ends (the settings file's
// [options] FileEnds); with kCut a notice before the summary counts how the files ended. Before
// the summary, one notice per known format that begins CHK files which no signature of the table
// finds (table_misses.h), in either mode.
Result<int> RunRecovery(FileServices& files, const SignatureTable& table, WindowServices& windows,
                        const RunPlan& plan, ChkFileSet chk_files,
                        FileEndsMode file_ends = FileEndsMode::kCopy);

// The help text of a start without an argument: five paragraphs, then the credit line "Tumbo"
// and the version.
const std::string& HelpText();

// Whether a command line starts a recovery: its last four characters, in upper case, are ".CHK".
// Anything else (a quoted path among them) is a sample to learn from.
bool IsRecoverySpec(const std::string& source_spec);

}  // namespace tumbo
