#include "run/signature_learning.h"

#include "common/paths.h"
#include "platform/run_end.h"
#include "settings/basIni.h"

namespace tumbo {

namespace {

constexpr int kSampleFile = 1;
constexpr std::size_t kSignatureLength = 2;
const std::string kNothingAdded = " Nothing has been added to the INI file.";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The key name the settings file makes of a type: it drops blanks around names.
std::string AsKeyName(const std::string& file_type) {
  const std::size_t first = file_type.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return file_type.substr(first, file_type.find_last_not_of(" \t") - first + 1);
}

// A byte that the settings file cannot hold: a value is stored only up to its first zero, CR or
// LF byte, so a signature that begins with one would be stored empty and match every CHK file.
bool CannotBeStored(char byte) { return byte == '\0' || byte == '\r' || byte == '\n'; }

[[noreturn]] void Refuse(WindowServices& windows, const std::string& message) {
  windows.ShowMessage(message);
  EndRun(kExitExpected);
}

}  // namespace

void LearnSignature(FileServices& files, ProcessServices& process, WindowServices& windows,
                    const std::string& source_spec) {
  // The existence test only asks whether the pattern yields a name; the file opened is the one
  // the text itself names, so a wildcard pattern that matches fails at the open.
  if (files.ListNormalFiles(source_spec).empty()) {
    Refuse(windows, Quoted(source_spec) + " isn't a file");
  }

  files.OpenForReading(kSampleFile, source_spec);
  const std::string file_type = AsciiUpper(FileExtension(source_spec));
  char sample[kSignatureLength];
  const std::size_t got = files.Read(kSampleFile, sample, kSignatureLength);
  files.Close(kSampleFile);
  const std::string signature(sample, got);

  // Every refusal comes before the one write, so a refused sample leaves the settings file as
  // the seeding left it.
  const std::string key_name = AsKeyName(file_type);
  if (key_name.empty()) {
    Refuse(windows,
           Quoted(source_spec) + " has no file extension to use as a file type." + kNothingAdded);
  }
  if (EqualsIgnoringAsciiCase(key_name, "Program") ||
      EqualsIgnoringAsciiCase(key_name, "IniFile")) {
    Refuse(windows, key_name +
                        " names a setting of the INI file itself and cannot be used as a file "
                        "type." +
                        kNothingAdded);
  }
  if (signature.size() < kSignatureLength) {
    Refuse(windows, Quoted(source_spec) +
                        " is too short: a file needs at least two bytes of file header "
                        "information." +
                        kNothingAdded);
  }
  if (CannotBeStored(signature[0])) {
    Refuse(windows, Quoted(source_spec) +
                        " begins with a byte that the INI file cannot hold as file header "
                        "information." +
                        kNothingAdded);
  }

  std::string section, settings_file;
  const Outcome written = IniWrite(files, process, file_type, signature, section, settings_file);
  if (!written) {
    Refuse(windows, "File header information for " + file_type +
                        " file types could not be added to the INI file " + settings_file +
                        ".\r\n" + written.error);
  }
  windows.ShowMessage("Best-guess file header information for " + file_type +
                      " file types has been added to the INI file.");
  EndRun(kExitDone);
}

}  // namespace tumbo
