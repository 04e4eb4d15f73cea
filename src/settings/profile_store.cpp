// The profile store; its contract is in profile_store.h.
#include "settings/profile_store.h"

#include <algorithm>
#include <optional>

#include "common/paths.h"
#include "platform/error.h"

namespace tumbo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

std::string_view TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && IsBlank(text[n - 1])) --n;
  return text.substr(0, n);
}

std::string_view Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

// One line of the file, as offsets into it.
struct Line {
  std::size_t begin = 0;        // first byte
  std::size_t content_end = 0;  // end of the text, before CR LF or LF
  std::size_t end = 0;          // behind the line end
  bool has_end() const { return end > content_end; }
};

// Walks the lines of a file in order.
class LineReader {
 public:
  explicit LineReader(std::string_view file) : file_(file) {}

  bool Next(Line& line) {
    if (position_ >= file_.size()) return false;
    line.begin = position_;
    const std::size_t lf = file_.find('\n', position_);
    if (lf == std::string_view::npos) {
      line.content_end = line.end = file_.size();
    } else {
      line.end = lf + 1;
      line.content_end = (lf > position_ && file_[lf - 1] == '\r') ? lf - 1 : lf;
    }
    position_ = line.end;
    return true;
  }

  // The text of a line, without its line end (and without a byte order mark on the first line).
  std::string_view Text(const Line& line) const {
    std::string_view text = file_.substr(line.begin, line.content_end - line.begin);
    if (line.begin == 0 && text.starts_with(kByteOrderMark)) text.remove_prefix(3);
    return text;
  }

 private:
  std::string_view file_;
  std::size_t position_ = 0;
};

enum class LineKind { kOther, kSection, kKey };

// What a line means.
struct Meaning {
  LineKind kind = LineKind::kOther;
  std::string_view name;         // section or key name, trimmed
  std::string_view value;        // a key's value, trimmed, quotes still on
  std::size_t value_offset = 0;  // where a key's value starts in the text (after '=' and blanks)
};

Meaning Interpret(std::string_view text) {
  Meaning meaning;
  const std::string_view start = TrimLeft(text);
  if (start.empty() || start.front() == ';') return meaning;
  if (start.front() == '[') {
    const std::size_t close = start.rfind(']');
    if (close != std::string_view::npos) {
      meaning.kind = LineKind::kSection;
      meaning.name = Trim(start.substr(1, close - 1));
      return meaning;
    }
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return meaning;
  meaning.name = Trim(text.substr(0, equals));
  if (meaning.name.empty()) return meaning;
  meaning.kind = LineKind::kKey;
  std::size_t value_offset = equals + 1;
  while (value_offset < text.size() && IsBlank(text[value_offset])) ++value_offset;
  meaning.value_offset = value_offset;
  meaning.value = TrimRight(text.substr(value_offset));
  return meaning;
}

// Whether the value is enclosed in a matching pair of double or single quotes, which a read drops.
bool IsQuoted(std::string_view value) {
  return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
         value.back() == value.front();
}

std::string_view Unquoted(std::string_view value) {
  return IsQuoted(value) ? value.substr(1, value.size() - 2) : value;
}

// Calls visit(line, meaning) for every key line of the first section named `section`, in file
// order, until visit returns false. Returns the section line when the section exists.
template <typename Visit>
std::optional<Line> VisitSection(std::string_view file, std::string_view section, Visit visit) {
  section = Trim(section);
  LineReader reader(file);
  Line line;
  std::optional<Line> header;
  while (reader.Next(line)) {
    const Meaning meaning = Interpret(reader.Text(line));
    if (meaning.kind == LineKind::kSection) {
      if (header) break;  // the section ends here; later ones of the same name do not count
      if (EqualsIgnoringAsciiCase(meaning.name, section)) header = line;
    } else if (header && meaning.kind == LineKind::kKey) {
      if (!visit(line, meaning)) break;
    }
  }
  return header;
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
      !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || IsQuoted(value));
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

std::string ProfileReadValue(std::string_view file, std::string_view section, std::string_view key,
                             std::size_t limit) {
  key = Trim(key);
  std::string_view value;
  VisitSection(file, section, [&](const Line&, const Meaning& meaning) {
    if (!EqualsIgnoringAsciiCase(meaning.name, key)) return true;
    value = Unquoted(meaning.value);
    return false;
  });
  return std::string(value.substr(0, std::min(value.size(), limit)));
}

bool ProfileHasSection(std::string_view file, std::string_view section) {
  return VisitSection(file, section, [](const Line&, const Meaning&) { return false; }).has_value();
}

std::string ProfileKeyNames(std::string_view file, std::string_view section) {
  std::string list;
  VisitSection(file, section, [&](const Line&, const Meaning& meaning) {
    list.append(meaning.name);
    list.push_back('\0');
    if (list.size() < kProfileKeyListLimit) return true;
    list.resize(kProfileKeyListLimit);
    return false;
  });
  return list;
}

std::string ProfileNameProblem(std::string_view section, std::string_view key) {
  key = Trim(key);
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
  section = Trim(section);
  key = Trim(key);
  const std::string stored = StoredForm(value);
  const std::string_view line_end = LineEndOf(file);

  std::optional<Line> found;
  std::size_t found_value_offset = 0;
  std::optional<Line> last_key;
  const std::optional<Line> header =
      VisitSection(file, section, [&](const Line& line, const Meaning& meaning) {
        if (!found && EqualsIgnoringAsciiCase(meaning.name, key)) {
          found = line;
          found_value_offset = meaning.value_offset;
        }
        last_key = line;
        return true;
      });

  std::string result;
  if (found) {
    // The text of the first line may start behind a byte order mark; offsets count from it.
    const std::size_t skipped =
        (found->begin == 0 && file.starts_with(kByteOrderMark)) ? kByteOrderMark.size() : 0;
    const std::size_t value_begin = found->begin + skipped + found_value_offset;
    result.reserve(file.size() + stored.size());
    result.append(file.substr(0, value_begin));
    result.append(stored);
    result.append(file.substr(found->content_end));
    return result;
  }

  std::string addition;
  std::size_t insert_at = file.size();
  if (header) {
    const Line& after = last_key ? *last_key : *header;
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

namespace {

// The file's content; empty where it is missing or cannot be read.
std::string ContentOrEmpty(FileServices& files, const std::string& path) {
  const Result<std::optional<std::string>> file = files.ReadWholeFile(path);
  return file && *file ? **file : std::string();
}

}  // namespace

std::string ProfileGetString(FileServices& files, std::string_view section, std::string_view key,
                             const std::string& path) {
  return ProfileReadValue(ContentOrEmpty(files, path), section, key);
}

std::string ProfileGetKeyNames(FileServices& files, std::string_view section,
                               const std::string& path) {
  return ProfileKeyNames(ContentOrEmpty(files, path), section);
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
