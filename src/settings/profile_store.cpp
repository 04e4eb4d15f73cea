// The profile store; its contract is in profile_store.h.
#include "settings/profile_store.h"

#include <algorithm>
#include <optional>

#include "common/paths.h"
#include "platform/error.h"
#include "settings/profile_parser.h"

namespace tumbo {

namespace {

// The value of key in the first section named `section`, whole, as a view into the file.
std::string_view FindValue(std::string_view file, std::string_view section, std::string_view key) {
  key = TrimProfileBlanks(key);
  std::string_view value;
  ForEachKeyOf(file, section, [&](const ProfileLine& line) {
    if (!EqualsIgnoringAsciiCase(line.name, key)) return true;
    value = line.value;
    return false;
  });
  return value;
}

// Adds one key line's name to the key list as the platform's list takes it: each name followed by
// a 0 (so a 0 inside a name ends a name there), the whole cut at kProfileKeyListLimit characters.
// `characters` counts what the list holds so far. False once the list is full.
bool AddToKeyList(ProfileKeyList& list, std::size_t& characters, std::string_view name) {
  for (;;) {
    const std::size_t zero = name.find('\0');
    const std::string_view piece = name.substr(0, zero);
    const std::size_t room = kProfileKeyListLimit - characters;  // never 0 here
    if (piece.size() + 1 > room) {
      list.names.emplace_back(piece.substr(0, room));
      list.last_name_cut = true;
      return false;
    }
    list.names.emplace_back(piece);
    characters += piece.size() + 1;
    if (characters == kProfileKeyListLimit) return false;
    if (zero == std::string_view::npos) return true;
    name.remove_prefix(zero + 1);
  }
}

// The line end the file uses: that of its first line, CR LF where there is none.
std::string_view LineEndOf(std::string_view file) {
  const std::size_t lf = file.find('\n');
  if (lf == std::string_view::npos) return "\r\n";
  return (lf > 0 && file[lf - 1] == '\r') ? "\r\n" : "\n";
}

// The value as it goes into its line: cut at its first 0, CR or LF, and put in double quotes
// where reading would otherwise trim it or drop its own quotes (double or single ones): a read
// drops only the outer pair.
std::string StoredForm(std::string_view value) {
  value =
      value.substr(0, std::min(value.find_first_of(std::string_view("\0\r\n", 3)), value.size()));
  const bool needs_quotes =
      !value.empty() &&
      (IsProfileBlank(value.front()) || IsProfileBlank(value.back()) || IsQuotedValue(value));
  std::string stored;
  stored.reserve(value.size() + 2);
  if (needs_quotes) stored += '"';
  stored += value;
  if (needs_quotes) stored += '"';
  return stored;
}

bool HoldsLineBreakOrZero(std::string_view name) {
  return name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

}  // namespace

std::string_view ValueAsRead(std::string_view whole_value) {
  return whole_value.substr(0, kProfileValueLimit);
}

std::string ProfileWholeValue(std::string_view file, std::string_view section,
                              std::string_view key) {
  return std::string(FindValue(file, section, key));
}

std::string ProfileReadValue(std::string_view file, std::string_view section,
                             std::string_view key) {
  return std::string(ValueAsRead(FindValue(file, section, key)));
}

bool ProfileHasSection(std::string_view file, std::string_view section) {
  return ForEachKeyOf(file, section, [](const ProfileLine&) { return false; }).has_value();
}

ProfileKeyList ProfileKeyNames(std::string_view file, std::string_view section) {
  ProfileKeyList list;
  std::size_t characters = 0;
  ForEachKeyOf(file, section,
               [&](const ProfileLine& line) { return AddToKeyList(list, characters, line.name); });
  return list;
}

std::string ProfileNameProblem(std::string_view section, std::string_view key) {
  key = TrimProfileBlanks(key);
  if (key.empty()) return "the key name is empty";
  if (HoldsLineBreakOrZero(key)) return "the key name holds a line break or a zero byte";
  if (key.find('=') != std::string_view::npos) return "the key name holds '='";
  if (key.front() == ';') return "a key name beginning with ';' would read as a comment";
  if (key.front() == '[') return "a key name beginning with '[' would read as a section line";
  if (HoldsLineBreakOrZero(section)) return "the section name holds a line break or a zero byte";
  return {};
}

std::string ProfileSetValue(std::string_view file, std::string_view section, std::string_view key,
                            std::string_view value) {
  if (!ProfileNameProblem(section, key).empty()) return std::string(file);
  section = TrimProfileBlanks(section);
  key = TrimProfileBlanks(key);
  const std::string stored = StoredForm(value);
  const std::string_view line_end = LineEndOf(file);

  std::optional<ProfileLine> found;
  std::optional<ProfileLine> last_key;
  const std::optional<ProfileLine> header =
      ForEachKeyOf(file, section, [&](const ProfileLine& line) {
        if (!found && EqualsIgnoringAsciiCase(line.name, key)) found = line;
        last_key = line;
        return true;
      });

  std::string result;
  if (found) {
    result.reserve(file.size() + stored.size());
    result.append(file.substr(0, found->value_begin));
    result.append(stored);
    result.append(file.substr(found->content_end));
    return result;
  }

  std::string addition;
  std::size_t insert_at = file.size();
  if (header) {
    const ProfileLine& after = last_key ? *last_key : *header;
    insert_at = after.end;
    if (!after.has_end()) addition.append(line_end);
  } else {
    if (!file.empty() && file.back() != '\n') addition.append(line_end);
    addition.append("[").append(section).append("]").append(line_end);
  }
  addition.append(key).append("=").append(stored).append(line_end);

  result.reserve(file.size() + addition.size());
  result.append(file.substr(0, insert_at));
  result.append(addition);
  result.append(file.substr(insert_at));
  return result;
}

Status ProfileWriteString(FileServices& files, std::string_view section, std::string_view key,
                          std::string_view value, const std::string& path, bool only_where_empty) {
  const std::string problem = ProfileNameProblem(section, key);
  if (!problem.empty()) return Error("write to", path, problem);

  // Without the lock the write goes on all the same: see the contract.
  const Result<std::unique_ptr<FileLock>> lock = files.LockForUpdate(path);
  const Result<std::optional<std::string>> read = files.ReadWholeFile(path);
  if (!read) {
    // Only a file that does not exist starts empty; one that cannot be read must not be replaced
    // by a file holding nothing but this key.
    const Result<std::optional<FileInfo>> info = files.InfoOfPath(path);
    if (!info) return info.error();
    switch ((*info) ? (*info)->kind : FileKind::kRegular) {
      case FileKind::kRegular:
        return Error("write to", path, "it exists but cannot be read");
      case FileKind::kFolder:
        return Error("write to", path, "it is a folder");
      case FileKind::kOther:
        return Error("read", path, kNotARegularFile);
    }
  }
  const std::string old = read->value_or(std::string());
  if (only_where_empty && !ProfileReadValue(old, section, key).empty()) return {};
  const std::string changed = ProfileSetValue(old, section, key, value);
  if (changed == old) return {};
  return files.ReplaceFile(path, changed);
}

}  // namespace tumbo
