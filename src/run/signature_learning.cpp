#include "run/signature_learning.h"

#include "common/paths.h"
#include "platform/exit_status.h"
#include "run/end_status.h"

namespace tumbo {

namespace {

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
// LF byte, so a signature that begins with one would be stored empty and match every CHK file,
// and one whose second byte it is would be stored cut to its first byte and match far too much.
bool CannotBeStored(char byte) { return byte == '\0' || byte == '\r' || byte == '\n'; }

// The first two bytes of the sample; fewer when it is shorter. The sample is closed on return.
Result<std::string> ReadSignature(FileServices& files, const std::string& path) {
  const Result<std::unique_ptr<ReadableFile>> sample = files.OpenForReading(path);
  if (!sample) return sample.error();
  char bytes[kSignatureLength];
  const Result<std::size_t> got = (*sample)->Read(bytes, kSignatureLength);
  if (!got) return got.error();
  return std::string(bytes, *got);
}

// Why the sample cannot be learned from, as the message says it; empty text when it can.
std::string WhyNotLearned(const std::string& source_spec, const std::string& key_name,
                          const std::string& signature) {
  if (key_name.empty()) {
    return Quoted(source_spec) + " has no file extension to use as a file type." + kNothingAdded;
  }
  if (EqualsIgnoringAsciiCase(key_name, "Program") ||
      EqualsIgnoringAsciiCase(key_name, "IniFile")) {
    return key_name + " names a setting of the INI file itself and cannot be used as a file type." +
           kNothingAdded;
  }
  if (signature.size() < kSignatureLength) {
    return Quoted(source_spec) +
           " is too short: a file needs at least two bytes of file header information." +
           kNothingAdded;
  }
  if (CannotBeStored(signature[0])) {
    return Quoted(source_spec) +
           " begins with a byte that the INI file cannot hold as file header information." +
           kNothingAdded;
  }
  if (CannotBeStored(signature[1])) {
    return Quoted(source_spec) +
           " has a second byte that the INI file cannot hold as file header information." +
           kNothingAdded;
  }
  return {};
}

int Refuse(WindowServices& windows, const std::string& message) {
  windows.ShowMessage(message);
  return EndStatus(windows, kExitExpected);
}

}  // namespace

Result<int> LearnSignature(FileServices& files, SettingsFile& settings, WindowServices& windows,
                           const std::string& source_spec) {
  // The existence test only asks whether the pattern yields a name; the file opened is the one
  // the text itself names, so a wildcard pattern that matches fails at the open.
  const Result<std::vector<std::string>> listed = files.ListNormalFiles(source_spec);
  if (!listed) return listed.error();
  if (listed->empty()) return Refuse(windows, Quoted(source_spec) + " isn't a file");

  const Result<std::string> read = ReadSignature(files, source_spec);
  if (!read) return read.error();
  const std::string& signature = *read;
  const std::string file_type = AsciiUpper(FileExtension(source_spec));

  // Every refusal comes before the one write, so a refused sample leaves the settings file as
  // the seeding left it.
  if (std::string why = WhyNotLearned(source_spec, AsKeyName(file_type), signature); !why.empty()) {
    return Refuse(windows, why);
  }
  if (const Status written = settings.Write(file_type, signature); !written) {
    const Result<std::string> path = settings.Path();
    if (!path) return path.error();
    return Refuse(windows, "File header information for " + file_type +
                               " file types could not be added to the INI file " + *path + ".\r\n" +
                               written.error().message());
  }
  windows.ShowMessage("Best-guess file header information for " + file_type +
                      " file types has been added to the INI file.");
  return EndStatus(windows, kExitDone);
}

}  // namespace tumbo
