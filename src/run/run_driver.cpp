#include "run/run_driver.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "platform/exit_status.h"
#include "run/end_status.h"
#include "run/run_source.h"
#include "run/signature_learning.h"
#include "ui_port/status_texts.h"

namespace tumbo {

namespace {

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

// The end of a recovery whose source folder holds no CHK files: there is nothing to do.
int NoChkFiles(WindowServices& windows, const std::string& source_folder) {
  windows.ShowReport("No CHK files in " +
                     (source_folder.empty() ? "the current folder" : source_folder));
  return EndStatus(windows, kExitExpected);
}

}  // namespace

const std::string& HelpText() {
  static const std::string text = JoinHelpParagraphs() + "Tumbo " + TUMBO_VERSION;
  return text;
}

bool IsRecoverySpec(const std::string& spec) {
  const std::size_t tail = spec.size() < 4 ? spec.size() : 4;
  return AsciiUpper(spec.substr(spec.size() - tail)) == ".CHK";
}

Result<std::string> AskForChkFolder(FileServices& files, WindowServices& windows) {
  windows.ShowMessage(HelpText());
  const std::string chosen = windows.ChooseSourceFolder();
  if (chosen.empty()) return std::string();
  const std::string folder = WithClosingSeparator(chosen);
  const Result<std::vector<std::string>> listed = files.ListNormalFiles(folder + "*.chk");
  if (!listed) return listed.error();
  if (listed->empty()) {
    windows.ShowMessage(kNoChkFilesMessage);
    return std::string();
  }
  return folder;
}

Result<int> RunRecovery(FileServices& files, const SignatureTable& table, WindowServices& windows,
                        const RunPlan& plan, ChkFileSet chk_files, FileEndsMode file_ends) {
  windows.StatusOpen();
  if (!windows.Yield()) return windows.CloseStatus();

  // The signatures are read once up front so the first scan can note every type's first match
  // in one pass over each CHK file.
  const Result<std::vector<std::string>> listed_types = table.FileTypes();
  if (!listed_types) return listed_types.error();
  const std::vector<std::string>& file_types = *listed_types;
  std::vector<std::string> signatures;
  signatures.reserve(file_types.size());
  for (const std::string& file_type : file_types) {
    const Result<std::optional<std::string>> signature = table.SignatureNow(file_type);
    if (!signature) return signature.error();
    signatures.push_back(signature->value_or(""));
  }

  StatusTexts status(windows);
  RecoveryRun run(files, status, plan, std::move(chk_files));
  run.Announce(signatures, file_types);
  run.SetFileEnds(file_ends);
  for (const std::string& file_type : file_types) {
    // A hand edit during the run counts: a type takes its signature as it reads at its turn, and
    // a type whose key is gone by then is not scanned (an empty signature would copy every CHK
    // file).
    const Result<std::optional<std::string>> signature = table.SignatureNow(file_type);
    if (!signature) return signature.error();
    if (!*signature) {
      run.SkipFileType();
      continue;
    }
    const Result<ScanEnd> scanned = run.RecoverFileType(file_type, **signature);
    if (!scanned) return scanned.error();
    switch (*scanned) {
      case ScanEnd::kDone:
        break;
      case ScanEnd::kCloseRequested:
        return windows.CloseStatus();
      case ScanEnd::kInvalidFileType:
        windows.ShowErrorReport(FileTypeError(file_type));
        return kExitErrorReport;
    }
  }
  for (const std::string& notice : TableMissNotices(run.Misses(), file_types, signatures)) {
    windows.ShowNotice(notice);
  }
  RunSummary summary{run.Summary(), {}};
  if (file_ends == FileEndsMode::kCut) summary.file_ends = FileEndsLine(run.FileEnds());
  windows.StatusClose(summary);
  return kExitDone;
}

Result<int> DriveRun(FileServices& files, ProcessServices& process, WindowServices& windows) {
  RunPlan plan;
  const RunSource source = SourceOfArguments(files, process.Arguments());
  plan.source_spec = source.spec;
  if (!source.left_out.empty()) windows.ShowNotice(LeftOutNotice(source));
  if (plan.source_spec.empty()) {
    const Result<std::string> folder = AskForChkFolder(files, windows);
    if (!folder) return folder.error();
    if (folder->empty()) return EndStatus(windows, kExitExpected);
    plan.source_spec = *folder + "*.chk";
  }

  // A recovery's CHK files are those listed now, before anything is written, each looked at once:
  // the settings never write one of them, whatever IniFile names, and later types never see
  // files that the run itself made.
  const bool recovery = IsRecoverySpec(plan.source_spec);
  const std::string source_folder = FolderPart(plan.source_spec);
  ChkFileSet chk_files;
  if (recovery) {
    Result<ChkFileSet> listed = ChkFileSet::List(files, plan.source_spec);
    if (!listed) return listed.error();
    chk_files = std::move(*listed);
  }

  SettingsFile settings(files, process);
  if (recovery) {
    if (Status protecting = settings.ProtectChkFiles(source_folder, chk_files.ids()); !protecting) {
      return protecting.error();
    }
  }
  const Result<SeedResult> seeding = settings.SeedDefaults();
  if (!seeding) return seeding.error();
  const SeedResult& seeded = *seeding;
  if (!seeded.redirect_problem.empty()) windows.ShowNotice(seeded.redirect_problem);

  if (!recovery) return LearnSignature(files, settings, windows, plan.source_spec);

  // Asking for a destination is pointless when there is nothing to recover.
  if (chk_files.empty()) return NoChkFiles(windows, source_folder);
  const std::string dest_folder = windows.ChooseDestFolder(source_folder);
  if (dest_folder.empty()) return EndStatus(windows, kExitExpected);
  plan.dest_folder = WithClosingSeparator(dest_folder);
  const Result<std::string> file_ends_option = settings.ReadOption("FileEnds");
  if (!file_ends_option) return file_ends_option.error();
  const FileEndsMode file_ends = FileEndsModeOf(*file_ends_option);
  if (seeded.use_built_in) {
    // Recovering nothing while saying "done" would mislead: the run goes on with the table the
    // seeding wanted to store.
    windows.ShowNotice(
        "the settings could not be stored, so the built-in signature table is used: " +
        seeded.stored.error().message());
    return RunRecovery(files, SignatureTable::BuiltIn(), windows, plan, std::move(chk_files),
                       file_ends);
  }
  return RunRecovery(files, SignatureTable(settings), windows, plan, std::move(chk_files),
                     file_ends);
}

}  // namespace tumbo
