// Fuzzes the path helpers on arbitrary text, in both path styles:
//  - FolderPart(t) + FileNamePart(t) gives t again;
//  - FolderPart is empty or ends in the separator (or, in the Windows style without a backslash,
//    is the two-character drive prefix), and FileNamePart holds no separator;
//  - FileExtension is a suffix of FileNamePart, behind a dot, and holds no dot;
//  - BaseName is a prefix of its text, holds no dot, and is the whole text when it has none;
//  - WithClosingSeparator appends the separator only where it is missing;
//  - the ASCII case helpers keep every byte that is not an ASCII letter.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/paths.h"
#include "common/wildcard.h"

namespace {

void Check(bool ok, const char* what, const std::string& text) {
  if (ok) return;
  std::fprintf(stderr, "paths: %s (text of %zu bytes)\n", what, text.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using tumbo::PathStyle;

  for (PathStyle style : {PathStyle::kWindows, PathStyle::kPosix}) {
    const char separator = tumbo::Separator(style);
    const std::string folder = tumbo::FolderPart(text, style);
    const std::string name = tumbo::FileNamePart(text, style);
    const std::string extension = tumbo::FileExtension(text, style);

    Check(folder + name == text, "FolderPart + FileNamePart is not the text", text);
    Check(name.find(separator) == std::string::npos, "FileNamePart holds a separator", text);
    const bool drive_prefix = style == PathStyle::kWindows &&
                              text.find(separator) == std::string::npos &&
                              text.find(':') != std::string::npos;
    if (drive_prefix) {
      Check(folder == text.substr(0, 2), "FolderPart of a drive path is not its prefix", text);
    } else {
      Check(folder.empty() || folder.back() == separator, "FolderPart ends elsewhere", text);
    }
    Check(extension.find('.') == std::string::npos, "FileExtension holds a dot", text);
    Check(name.ends_with(extension), "FileExtension is not a suffix of FileNamePart", text);
    if (!extension.empty()) {
      Check(name.ends_with("." + extension), "FileExtension does not follow a dot", text);
    } else {
      Check(name.find('.') == std::string::npos || name.back() == '.',
            "FileExtension is empty though the name has one", text);
    }
    Check(tumbo::EndsInSeparator(text, style) == (!text.empty() && text.back() == separator),
          "EndsInSeparator", text);
    const std::string closed = tumbo::WithClosingSeparator(text, style);
    Check(closed == (tumbo::EndsInSeparator(text, style) ? text : text + separator),
          "WithClosingSeparator", text);
  }

  for (const std::string& t : {text, tumbo::FileNamePart(text)}) {
    const std::string base = tumbo::BaseName(t);
    Check(t.starts_with(base), "BaseName is not a prefix", t);
    Check(base.find('.') == std::string::npos, "BaseName holds a dot", t);
    Check(base.size() == t.size() || t[base.size()] == '.', "BaseName does not end at a dot", t);
  }

  const std::string upper = tumbo::AsciiUpper(text), lower = tumbo::AsciiLower(text);
  Check(upper.size() == text.size() && lower.size() == text.size(), "case changed a length", text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    Check(letter || (upper[i] == c && lower[i] == c), "case changed a byte that is no letter",
          text);
  }
  Check(tumbo::EqualsIgnoringAsciiCase(upper, lower), "upper and lower case differ", text);
  // A name without wildcards is matched by itself in any letter case.
  if (text.find_first_of("*?") == std::string::npos) {
    Check(tumbo::WildcardMatch(upper, lower), "a plain name does not match itself", text);
  }
  return 0;
}
