#include "run/basTumbo.h"

#include "common/paths.h"
#include "platform/run_end.h"
#include "recovery/recover_file_type.h"
#include "run/signature_learning.h"
#include "settings/basIni.h"

namespace tumbo {

namespace {

// The module-level texts of the run.
std::string source_spec;  // SourceSpec
std::string dest_folder;  // DestFolder

// The paragraphs of the help text, each after six spaces; CR LF between them.
const char* const kHelpParagraphs[] = {
    "You can supply a file name as an argument by dropping it on the TUMBO.EXE file entry. This "
    "help screen will appear when you do not supply an argument.",
    "If you drop a CHK file on TUMBO, it will attempt to recover all CHK files in that same "
    "directory. If you drop any other type of file on this program, an entry will be generated "
    "in the INI file to help identify files of that type in the future. You can also manually "
    "edit the INI file to modify or add new file types. ",
    "Your original CHK files are not altered. TUMBO creates copies when it recovers files. TUMBO "
    "cannot identify the ends of files or tell if they extend into another CHK file. ",
    "There is a limit to how many files are allowed in a root directory. You may have to move "
    "your CHK files into a subdirectory.",
    "This utility may not work on your system. If it does, you're welcome to it.",
};

const std::string kNoChkFilesMessage =
    "Unable to find CHK files in that directory. Program will now terminate so you can locate "
    "your CHK files.";

// The paragraphs joined, and the three spaces that lead to the credit line.
std::string JoinHelpParagraphs() {
  std::string text;
  for (const char* paragraph : kHelpParagraphs) {
    if (!text.empty()) text += "\r\n";
    text += "      ";
    text += paragraph;
  }
  return text + "   ";
}

// A type's signature, read from the settings file as it is now.
std::string ReadSignature(FileServices& files, ProcessServices& process,
                          const std::string& file_type) {
  std::string section, file;  // fresh, so the settings path is resolved anew
  return IniRead(files, process, file_type, section, file);
}

// The signature table's types are scanned in key order. The signatures are read once up front
// so the first scan can note every type's first match in one pass over each CHK file; each is
// read again just before its own scan, so a hand edit made during the run still counts.
[[noreturn]] void RecoverAllTypes(FileServices& files, ProcessServices& process,
                                  WindowServices& windows) {
  std::string section, file;
  const std::vector<std::string> file_types =
      FileTypesOf(IniKeyNames(files, process, section, file));

  RecoveryRun run(files, windows, source_spec, dest_folder);
  std::vector<std::string> signatures;
  signatures.reserve(file_types.size());
  for (const std::string& file_type : file_types) {
    signatures.push_back(ReadSignature(files, process, file_type));
  }
  run.Announce(signatures);

  for (const std::string& file_type : file_types) {
    RecoverFileType(run, file_type, ReadSignature(files, process, file_type));
  }
  windows.StatusClose(run.Summary());
  // StatusClose ends the run itself; the compiler cannot see that through the virtual call.
  EndRun(kExitDone);
}

}  // namespace

const std::string& HelpText() {
  static const std::string text = JoinHelpParagraphs() + "Tumbo " + TUMBO_VERSION;
  return text;
}

const std::string& SourceSpec() { return source_spec; }
const std::string& DestFolder() { return dest_folder; }

bool IsRecoverySpec(const std::string& spec) {
  const std::size_t tail = spec.size() < 4 ? spec.size() : 4;
  return AsciiUpper(spec.substr(spec.size() - tail)) == ".CHK";
}

std::vector<std::string> FileTypesOf(const std::string& key_list) {
  std::vector<std::string> file_types;
  std::size_t start = 0;
  for (std::size_t end = key_list.find('\0'); end != std::string::npos;
       start = end + 1, end = key_list.find('\0', start)) {
    std::string name = key_list.substr(start, end - start);
    if (name != "Program" && name != "IniFile") {
      file_types.push_back(std::move(name));
    }
  }
  if (start < key_list.size()) file_types.push_back(key_list.substr(start));
  return file_types;
}

std::string AskForChkFolder(FileServices& files, WindowServices& windows) {
  windows.ShowMessage(HelpText());
  source_spec = windows.ChooseSourceFolder();
  if (source_spec.empty()) EndRun(kExitExpected);
  source_spec = WithClosingSeparator(source_spec);
  if (files.ListNormalFiles(source_spec + "*.chk").empty()) {
    windows.ShowMessage(kNoChkFilesMessage);
    EndRun(kExitExpected);
  }
  return source_spec;
}

void Main(FileServices& files, ProcessServices& process, WindowServices& windows) {
  source_spec = process.CommandLine();
  dest_folder.clear();
  if (source_spec.empty()) source_spec = AskForChkFolder(files, windows) + "*.chk";

  IniSeedDefaults(files, process);

  if (!IsRecoverySpec(source_spec)) LearnSignature(files, process, windows, source_spec);

  dest_folder = windows.ChooseDestFolder(FolderPart(source_spec));
  if (dest_folder.empty()) EndRun(kExitExpected);
  dest_folder = WithClosingSeparator(dest_folder);

  windows.StatusOpen();
  windows.Yield();
  RecoverAllTypes(files, process, windows);
}

}  // namespace tumbo
