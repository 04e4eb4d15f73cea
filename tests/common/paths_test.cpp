/*
 * Table-driven tests of the path helpers in both the Windows and the POSIX style, plus the host
 * default separator, the closing-separator helpers and the ASCII-only case functions. ExpectCase
 * checks one row against FolderPart, FileNamePart, FileExtension and BaseName. Each table test
 * feeds its rows to ExpectCase with one style, and SCOPED_TRACE names the failing text.
 */
#include "common/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tumbo {
namespace {

// All fields are expected results for text, except base_of_file_name, which is BaseName applied to
// the file name part and not to the whole text.
struct PathCase {
  const char* text;
  const char* folder;
  const char* file_name;
  const char* extension;
  const char* base_of_file_name;
};

void ExpectCase(const PathCase& c, PathStyle style) {
  SCOPED_TRACE(std::string("text: \"") + c.text + "\"");
  EXPECT_EQ(FolderPart(c.text, style), c.folder);
  EXPECT_EQ(FileNamePart(c.text, style), c.file_name);
  EXPECT_EQ(FileExtension(c.text, style), c.extension);
  EXPECT_EQ(BaseName(FileNamePart(c.text, style)), c.base_of_file_name);
  // Folder part and file name part must split the text with nothing lost or added, and this holds
  // for every row, the empty text included.
  EXPECT_EQ(FolderPart(c.text, style) + FileNamePart(c.text, style), c.text);
}

// The Windows style, with its drive-colon rule.
const PathCase kWindowsCases[] = {
    {"C:\\LOST\\FILE0000.CHK", "C:\\LOST\\", "FILE0000.CHK", "CHK", "FILE0000"},
    {"C:\\LOST\\", "C:\\LOST\\", "", "", ""},
    {"C:FILE0000.CHK", "C:", "FILE0000.CHK", "CHK", "FILE0000"},
    {"AB:C", "AB", ":C", "", ":C"},
    {"FILE0000.CHK", "", "FILE0000.CHK", "CHK", "FILE0000"},
    {"C:\\A.B\\README", "C:\\A.B\\", "README", "", "README"},
    {"archive.tar.gz", "", "archive.tar.gz", "gz", "archive"},
    {".profile", "", ".profile", "profile", ""},
    {"FILE.", "", "FILE.", "", "FILE"},
    // Beyond the table: short colon texts and forward slashes, which Windows style ignores.
    {"C:", "C:", "", "", ""},
    {":", ":", "", "", ""},
    {"", "", "", "", ""},
    {"a/b.c", "", "a/b.c", "c", "a/b"},
};

// The POSIX style: '/' only, a colon is an ordinary character.
const PathCase kPosixCases[] = {
    {"/media/usb/FOUND.000/FILE0000.CHK", "/media/usb/FOUND.000/", "FILE0000.CHK", "CHK",
     "FILE0000"},
    {"/media/usb/FOUND.000/", "/media/usb/FOUND.000/", "", "", ""},
    {"/", "/", "", "", ""},
    {"C:FILE0000.CHK", "", "C:FILE0000.CHK", "CHK", "C:FILE0000"},
    {"AB:C", "", "AB:C", "", "AB:C"},
    {"FILE0000.CHK", "", "FILE0000.CHK", "CHK", "FILE0000"},
    {"/home/u/Old.Data/notes.txt", "/home/u/Old.Data/", "notes.txt", "txt", "notes"},
    {"/home/u/A.B/README", "/home/u/A.B/", "README", "", "README"},
    {"archive.tar.gz", "", "archive.tar.gz", "gz", "archive"},
    {".profile", "", ".profile", "profile", ""},
    {"FILE.", "", "FILE.", "", "FILE"},
    {"dir\\name.chk", "", "dir\\name.chk", "chk", "dir\\name"},
    {"", "", "", "", ""},
    {"relative/x", "relative/", "x", "", "x"},
};

// Windows rows include a drive colon that ends the folder ("C:FILE0000.CHK") and forward slashes
// kept inside the file name ("a/b.c", extension "c"). An extension is whatever follows the last
// dot, so ".profile" has an empty base and "FILE." an empty extension.
TEST(PathsTest, WindowsStyleTable) {
  for (const PathCase& c : kWindowsCases) ExpectCase(c, PathStyle::kWindows);
}

// In POSIX rows a colon or backslash is an ordinary character, so "C:FILE0000.CHK" and
// "dir\\name.chk" have no folder part.
TEST(PathsTest, PosixStyleTable) {
  for (const PathCase& c : kPosixCases) ExpectCase(c, PathStyle::kPosix);
}

// The defaults follow the system the program is built for, as the standard library sees it.
TEST(PathsTest, HostStyleIsTheBuildsOwn) {
  // preferred_separator is wchar_t on Windows, and the cast keeps its single ASCII character.
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  EXPECT_EQ(Separator(), separator);
  const std::string folder = std::string("a") + separator;
  EXPECT_EQ(FolderPart(folder + "b"), folder);
}

// A separator is added only when one is missing. The empty POSIX folder becomes "/".
TEST(PathsTest, ClosingSeparatorAddedOnce) {
  struct {
    const char* folder;
    PathStyle style;
    const char* expected;
  } cases[] = {
      {"C:\\", PathStyle::kWindows, "C:\\"},   {"C:\\Lost", PathStyle::kWindows, "C:\\Lost\\"},
      {"/", PathStyle::kPosix, "/"},           {"/lost", PathStyle::kPosix, "/lost/"},
      {"/lost/", PathStyle::kPosix, "/lost/"}, {"", PathStyle::kPosix, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(WithClosingSeparator(c.folder, c.style), c.expected);
  }
}

// All closing separators are removed unless that would leave a root: "///" keeps "/", and "C:\\\\"
// keeps "C:\\". In Windows style "/home/" has no separator to remove.
TEST(PathsTest, WithoutClosingSeparatorKeepsARoot) {
  const struct {
    std::string path;
    PathStyle style;
    std::string expected;
  } cases[] = {
      {"/home/user/", PathStyle::kPosix, "/home/user"},
      {"/home/user//", PathStyle::kPosix, "/home/user"},
      {"/home/user", PathStyle::kPosix, "/home/user"},
      {"/", PathStyle::kPosix, "/"},
      {"///", PathStyle::kPosix, "/"},
      {"", PathStyle::kPosix, ""},
      {"//", PathStyle::kPosix, "/"},
      {"a/", PathStyle::kPosix, "a"},
      {".", PathStyle::kPosix, "."},
      {"./", PathStyle::kPosix, "."},
      {"C:\\LOST\\", PathStyle::kWindows, "C:\\LOST"},
      {"C:\\", PathStyle::kWindows, "C:\\"},
      {"C:\\\\", PathStyle::kWindows, "C:\\"},
      {"\\\\", PathStyle::kWindows, "\\"},
      {"/home/", PathStyle::kWindows, "/home/"},  // '/' is no separator there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WithoutClosingSeparator(c.path, c.style), c.expected);
  }
}

// Only A-Z and a-z change case. Bytes above 0x7F pass through unchanged and never match each other
// across case, and texts of different lengths are never equal.
TEST(PathsTest, AsciiCaseOnly) {
  EXPECT_EQ(AsciiUpper("photo.Jpeg\xe9"), "PHOTO.JPEG\xe9");
  EXPECT_EQ(AsciiLower("TUMBO\xC9"), "tumbo\xC9");
  EXPECT_TRUE(EqualsIgnoringAsciiCase("IniFile", "INIFILE"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xe9", "\xc9"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("abc", "ab"));
}

}  // namespace
}  // namespace tumbo
