/*
 * Splits paths into folder, file name and extension, and adds or trims closing separators, in
 * either separator style. FileNamePart and FolderPart both cut at FolderLength, so joined back
 * together they give the input. The case helpers change ASCII letters only, one byte at a time.
 */
#include "common/paths.h"

#include <algorithm>

namespace tumbo {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Where the folder part ends: the length of FolderPart(path).
std::size_t FolderLength(const std::string& path, PathStyle style) {
  const std::size_t last = path.rfind(Separator(style));
  if (last != std::string::npos) return last + 1;
  // A Windows drive prefix without a backslash is cut after two characters wherever the colon is:
  // "C:FILE0000.CHK" splits into "C:" and "FILE0000.CHK".
  if (style == PathStyle::kWindows && path.find(':') != std::string::npos) {
    return std::min<std::size_t>(2, path.size());
  }
  return 0;
}

}  // namespace

char Separator(PathStyle style) { return style == PathStyle::kWindows ? '\\' : '/'; }

std::string FileNamePart(const std::string& path, PathStyle style) {
  return path.substr(FolderLength(path, style));
}

std::string FolderPart(const std::string& path, PathStyle style) {
  return path.substr(0, FolderLength(path, style));
}

std::string FileExtension(const std::string& path, PathStyle style) {
  const std::string name = FileNamePart(path, style);
  const std::size_t dot = name.rfind('.');
  // A name ending in a dot yields an empty extension, as substr from its size is empty.
  if (dot == std::string::npos) return {};
  return name.substr(dot + 1);
}

// Without a dot, find gives npos and substr keeps the whole text.
std::string BaseName(const std::string& name) { return name.substr(0, name.find('.')); }

bool EndsInSeparator(const std::string& path, PathStyle style) {
  return !path.empty() && path.back() == Separator(style);
}

std::string WithClosingSeparator(const std::string& folder, PathStyle style) {
  return EndsInSeparator(folder, style) ? folder : folder + Separator(style);
}

std::string WithoutClosingSeparator(std::string path, PathStyle style) {
  const bool after_drive = style == PathStyle::kWindows && path.size() >= 3 && path[1] == ':' &&
                           path[2] == Separator(style);
  // The root keeps its separator: three characters for "C:\", otherwise one, so "/" stays while
  // "a//" becomes "a".
  const std::size_t root_size = after_drive ? 3 : 1;
  while (path.size() > root_size && EndsInSeparator(path, style)) path.pop_back();
  return path;
}

std::string AsciiUpper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), UpperAscii);
  return text;
}

std::string AsciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), AsciiLowerLetter);
  return text;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLowerLetter(x) == AsciiLowerLetter(y);
         });
}

}  // namespace tumbo
