// The program's settings file: a profile (INI) file with one section named after the executable,
// holding the bookkeeping keys Program and IniFile and the signature table (a file type as key,
// the bytes its files begin with as value).
//
// Every operation goes to the file within the call: nothing is kept in memory between calls and
// the file's path is resolved anew each time, so a hand edit made while the program runs counts
// from the next call on.
//
// The file's format and what a write may change are told in profile_store.h. On this system:
//  - An installed program, one that runs from a folder of the system's software
//    (ProcessServices::RunsFromSystemFolder: on POSIX its executable lies under /usr/ or /opt/),
//    writes nothing there, whoever runs it (root too): its default path is
//    <user config folder>/tumbo/<name>.ini, <name> being the executable's name in lower case. A
//    settings file beside such a program is not read.
//  - Any other program is portable and keeps its settings beside itself: the default path is
//    <program folder>/<name>.ini where the program folder lists that file (its exact name;
//    hidden files and folders do not count) or can take new files; otherwise it is the user
//    config path above. The user config folder is made only when a value is about to be written
//    there.
//  - Where the default file exists and its IniFile key is not empty, the file that key names is
//    used instead (one level only). A redirect that does not begin with '/' counts from the
//    folder of the default file, never from the folder the program was started in. A redirect is
//    followed where it reads back as written and leads to a regular file, or to a name where
//    nothing lies yet in a folder that exists: the next start makes that file with its own
//    Program and IniFile lines and the built-in signatures, and the default file keeps what it
//    holds (so a program moved together with its settings file keeps using the old path, made
//    anew while its folder is still there). One that names the default file itself (by any
//    spelling, links included) is the default file. Any other redirect is not followed: the
//    default file is used, and RedirectProblem() says why. So a value cut at the 254 bytes a read
//    gives, a file in a folder that does not exist, a folder, a device, a link that leads nowhere
//    or a CHK file of the run (see ProtectChkFiles) never becomes the settings file.
//  - A value is written only to a regular file, or where none exists yet. A symbolic link is
//    written through to the file it points to; one that leads nowhere or into a loop is left as
//    it is and reported ("Cannot write <path>: a symbolic link that leads nowhere"), and reads
//    as empty.
//  - Once told the CHK files of a run (ProtectChkFiles), the settings file never writes a CHK
//    file: not one of those files (compared by device and inode, so links and other spellings
//    count) and no name of their folder that matches *.chk.
//
// Every question goes to the file system, so each can fail (platform/error.h): a folder on the
// way that cannot be listed or looked at. A file that cannot be read is no failure: it reads as
// empty, as a missing one does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "platform/file_id.h"
#include "platform/file_services.h"
#include "platform/process_services.h"
#include "settings/profile_store.h"

namespace tumbo {

// One row of the built-in signature table.
struct BuiltInSignature {
  std::string file_type;
  std::string bytes;
};

// The 21 signatures that every start offers, in their fixed order. A run whose settings cannot
// be read or stored recovers with these, taken from memory.
const std::vector<BuiltInSignature>& BuiltInSignatures();

// The value of the key Program for the executable at executable_path. In the Windows style: the
// program folder, the executable's name in lower case, then ".exe" (TUMBO.EXE in C:\Tools gives
// C:\Tools\tumbo.exe). In the POSIX style: the executable's path as it is.
std::string ProgramSetting(const std::string& executable_path, PathStyle style = kHostPathStyle);

// What a start's seeding of the settings file met.
struct SeedResult {
  // Fails with the first value that the seeding wanted to store and could not, and why (as the
  // failed write's sentence: "Cannot write /p/tumbo.ini: No space left on device"). A value that
  // needed no write is not a failure.
  Status stored;

  // Why the default file's IniFile was not followed (a full sentence), or empty text.
  std::string redirect_problem;

  // Whether the run should take its signature table from BuiltInSignatures() instead of the
  // file: the seeding could not store what it wanted, and the settings file now cannot be read,
  // holds no section of the program, or is a CHK file of the run. A section that holds only
  // Program and IniFile is what a person made of it and stays the table (it scans nothing).
  bool use_built_in = false;
};

class SettingsFile {
 public:
  SettingsFile(FileServices& files, ProcessServices& process);

  // The path of the settings file in use now (see above).
  Result<std::string> Path() const;

  // Why the default file's IniFile is not followed now (a full sentence naming both files), or
  // empty text when it is followed or there is none.
  Result<std::string> RedirectProblem() const;

  // The program's own section: the executable's name in lower case.
  std::string Section() const;

  // Guards the CHK files of a run against every later write: chk_files are the files the run
  // listed in its source folder (empty text: the current folder), as they were when listed (the
  // run's ChkFileSet::ids(); this looks at none of them again). A write to one of those files (by
  // identity) or to any name of that folder matching *.chk is refused with an error and nothing
  // is written; an IniFile that names such a file is not followed. Fails where the folder cannot
  // be looked at. Call it before SeedDefaults.
  Status ProtectChkFiles(const std::string& folder, FileIdSet chk_files);

  // The key's value (at most its first 254 bytes), or empty text.
  Result<std::string> Read(const std::string& key) const;

  // A value of the section "options" of the same file (at most its first 254 bytes), or empty
  // text: the program's options, which a person writes by hand and no start ever writes. The
  // section's keys are not file types.
  Result<std::string> ReadOption(const std::string& key) const;

  // Sets the key's value (stored up to its first zero, CR or LF byte); fails where it did not
  // take effect, saying why. A key name that the file could not hold as itself, an empty one
  // above all, is refused and nothing is written.
  Status Write(const std::string& key, const std::string& value);

  // Writes the value only where the key reads empty (missing, or present with an empty value,
  // under any letter case of its name). Looks again under the file's lock, so a value another run
  // stored after the first look is kept.
  Status WriteIfMissing(const std::string& key, const std::string& value);

  // The key names of the section in file order, as the platform's key list gives them: that list
  // is cut at 32,765 characters (kProfileKeyListLimit), so the last name may be cut short and the
  // names behind the cut are missing.
  Result<std::vector<std::string>> KeyNames() const;

  // The file types of the signature table, in key order: every key name except exactly "Program"
  // and "IniFile" (letter case counting), the cut-short last name included.
  Result<std::vector<std::string>> FileTypes() const;

  // Brings the file up to date at every start: rewrites Program (see ProgramSetting),
  // writes IniFile where it reads empty, and adds each of the 21 built-in signatures whose key
  // reads empty, in their fixed order. IniFile is written only with a path that reads back as
  // itself (at most 254 bytes, no line break or zero byte); otherwise it stays empty and the
  // default file stays in use. Failed writes do not stop the seeding; the result says what went
  // wrong and whether the run should use the built-in table. Fails only where the settings file
  // cannot even be found.
  Result<SeedResult> SeedDefaults();

 private:
  // Where the settings are now, the default path, and why a redirect is not followed; and what
  // the file at path held, where finding the path read it already (the default file).
  struct Resolved {
    std::string path;
    std::string default_path;
    std::string redirect_problem;
    bool content_read = false;
    std::optional<std::string> content;
  };
  Result<Resolved> Resolve() const;

  // What the file at where.path holds: read once per question, so a question is answered from the
  // file as it was when it was asked. Nothing where it cannot be read.
  std::optional<std::string> Content(const Resolved& where) const;

  // The section's key list, as the platform's profile functions give it.
  Result<ProfileKeyList> KeyList() const;

  // Writes one value to the file at path (with only_where_empty, only where the key still reads
  // empty under the file's lock).
  Status WriteTo(const std::string& path, const std::string& key, const std::string& value,
                 bool only_where_empty);

  // Why path must not be written as it is a CHK file of the run, or empty text.
  Result<std::string> ChkFileProblem(const std::string& path) const;

  FileServices& files_;
  ProcessServices& process_;

  // The run's CHK files, and their folder: nothing before ProtectChkFiles, or where the folder
  // does not exist (nothing can be written into it then).
  FileIdSet chk_files_;
  std::optional<FileInfo> chk_folder_;
};

}  // namespace tumbo
