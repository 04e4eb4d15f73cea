// Path helpers on byte-string text. None of them changes its argument; positions count from the
// start of the text and characters are compared exactly.
//
// Two styles: the Windows style (backslash separator, and a colon rule for drive prefixes such as
// "C:FILE0000.CHK") and the POSIX style ('/' is the only separator, no colon rule). The host's
// style is the default. For every text t and either style, FolderPart(t) + FileNamePart(t) == t.
#pragma once

#include <string>
#include <string_view>

namespace tumbo {

enum class PathStyle { kWindows, kPosix };

// The build says which system it is for (src/common/CMakeLists.txt).
inline constexpr PathStyle kHostPathStyle =
    TUMBO_WINDOWS_PATHS ? PathStyle::kWindows : PathStyle::kPosix;

// The folder separator of a style: '\\' or '/'.
char Separator(PathStyle style = kHostPathStyle);

// The text after the last separator (empty when the text ends in one). Windows style without a
// backslash but with a colon anywhere: the text from its third character on (empty when shorter).
// Otherwise the whole text.
std::string FileNamePart(const std::string& path, PathStyle style = kHostPathStyle);

// The text after the last dot of FileNamePart(path); empty when that part holds no dot or ends in
// one. Dots in the folder part do not count.
std::string FileExtension(const std::string& path, PathStyle style = kHostPathStyle);

// The text up to and including the last separator. Windows style without a backslash but with a
// colon anywhere: its first two characters (the whole text when shorter). Otherwise empty.
std::string FolderPart(const std::string& path, PathStyle style = kHostPathStyle);

// The text before the first dot (empty when it begins with one); the whole text without a dot.
std::string BaseName(const std::string& name);

// True when the last character of the text is the style's separator.
bool EndsInSeparator(const std::string& path, PathStyle style = kHostPathStyle);

// The text with the separator appended unless its last character already is one. An empty text
// gets one too, as "made to end in a separator" asks.
std::string WithClosingSeparator(const std::string& folder, PathStyle style = kHostPathStyle);

// The text without the separators it ends in; a root keeps its own, as it names a folder only
// with it: "/" (in the Windows style "\", and "C:\" after a drive).
std::string WithoutClosingSeparator(std::string path, PathStyle style = kHostPathStyle);

// The byte in lower case where it is an ASCII capital letter; every other byte as it is.
inline char AsciiLowerLetter(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Upper case of ASCII letters only; every other byte is kept as it is.
std::string AsciiUpper(std::string text);
std::string AsciiLower(std::string text);

// ASCII letters compared without regard to case; other bytes exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace tumbo
