// Signature learning: a run whose argument is not a CHK path takes the file it names as a sample
// of its type, stores the file's extension in upper case with the file's first two bytes as a
// signature of the settings file, and says so.
#pragma once

#include <string>

#include "platform/file_services.h"
#include "settings/settings_file.h"
#include "ui_port/window_services.h"

namespace tumbo {

// Learns from the sample that source_spec names and returns the run's exit status: kExitDone
// with the "has been added" message once the signature is stored; kExitExpected with a message,
// nothing written, when there is nothing sound to store (no such file, no extension, a
// bookkeeping key's name, a sample too short, or one whose first or second byte the settings file
// cannot hold: a zero, CR or LF byte) or when the write did not take effect. A close request noted
// while a message waited gives its status instead. A sample that cannot be opened or read fails
// before anything is written.
Result<int> LearnSignature(FileServices& files, SettingsFile& settings, WindowServices& windows,
                           const std::string& source_spec);

}  // namespace tumbo
