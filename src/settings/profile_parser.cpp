// The parsing core of the profile store; its contract is in profile_parser.h, the file format in
// profile_store.h.
#include "settings/profile_parser.h"

namespace tumbo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view TrimLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsProfileBlank(text[i])) ++i;
  return text.substr(i);
}

std::string_view TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && IsProfileBlank(text[n - 1])) --n;
  return text.substr(0, n);
}

// Fills in what the line's text (without its line end and byte order mark) means; text_begin is
// where that text begins in the file.
void Interpret(std::string_view text, std::size_t text_begin, ProfileLine& line) {
  // Every field is reset because callers reuse one ProfileLine across Next calls; otherwise a
  // comment line would keep the previous key's name and value.
  line.kind = ProfileLine::Kind::kOther;
  line.name = line.value = {};
  line.value_begin = 0;
  const std::string_view start = TrimLeft(text);
  if (start.empty() || start.front() == ';') return;
  if (start.front() == '[') {
    // The name runs to the last ']', so "[a]b]" gives the section "a]b".
    const std::size_t close = start.rfind(']');
    // A '[' line without any ']' is not a section and can still be a key: "[x=1" is key "[x" with
    // value "1".
    if (close != std::string_view::npos) {
      line.kind = ProfileLine::Kind::kSection;
      line.name = TrimProfileBlanks(start.substr(1, close - 1));
      return;
    }
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return;
  line.name = TrimProfileBlanks(text.substr(0, equals));
  if (line.name.empty()) return;
  line.kind = ProfileLine::Kind::kKey;
  std::size_t value_offset = equals + 1;
  while (value_offset < text.size() && IsProfileBlank(text[value_offset])) ++value_offset;
  line.value_begin = text_begin + value_offset;
  const std::string_view stored = TrimRight(text.substr(value_offset));
  // Only the outer matching pair goes: a stored "'x'" reads as 'x'.
  line.value = IsQuotedValue(stored) ? stored.substr(1, stored.size() - 2) : stored;
}

}  // namespace

// LF is not a blank because lines are split on it before any trimming.
bool IsProfileBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimProfileBlanks(std::string_view text) { return TrimRight(TrimLeft(text)); }

bool IsQuotedValue(std::string_view stored) {
  return stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') &&
         stored.back() == stored.front();
}

bool ProfileParser::Next(ProfileLine& line) {
  if (position_ >= file_.size()) return false;
  line.begin = position_;
  const std::size_t lf = file_.find('\n', position_);
  if (lf == std::string_view::npos) {
    line.content_end = line.end = file_.size();
  } else {
    line.end = lf + 1;
    // A CR is dropped only inside this line: for "a\r\n", lf is 2 and content_end is 1.
    line.content_end = (lf > position_ && file_[lf - 1] == '\r') ? lf - 1 : lf;
  }
  position_ = line.end;
  std::size_t text_begin = line.begin;
  // The mark is skipped only at offset 0, and text_begin moves past it so value_begin stays a file
  // offset.
  if (text_begin == 0 && file_.substr(0, line.content_end).starts_with(kByteOrderMark)) {
    text_begin = kByteOrderMark.size();
  }
  Interpret(file_.substr(text_begin, line.content_end - text_begin), text_begin, line);
  return true;
}

}  // namespace tumbo
