// The process services on Windows: the command line as Explorer and the shells pass it, and the
// user's folders.
#include "platform/win32_process_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/paths.h"
#include "platform/process_services.h"
#include "platform/win32_api.h"
#include "platform/win32_text.h"

// After <windows.h>, which it needs.
#include <shlobj.h>

namespace tumbo {
namespace {

TEST(Win32ProcessServices, CommandLineIsTheArgumentsJoinedBySingleSpaces) {
  const struct {
    const wchar_t* command_line;
    std::string arguments;
  } cases[] = {
      // A file dropped on the program arrives in quotes when its path holds a space.
      {LR"("C:\Program Files\Tumbo\tumbo.exe" "C:\lost files\FILE0000.CHK")",
       R"(C:\lost files\FILE0000.CHK)"},
      {LR"(tumbo.exe "D:\Music\my song.ogg")", R"(D:\Music\my song.ogg)"},
      {LR"(tumbo.exe C:\FOUND.000\FILE0000.CHK)", R"(C:\FOUND.000\FILE0000.CHK)"},
      {LR"("C:\Program Files\Tumbo\tumbo.exe")", ""},
      {L"tumbo.exe", ""},
      {LR"(tumbo.exe   a    b)", "a b"},
      {LR"(tumbo.exe "\\server\share\lost\FILE0000.CHK")", R"(\\server\share\lost\FILE0000.CHK)"},
      // A quoted folder that ends in a backslash: the splitter reads \" as an escaped quote.
      {LR"(tumbo.exe "D:\")", R"(D:\)"},
      {LR"(tumbo.exe "C:\lost files\")", R"(C:\lost files\)"},
      {LR"(tumbo.exe "C:\lost files\\")", R"(C:\lost files\)"},
      // Names outside the ANSI code page arrive as UTF-8.
      {L"tumbo.exe \"C:\\\u03A9\\\u65E5\u672C \U0001F600.chk\"",
       "C:\\\xCE\xA9\\\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.chk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.command_line));
    EXPECT_EQ(ArgumentsOfCommandLine(c.command_line), c.arguments);
  }
}

// Files dropped together arrive as one argument each, whatever spaces their paths hold.
TEST(Win32ProcessServices, EachDroppedFileIsOneArgument) {
  const struct {
    const wchar_t* command_line;
    std::vector<std::string> arguments;
  } cases[] = {
      {L"tumbo.exe \"C:\\Daten \u00C4\\FOUND.000\\FILE0000.CHK\" "
       L"\"C:\\Daten \u00C4\\FOUND.000\\FILE0001.CHK\"",
       {"C:\\Daten \xC3\x84\\FOUND.000\\FILE0000.CHK",
        "C:\\Daten \xC3\x84\\FOUND.000\\FILE0001.CHK"}},
      {LR"(tumbo.exe C:\FOUND.000\FILE0000.CHK "D:\my songs\a.ogg")",
       {R"(C:\FOUND.000\FILE0000.CHK)", R"(D:\my songs\a.ogg)"}},
      {LR"(tumbo.exe "D:\my songs\b.ogg" "C:\lost files\")",
       {R"(D:\my songs\b.ogg)", R"(C:\lost files\)"}},
      {LR"(tumbo.exe C:\lost files\FILE0000.CHK)", {R"(C:\lost)", R"(files\FILE0000.CHK)"}},
      {L"tumbo.exe", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.command_line));
    EXPECT_EQ(ArgumentListOfCommandLine(c.command_line), c.arguments);
  }
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    if (const wchar_t* old = _wgetenv(name)) {
      old_ = old;
      had_ = true;
    }
    _wputenv_s(name, value);
  }
  ~ScopedVariable() { _wputenv_s(name_, had_ ? old_.c_str() : L""); }

 private:
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

std::string KnownFolderOfSystem(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::string folder;
  if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) folder = Narrow(path);
  CoTaskMemFree(path);
  return folder;
}

TEST(Win32ProcessServices, UserConfigFolderIsAppDataUnlessItIsNoAbsolutePath) {
  Win32ProcessServices process;
  const std::string roaming = KnownFolderOfSystem(FOLDERID_RoamingAppData);
  ASSERT_FALSE(roaming.empty());
  const struct {
    const wchar_t* appdata;
    std::string expected;
  } cases[] = {
      {L"D:\\Profiles\\me\\Roaming", "D:\\Profiles\\me\\Roaming"},
      {L"D:\\Profiles\\me\\Roaming\\", "D:\\Profiles\\me\\Roaming"},
      {L"\\\\server\\profiles\\me", "\\\\server\\profiles\\me"},
      {L"relative\\folder", roaming},
      {L"", roaming},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.appdata));
    ScopedVariable appdata(L"APPDATA", c.appdata);
    EXPECT_EQ(process.UserConfigFolder(), c.expected);
  }
}

TEST(Win32ProcessServices, FoldersAreAbsoluteWithoutAClosingBackslash) {
  Win32ProcessServices process;
  const struct {
    const char* name;
    std::string folder;
  } cases[] = {
      {"home", process.HomeFolder()},
      {"documents", process.DocumentsFolder()},
      {"configuration", process.UserConfigFolder()},
      {"program", FolderPart(process.ExecutablePath())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.folder.size(), 3u) << c.folder;
    EXPECT_EQ(c.folder.substr(1, 2), ":\\") << c.folder;  // no \\?\ prefix either
    if (std::string(c.name) != "program") {
      EXPECT_NE(c.folder.back(), '\\') << c.folder;
    }
  }
  EXPECT_EQ(ExecutableName(process), "platform_test");
}

}  // namespace
}  // namespace tumbo
