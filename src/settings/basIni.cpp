#include "settings/basIni.h"

#include <string_view>

#include "common/paths.h"
#include "settings/profile_store.h"

namespace tumbo {

namespace {

struct BuiltInSignature {
  const char* key;
  std::string_view bytes;
};

// The signatures written at every start where their key reads empty, in the order offered.
constexpr BuiltInSignature kBuiltInSignatures[] = {
    {"JPG", "\xFF\xD8\xFF\xE0"},
    {"GIF", "GIF8"},
    {"ZIP", "PK"},
    {"CAB", "MSC"},
    {"EXE", "MZ"},
    {"DLL", "MZ"},
    {"OCX", "MZ"},
    {"WRI", "1\xBE"},
    {"BMP", "BM"},
    {"DOC", "\xD0\xCF"},
    {"PPT", "\xD0\xCF"},
    {"XLS", "\xD0\xCF"},
    {"PDF", "%PDF"},
    {"HTML", "<HTML"},
    {"HTM", "<!D"},
    {"WAV", "RIFF"},
    {"MID", "RIFF"},
    {"AVI", "RIFF"},
    {"RAR", "Rar"},
    {"TIF", "II*"},
    {"MP3", "ID3"},
};

// The program's own section: the executable's name in lower case.
std::string OwnSection(ProcessServices& process) { return AsciiLower(ExecutableName(process)); }

// The settings file's name: the executable's name in lower case, then ".ini".
std::string SettingsFileName(ProcessServices& process) { return OwnSection(process) + ".ini"; }

// Where the settings go when the program folder can take none: the user's configuration folder.
std::string UserSettingsPath(ProcessServices& process) {
  return WithClosingSeparator(process.UserConfigFolder()) + "tumbo" + Separator() +
         SettingsFileName(process);
}

// Whether the listing of normal files shows path itself: the exact name, so a wildcard byte in
// the name cannot stand for another file, and a hidden file or a folder never counts.
bool ListedAsNormalFile(FileServices& files, const std::string& path) {
  const std::string name = FileNamePart(path);
  for (const std::string& listed : files.ListNormalFiles(path)) {
    if (listed == name) return true;
  }
  return false;
}

// The default path of the settings file: beside the program where the program folder holds the
// file or can take it, otherwise in the user's configuration folder.
std::string DefaultSettingsPath(FileServices& files, ProcessServices& process) {
  const std::string folder = ProgramFolder(process);
  const std::string beside = folder + SettingsFileName(process);
  if (ListedAsNormalFile(files, beside) || files.CanWriteInFolder(folder)) return beside;
  return UserSettingsPath(process);
}

// A redirect without a folder of its own counts from the folder of the file that names it, so the
// result does not depend on the folder the program was started from.
std::string RedirectTarget(const std::string& redirect, const std::string& default_path) {
  const bool relative = kHostPathStyle == PathStyle::kPosix ? redirect.front() != Separator()
                                                            : FolderPart(redirect).empty();
  return relative ? FolderPart(default_path) + redirect : redirect;
}

void Resolve(FileServices& files, ProcessServices& process, std::string& section,
             std::string& file) {
  if (file.empty()) file = IniFilePath(files, process);
  if (section.empty()) section = OwnSection(process);
}

// Writes one value (with only_where_empty, only where the key still reads empty under the
// file's lock); the user's configuration folder is made first when the file goes there.
Outcome WriteValue(FileServices& files, ProcessServices& process, const std::string& key,
                   const std::string& value, const std::string& section, const std::string& file,
                   bool only_where_empty = false) {
  if (file == UserSettingsPath(process)) {
    const std::string folder = FolderPart(file);
    if (!files.IsFolder(folder) && !files.MakeFolders(folder)) {
      return Outcome::Failed("Cannot write to " + file + ": its folder cannot be made");
    }
  }
  return ProfileWriteString(files, section, key, value, file, only_where_empty);
}

}  // namespace

std::string IniFilePath(FileServices& files, ProcessServices& process) {
  const std::string default_path = DefaultSettingsPath(files, process);
  if (!ListedAsNormalFile(files, default_path)) return default_path;
  const std::string redirect =
      ProfileGetString(files, OwnSection(process), "IniFile", default_path);
  return redirect.empty() ? default_path : RedirectTarget(redirect, default_path);
}

std::string IniRead(FileServices& files, ProcessServices& process, const std::string& key,
                    std::string& section, std::string& file) {
  Resolve(files, process, section, file);
  return ProfileGetString(files, section, key, file);
}

Outcome IniWrite(FileServices& files, ProcessServices& process, const std::string& key,
                 const std::string& value, std::string& section, std::string& file) {
  Resolve(files, process, section, file);
  return WriteValue(files, process, key, value, section, file);
}

void IniWriteIfMissing(FileServices& files, ProcessServices& process, const std::string& key,
                       const std::string& value, std::string& section, std::string& file) {
  Resolve(files, process, section, file);
  if (!ProfileGetString(files, section, key, file).empty()) return;
  // Another run may store the key between this read and the write: the write looks again under
  // the lock.
  WriteValue(files, process, key, value, section, file, true);
}

std::string IniKeyNames(FileServices& files, ProcessServices& process, std::string& section,
                        std::string& file) {
  Resolve(files, process, section, file);
  return ProfileGetKeyNames(files, section, file);
}

void IniSeedDefaults(FileServices& files, ProcessServices& process) {
  // On this system the executable's path is used as it is: no ".exe" is added, no case changed.
  const std::string program_path = process.ExecutablePath();
  const std::string path = IniFilePath(files, process);
  WriteValue(files, process, "Program", program_path, OwnSection(process), path);
  {
    std::string section, file;
    IniWriteIfMissing(files, process, "IniFile", path, section, file);
  }
  for (const BuiltInSignature& signature : kBuiltInSignatures) {
    std::string section, file;  // fresh for every row, so each resolves the path anew
    IniWriteIfMissing(files, process, signature.key, std::string(signature.bytes), section, file);
  }
}

}  // namespace tumbo
