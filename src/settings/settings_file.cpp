// The program's settings file; its contract is in settings_file.h.
#include "settings/settings_file.h"

#include <algorithm>
#include <string_view>

#include "common/paths.h"
#include "common/wildcard.h"
#include "settings/profile_store.h"

namespace tumbo {

namespace {

struct BuiltInRow {
  const char* key;
  std::string_view bytes;
};

// The signatures written at every start where their key reads empty, in the order offered.
constexpr BuiltInRow kBuiltInSignatures[] = {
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

// The settings file's name: the executable's name in lower case, then ".ini".
std::string SettingsFileName(ProcessServices& process) {
  return AsciiLower(ExecutableName(process)) + ".ini";
}

// Where the settings go when the program folder can take none: a folder of the program's own in
// the user's configuration folder, named as each system's programs name theirs there
// (~/.config/tumbo, %APPDATA%\Tumbo).
std::string UserSettingsPath(ProcessServices& process) {
  const char* const folder = kHostPathStyle == PathStyle::kWindows ? "Tumbo" : "tumbo";
  return WithClosingSeparator(process.UserConfigFolder()) + folder + Separator() +
         SettingsFileName(process);
}

// Whether the listing of normal files shows path itself: the exact name, so a wildcard byte in
// the name cannot stand for another file, and a hidden file or a folder never counts.
Result<bool> ListedAsNormalFile(FileServices& files, const std::string& path) {
  const std::string name = FileNamePart(path);
  const Result<std::vector<std::string>> listing = files.ListNormalFiles(path);
  if (!listing) return listing.error();
  for (const std::string& listed : *listing) {
    if (listed == name) return true;
  }
  return false;
}

// The whole content of a file, or nothing where it does not exist or cannot be read: a settings
// file that cannot be read reads as empty.
std::optional<std::string> ContentOf(FileServices& files, const std::string& path) {
  Result<std::optional<std::string>> content = files.ReadWholeFile(path);
  return content ? std::move(*content) : std::nullopt;
}

// The default path of the settings file: in the user's configuration folder for an installed
// program; beside a portable program where its folder holds the file or can take it, otherwise in
// the user's configuration folder too. And whether a normal file is listed at that path.
struct DefaultSettings {
  std::string path;
  bool listed = false;
};

Result<DefaultSettings> DefaultSettingsPath(FileServices& files, ProcessServices& process) {
  const auto in_user_folder = [&]() -> Result<DefaultSettings> {
    const std::string path = UserSettingsPath(process);
    const Result<bool> listed = ListedAsNormalFile(files, path);
    if (!listed) return listed.error();
    return DefaultSettings{path, *listed};
  };
  if (process.RunsFromSystemFolder()) return in_user_folder();
  const std::string folder = ProgramFolder(process);
  const std::string beside = folder + SettingsFileName(process);
  const Result<bool> listed = ListedAsNormalFile(files, beside);
  if (!listed) return listed.error();
  if (*listed) return DefaultSettings{beside, true};
  if (files.CanWriteInFolder(folder)) return DefaultSettings{beside, false};
  return in_user_folder();
}

// A redirect without a folder of its own counts from the folder of the file that names it, so the
// result does not depend on the folder the program was started from.
std::string RedirectTarget(const std::string& redirect, const std::string& default_path) {
  const bool relative = kHostPathStyle == PathStyle::kPosix ? redirect.front() != Separator()
                                                            : FolderPart(redirect).empty();
  return relative ? FolderPart(default_path) + redirect : redirect;
}

// Whether a value, once stored, reads back as exactly itself: not cut at its first zero, CR or LF
// byte, nor at the read limit.
bool ReadsBackAsItself(const std::string& value) {
  constexpr std::string_view kSection = "s", kKey = "k";
  return ProfileReadValue(ProfileSetValue("", kSection, kKey, value), kSection, kKey) == value;
}

}  // namespace

const std::vector<BuiltInSignature>& BuiltInSignatures() {
  static const std::vector<BuiltInSignature> table = [] {
    std::vector<BuiltInSignature> rows;
    for (const BuiltInRow& row : kBuiltInSignatures) {
      rows.push_back({row.key, std::string(row.bytes)});
    }
    return rows;
  }();
  return table;
}

std::string ProgramSetting(const std::string& executable_path, PathStyle style) {
  // A POSIX executable has no extension to add, and its name in another letter case would name
  // another file.
  if (style == PathStyle::kPosix) return executable_path;
  return WithClosingSeparator(FolderPart(executable_path, style), style) +
         AsciiLower(ExecutableName(executable_path, style)) + ".exe";
}

SettingsFile::SettingsFile(FileServices& files, ProcessServices& process)
    : files_(files), process_(process) {}

Result<SettingsFile::Resolved> SettingsFile::Resolve() const {
  const Result<DefaultSettings> found = DefaultSettingsPath(files_, process_);
  if (!found) return found.error();
  const std::string& default_path = found->path;
  if (!found->listed) return Resolved{default_path, default_path, {}, false, std::nullopt};
  const std::optional<std::string> file = ContentOf(files_, default_path);
  const Resolved as_default{default_path, default_path, {}, true, file};
  // The whole value, not what a read gives: a value longer than that reads cut.
  const std::string redirect =
      file ? ProfileWholeValue(*file, Section(), "IniFile") : std::string();
  if (redirect.empty()) return as_default;
  const std::string target = RedirectTarget(redirect, default_path);
  if (target == default_path) return as_default;

  const Result<std::optional<FileInfo>> target_info = files_.InfoOfPath(target);
  const std::string unreachable = target_info ? std::string() : target_info.error().reason();
  const std::optional<FileInfo> info = target_info ? *target_info : std::nullopt;
  if (info) {
    const Result<std::optional<FileInfo>> default_info = files_.InfoOfPath(default_path);
    if (!default_info) return default_info.error();
    if (*default_info && info->id == (*default_info)->id) return as_default;
  }
  auto not_followed = [&](const std::string& why) -> Result<Resolved> {
    Resolved resolved = as_default;
    resolved.redirect_problem =
        "IniFile in " + default_path + " " + why + "; " + default_path + " is used instead.";
    return resolved;
  };
  if (ValueAsRead(redirect) != redirect) {
    return not_followed("is longer than the " + std::to_string(kProfileValueLimit) +
                        " bytes a setting is read with");
  }
  if (!unreachable.empty()) {
    return not_followed("names " + target + ", which cannot be reached: " + unreachable);
  }
  if (!info) {
    // A file that does not exist yet becomes the settings file where it can be made: nothing
    // lies at its name (not even a link that leads nowhere) and its folder exists. Its first
    // write makes it.
    const std::string folder = WithoutClosingSeparator(FolderPart(target));
    if (files_.NameIsTaken(target) || !files_.IsFolder(folder.empty() ? "." : folder)) {
      return not_followed("names " + target + ", which does not exist");
    }
  } else if (info->kind == FileKind::kFolder) {
    return not_followed("names the folder " + target);
  } else if (info->kind != FileKind::kRegular) {
    return not_followed("names " + target + ", which is " + kNotARegularFile);
  }
  const Result<std::string> problem = ChkFileProblem(target);
  if (!problem) return problem.error();
  if (!problem->empty()) return not_followed("names " + target + ": " + *problem);
  return Resolved{target, default_path, {}, false, std::nullopt};
}

Result<ProfileKeyList> SettingsFile::KeyList() const {
  const Result<Resolved> where = Resolve();
  if (!where) return where.error();
  const std::optional<std::string> file = Content(*where);
  return file ? ProfileKeyNames(*file, Section()) : ProfileKeyList{};
}

std::optional<std::string> SettingsFile::Content(const Resolved& where) const {
  if (where.content_read) return where.content;
  return ContentOf(files_, where.path);
}

Result<std::string> SettingsFile::Path() const {
  const Result<Resolved> where = Resolve();
  if (!where) return where.error();
  return where->path;
}

Result<std::string> SettingsFile::RedirectProblem() const {
  const Result<Resolved> where = Resolve();
  if (!where) return where.error();
  return where->redirect_problem;
}

std::string SettingsFile::Section() const { return AsciiLower(ExecutableName(process_)); }

Result<std::string> SettingsFile::Read(const std::string& key) const {
  const Result<Resolved> where = Resolve();
  if (!where) return where.error();
  const std::optional<std::string> file = Content(*where);
  return file ? ProfileReadValue(*file, Section(), key) : std::string();
}

Result<std::string> SettingsFile::ReadOption(const std::string& key) const {
  const Result<Resolved> where = Resolve();
  if (!where) return where.error();
  const std::optional<std::string> file = Content(*where);
  return file ? ProfileReadValue(*file, "options", key) : std::string();
}

Status SettingsFile::Write(const std::string& key, const std::string& value) {
  const Result<std::string> path = Path();
  if (!path) return path.error();
  return WriteTo(*path, key, value, /*only_where_empty=*/false);
}

Status SettingsFile::WriteIfMissing(const std::string& key, const std::string& value) {
  const Result<Resolved> resolved = Resolve();
  if (!resolved) return resolved.error();
  const std::string& path = resolved->path;
  if (const std::optional<std::string> file = Content(*resolved);
      file && !ProfileReadValue(*file, Section(), key).empty()) {
    return {};
  }
  // Another run may store the key between this read and the write: the write looks again under
  // the lock.
  return WriteTo(path, key, value, /*only_where_empty=*/true);
}

Result<std::vector<std::string>> SettingsFile::KeyNames() const {
  Result<ProfileKeyList> list = KeyList();
  if (!list) return list.error();
  return std::move(list->names);
}

Result<std::vector<std::string>> SettingsFile::FileTypes() const {
  Result<ProfileKeyList> key_list = KeyList();
  if (!key_list) return key_list.error();
  ProfileKeyList& list = *key_list;
  std::vector<std::string> file_types;
  file_types.reserve(list.names.size());
  for (std::size_t i = 0; i < list.names.size(); ++i) {
    std::string& name = list.names[i];
    // A name cut short by the list's limit is not what the file holds, so it is not compared with
    // the bookkeeping keys; it is offered as a file type whatever it reads.
    const bool cut = list.last_name_cut && i + 1 == list.names.size();
    if (cut || (name != "Program" && name != "IniFile")) file_types.push_back(std::move(name));
  }
  return file_types;
}

Status SettingsFile::ProtectChkFiles(const std::string& folder, FileIdSet chk_files) {
  chk_files_ = std::move(chk_files);
  Result<std::optional<FileInfo>> folder_info = files_.InfoOfPath(folder.empty() ? "." : folder);
  if (!folder_info) return folder_info.error();
  chk_folder_ = *folder_info;
  return {};
}

Result<std::string> SettingsFile::ChkFileProblem(const std::string& path) const {
  if (chk_files_.empty() && !chk_folder_) return std::string();
  const Result<std::optional<FileInfo>> info = files_.InfoOfPath(path);
  if (!info) return info.error();
  if (*info && chk_files_.Contains((*info)->id)) {
    return std::string("it is one of the CHK files being recovered, which are never written");
  }
  if (chk_folder_ && WildcardMatch("*.chk", FileNamePart(path))) {
    const std::string folder = FolderPart(path);
    const Result<std::optional<FileInfo>> folder_info =
        files_.InfoOfPath(folder.empty() ? "." : folder);
    if (!folder_info) return folder_info.error();
    if (*folder_info && (*folder_info)->id == chk_folder_->id) {
      return std::string("CHK files in the folder being recovered are never written");
    }
  }
  return std::string();
}

Result<SeedResult> SettingsFile::SeedDefaults() {
  SeedResult result;
  auto keep_first_failure = [&result](Status status) {
    if (!status && result.stored) result.stored = std::move(status);
  };
  const Result<Resolved> found = Resolve();
  if (!found) return found.error();
  const Resolved& resolved = *found;
  result.redirect_problem = resolved.redirect_problem;
  keep_first_failure(WriteTo(resolved.path, "Program", ProgramSetting(process_.ExecutablePath()),
                             /*only_where_empty=*/false));
  // A path that would be stored otherwise than it is would, read back, name another file.
  if (ReadsBackAsItself(resolved.path) &&
      RedirectTarget(resolved.path, resolved.default_path) == resolved.path) {
    keep_first_failure(WriteIfMissing("IniFile", resolved.path));
  }
  // Every row resolves the path anew, so a hand edit of the redirect between rows counts.
  for (const BuiltInSignature& signature : BuiltInSignatures()) {
    keep_first_failure(WriteIfMissing(signature.file_type, signature.bytes));
  }
  if (!result.stored) {
    const Result<Resolved> now = Resolve();
    if (!now) return now.error();
    const std::optional<std::string> file = Content(*now);
    const Result<std::string> problem = ChkFileProblem(now->path);
    if (!problem) return problem.error();
    result.use_built_in = !file || !ProfileHasSection(*file, Section()) || !problem->empty();
  }
  return result;
}

Status SettingsFile::WriteTo(const std::string& path, const std::string& key,
                             const std::string& value, bool only_where_empty) {
  const Result<std::string> problem = ChkFileProblem(path);
  if (!problem) return problem.error();
  if (!problem->empty()) return Error("write to", path, *problem);
  // The user's configuration folder is made only when a value is about to be written there.
  if (path == UserSettingsPath(process_)) {
    const std::string folder = FolderPart(path);
    if (!files_.IsFolder(folder) && !files_.CreateFolders(folder)) {
      return Error("write to", path, "its folder cannot be made");
    }
  }
  return ProfileWriteString(files_, Section(), key, value, path, only_where_empty);
}

}  // namespace tumbo
