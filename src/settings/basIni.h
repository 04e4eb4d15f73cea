// basIni: the program's settings file, a profile (INI) file beside the program with one section
// named after the executable. Every operation goes to the file within the call; nothing is kept in
// memory between calls, and the settings path is resolved anew each time.
//
// Section and file are in-out texts: empty stands for the program's own section and for the
// settings file in use (IniFilePath()); an operation resolves each empty one before it touches the
// file and leaves the resolved text in the argument.
//
// The file's format and what a write may change are told in profile_store.h. On this system:
//  - The default path is <program folder>/<name>.ini, <name> being the executable's name in lower
//    case, where the program folder lists that file (its exact name; hidden files and folders do
//    not count) or can take new files; otherwise it is <user config folder>/tumbo/<name>.ini,
//    whose folder is made only when a value is about to be written there.
//  - A redirect (IniFile) that does not begin with '/' counts from the folder of the default file
//    that holds it, never from the folder the program was started in.
#pragma once

#include <string>

#include "platform/file_services.h"
#include "platform/process_services.h"

namespace tumbo {

// The path of the settings file in use: the default path beside the program (or in the user's
// configuration folder where the program folder holds none and cannot be written), or, where that
// file exists and its IniFile key is not empty, the file that key names (one level only).
std::string IniFilePath(FileServices& files, ProcessServices& process);

// The key's value (at most its first 254 bytes), or empty text.
std::string IniRead(FileServices& files, ProcessServices& process, const std::string& key,
                    std::string& section, std::string& file);

// Sets the key's value (stored up to its first zero, CR or LF byte); says whether it took effect.
// A key name that the file could not hold as itself, an empty one above all, is refused with a
// failed outcome and nothing is written: reporting success for a value that was never stored
// would mislead the caller, while a failure lets it tell the user.
Outcome IniWrite(FileServices& files, ProcessServices& process, const std::string& key,
                 const std::string& value, std::string& section, std::string& file);

// Writes the value only where the key reads empty (missing, or present with an empty value, under
// any letter case of its name).
void IniWriteIfMissing(FileServices& files, ProcessServices& process, const std::string& key,
                       const std::string& value, std::string& section, std::string& file);

// The key names of the section in file order, each followed by one character 0; at most 32,765
// characters, so a list cut at that limit can end in a name without its 0.
std::string IniKeyNames(FileServices& files, ProcessServices& process, std::string& section,
                        std::string& file);

// Brings the settings file up to date at every start: rewrites Program (the executable's path as
// it is; no ".exe" is added), writes IniFile where it reads empty, and adds each of the 21
// built-in signatures whose key reads empty, in their fixed order. Failed writes are not reported:
// the run goes on with what the file holds.
void IniSeedDefaults(FileServices& files, ProcessServices& process);

}  // namespace tumbo
