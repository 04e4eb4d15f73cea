// The parsing core of the profile store: walks a profile file's bytes line by line and says what
// each line is (a section, a key with its value, or neither) by the rules told in profile_store.h.
// It owns nothing, keeps no state between calls and touches no disk: every name and value it hands
// out is a view into the bytes it was given, beside the offsets a writer needs to change one line.
// Values come out whole; the read limits are profile_store's.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/paths.h"

namespace tumbo {

// The blanks that names and values are trimmed of: space, tab, CR, VT and FF.
bool IsProfileBlank(char c);
std::string_view TrimProfileBlanks(std::string_view text);

// Whether a value as stored is enclosed in a matching pair of double or single quotes, which a
// read drops.
bool IsQuotedValue(std::string_view stored);

// One line of a profile file: where it lies in the file and what it is.
struct ProfileLine {
  enum class Kind { kOther, kSection, kKey };

  std::size_t begin = 0;        // first byte
  std::size_t content_end = 0;  // end of the text, before CR LF or LF
  std::size_t end = 0;          // behind the line end
  Kind kind = Kind::kOther;
  std::string_view name;        // a section's or key's name, trimmed
  std::string_view value;       // a key's value as read, whole: trimmed, its outer quotes dropped
  std::size_t value_begin = 0;  // where a key's value as stored (quotes on) begins in the file

  bool has_end() const { return end > content_end; }
};

// Hands out the lines of a file in order.
class ProfileParser {
 public:
  explicit ProfileParser(std::string_view file) : file_(file) {}

  // Reads the next line into line; false behind the last one.
  bool Next(ProfileLine& line);

 private:
  std::string_view file_;
  std::size_t position_ = 0;
};

// Calls visit(line) for every key line of the first section named `section` (trimmed, ASCII letter
// case ignored), in file order, until visit returns false; later sections of that name do not
// count. Gives the section's own line where the file holds that section.
template <typename Visit>
std::optional<ProfileLine> ForEachKeyOf(std::string_view file, std::string_view section,
                                        Visit visit) {
  section = TrimProfileBlanks(section);
  ProfileParser parser(file);
  ProfileLine line;
  std::optional<ProfileLine> header;
  while (parser.Next(line)) {
    if (line.kind == ProfileLine::Kind::kSection) {
      if (header) break;
      if (EqualsIgnoringAsciiCase(line.name, section)) header = line;
    } else if (header && line.kind == ProfileLine::Kind::kKey) {
      if (!visit(line)) break;
    }
  }
  return header;
}

}  // namespace tumbo
