// Signature learning: a run whose argument is not a CHK path takes the file it names as a sample
// of its type, stores the file's extension in upper case with the file's first two bytes as a
// signature of the settings file, and says so.
#pragma once

#include <string>

#include "platform/file_services.h"
#include "platform/process_services.h"
#include "platform/window_services.h"

namespace tumbo {

// Learns from the sample that source_spec names and ends the run: kExitDone with the "has been
// added" message once the signature is stored; kExitExpected with a message, nothing written,
// when there is nothing sound to store (no such file, no extension, a bookkeeping key's name, a
// sample too short or beginning with a byte the settings file cannot hold) or when the write did
// not take effect. A sample that cannot be opened or read throws PlatformError before anything is
// written.
[[noreturn]] void LearnSignature(FileServices& files, ProcessServices& process,
                                 WindowServices& windows, const std::string& source_spec);

}  // namespace tumbo
