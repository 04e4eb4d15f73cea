// End-to-end runs of tumbo.exe (built beside this test program): each case copies it into a fresh
// program folder (it keeps its settings file beside itself), starts it with a command line and
// works its windows from outside as a user would, found by their captions and controls' IDs.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32_api.h"
#include "platform/win32_text.h"
#include "settings/golden.h"
#include "support/remove_tree.h"
#include "windows/win32/control_ids.h"

namespace tumbo {
namespace {

using testing::RemoveTree;

using Clock = std::chrono::steady_clock;
constexpr auto kWindowWait = std::chrono::seconds(30);
constexpr DWORD kRunWaitMs = 60000;

std::wstring ModuleFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L'\\'));
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << Narrow(path);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::optional<std::string> ReadBytes(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

std::wstring Text(HWND window) {
  wchar_t text[2048] = L"";
  SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                      nullptr);
  return text;
}

// The text of a message box: its static controls' texts.
std::string MessageText(HWND box) {
  std::string text;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t window_class[32] = L"";
    GetClassNameW(child, window_class, 32);
    if (_wcsicmp(window_class, L"Static") == 0) text += Narrow(Text(child));
  }
  return text;
}

// The captions of a process's top-level windows, for a failure's report.
std::wstring WindowsOf(DWORD process_id) {
  struct List {
    DWORD process_id;
    std::wstring captions;
  } list{process_id, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* list = reinterpret_cast<List*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t text[256] = L"";
        GetWindowTextW(window, text, 256);
        if (owner == list->process_id) {
          list->captions += std::wstring(L"\"") + text + L"\"" +
                            (IsWindowVisible(window) ? L" (shown) " : L" (hidden) ");
          if (IsWindowVisible(window) && std::wstring(text) == L"Tumbo") {
            list->captions += L"saying \"" + Widen(MessageText(window)) + L"\" ";
          }
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&list));
  return list.captions;
}

// The visible top-level window of that process with that caption, waited for.
HWND WaitForWindow(DWORD process_id, const std::wstring& caption) {
  struct Search {
    DWORD process_id;
    const std::wstring* caption;
    HWND found;
  };
  const Clock::time_point until = Clock::now() + kWindowWait;
  while (Clock::now() < until) {
    Search search{process_id, &caption, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* search = reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          wchar_t text[256] = L"";
          if (owner == search->process_id && IsWindowVisible(window) &&
              GetWindowTextW(window, text, 256) >= 0 && *search->caption == text) {
            search->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "no window \"" << Narrow(caption)
                << "\"; the program's windows: " << Narrow(WindowsOf(process_id));
  return nullptr;
}

// The lines of a list box of another process.
std::vector<std::wstring> ListLines(HWND list) {
  std::vector<std::wstring> lines;
  DWORD_PTR count = 0;
  SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_BLOCK, 5000, &count);
  for (DWORD_PTR i = 0; i < count; ++i) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_BLOCK, 5000, &length);
    std::wstring line(length + 1, L'\0');
    SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()), SMTO_BLOCK,
                        5000, nullptr);
    line.resize(length);
    lines.push_back(line);
  }
  return lines;
}

// Opens a folder in a folder chooser that is open at that folder's drive root, as a user does:
// each folder of the path in turn is highlighted in the tree and double-clicked (the list box's
// notification of a double-click). False when a folder on the way is not listed.
bool OpenInChooser(HWND dialog, const std::wstring& folder) {
  HWND tree = GetDlgItem(dialog, win32::kFolderTreeId);
  for (std::size_t at = 3; at < folder.size();) {
    std::size_t end = folder.find(L'\\', at);
    if (end == std::wstring::npos) end = folder.size();
    const std::wstring name = folder.substr(at, end - at);
    at = end + 1;
    // The open folder's subfolders come last: the last line that shows the name.
    const std::vector<std::wstring> lines = ListLines(tree);
    std::size_t line = lines.size();
    while (line-- > 0) {
      const std::size_t text = lines[line].find_first_not_of(L' ');
      if (text != std::wstring::npos && _wcsicmp(lines[line].c_str() + text, name.c_str()) == 0) {
        break;
      }
    }
    if (line >= lines.size()) {
      ADD_FAILURE() << "the tree does not list " << Narrow(name) << " on the way to "
                    << Narrow(folder);
      return false;
    }
    SendMessageTimeoutW(tree, LB_SETCURSEL, line, 0, SMTO_BLOCK, 5000, nullptr);
    SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(win32::kFolderTreeId, LBN_DBLCLK),
                        reinterpret_cast<LPARAM>(tree), SMTO_BLOCK, 5000, nullptr);
  }
  return true;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    work_ = std::wstring(temp, length) + L"tumbo e2e " + std::to_wstring(GetCurrentProcessId()) +
            L"-" + std::to_wstring(++counter_);
    program_folder_ = work_ + L"\\prog";
    for (const std::wstring& folder : {work_, program_folder_}) {
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << Narrow(folder);
    }
    program_ = program_folder_ + L"\\tumbo.exe";
    ASSERT_TRUE(CopyFileW((ModuleFolder() + L"\\tumbo.exe").c_str(), Program().c_str(), FALSE));
  }
  void TearDown() override { RemoveTree(work_); }

  std::wstring Program() const { return program_; }
  std::wstring Settings() const { return program_folder_ + L"\\tumbo.ini"; }

  // Starts tumbo.exe with the command line's tail, runs drive (with its process id) while it
  // runs, and gives its exit status; a run that does not end in time is ended and fails.
  template <typename Drive>
  DWORD Run(const std::wstring& tail, Drive drive) {
    std::wstring command_line = L"\"" + Program() + L"\" " + tail;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(Program().c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        work_.c_str(), &startup, &process)) {
      ADD_FAILURE() << "cannot start " << Narrow(Program());
      return ~0u;
    }
    drive(process.dwProcessId);
    DWORD status = ~0u;
    if (WaitForSingleObject(process.hProcess, kRunWaitMs) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "tumbo.exe did not end; ended now";
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, 5000);
    } else {
      GetExitCodeProcess(process.hProcess, &status);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
  }

  // Waits for the message box and presses its OK button; its text.
  static std::string DismissMessage(DWORD process_id) {
    HWND box = WaitForWindow(process_id, L"Tumbo");
    if (box == nullptr) {
      ADD_FAILURE() << "no message box";
      return {};
    }
    const std::string text = MessageText(box);
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    return text;
  }

  // A folder of CHK files with known content; their names and bytes.
  std::map<std::wstring, std::string> MakeChkFolder(const std::wstring& folder) {
    std::map<std::wstring, std::string> chk = {
        {L"FILE0000.CHK", std::string("\xFF\xD8\xFF\xE0") + std::string(252, 'j')},
        {L"FILE0001.CHK", std::string(128, '-') + "PK" + std::string(126, 'z')},
        {L"FILE0002.CHK", "MZ" + std::string(126, 'm')},
        {L"FILE0003.CHK", std::string(300, 'x')},
    };
    std::wstring made;
    for (std::size_t at = work_.size(); at != std::wstring::npos;) {
      at = folder.find(L'\\', at + 1);
      CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    }
    for (const auto& [name, bytes] : chk) WriteBytes(folder + L"\\" + name, bytes);
    return chk;
  }

  void ExpectRecovered(const std::wstring& folder, const std::map<std::wstring, std::string>& chk) {
    for (const auto& [name, bytes] : chk) {
      EXPECT_EQ(ReadBytes(folder + L"\\" + name), bytes) << Narrow(name) << " changed";
    }
    const std::string& jpeg = chk.at(L"FILE0000.CHK");
    const std::string& zip = chk.at(L"FILE0001.CHK");
    const std::string& exe = chk.at(L"FILE0002.CHK");
    const std::pair<const wchar_t*, std::string> expected[] = {
        {L"FILE0000.JPG", jpeg}, {L"FILE0001.ZIP", zip.substr(128)},
        {L"FILE0002.EXE", exe},  {L"FILE0002.DLL", exe},
        {L"FILE0002.OCX", exe},
    };
    for (const auto& [name, bytes] : expected) {
      EXPECT_EQ(ReadBytes(folder + L"\\" + name), bytes) << Narrow(name);
    }
    EXPECT_EQ(ReadBytes(folder + L"\\FILE0003.BIN"), std::nullopt);
  }

  std::wstring work_, program_folder_, program_;
  static inline int counter_ = 0;
};

TEST_F(ProgramTest, WithoutArgumentHelpComesFirstThenCancelInTheSourceChooserEndsTheRun) {
  const DWORD status = Run(L"", [](DWORD process_id) {
    EXPECT_NE(DismissMessage(process_id).find("You can supply a file name as an argument"),
              std::string::npos);
    HWND dialog = WaitForWindow(process_id, L"CHK Files");
    ASSERT_NE(dialog, nullptr);
    PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(status, 1u);
}

// Started without a file, the user finds the folder the disk check left, marked hidden and
// system, in "CHK Files" and recovers it.
TEST_F(ProgramTest, WithoutArgumentTheHiddenSystemFoundFolderIsPickedAndRecovered) {
  const std::wstring folder = work_ + L"\\FOUND.000";
  const auto chk = MakeChkFolder(folder);
  ASSERT_TRUE(SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  const DWORD status = Run(L"", [&](DWORD process_id) {
    DismissMessage(process_id);  // the help
    HWND source = WaitForWindow(process_id, L"CHK Files");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(_wcsnicmp(work_.c_str(), L"C:\\", 3), 0) << "the chooser opens on drive C";
    const bool opened = OpenInChooser(source, folder);
    PostMessageW(GetDlgItem(source, opened ? IDOK : IDCANCEL), BM_CLICK, 0, 0);
    if (!opened) return;
    HWND destination = WaitForWindow(process_id, L"Recover To...");
    ASSERT_NE(destination, nullptr);
    PostMessageW(GetDlgItem(destination, IDOK), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(status, 0u);
  ExpectRecovered(folder, chk);
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ProgramTest, FirstStartWritesTheSettingsFileByteForByte) {
  const std::wstring folder = work_ + L"\\lost\\FOUND.000";
  const auto chk = MakeChkFolder(folder);
  const DWORD status = Run(folder + L"\\FILE0000.CHK", [](DWORD process_id) {
    HWND dialog = WaitForWindow(process_id, L"Recover To...");
    ASSERT_NE(dialog, nullptr);
    PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(status, 1u) << "cancel in the destination chooser";
  // The golden first start, with this program's own path and its settings file's.
  std::string expected = testing::Golden("first_start.ini");
  const auto replace_value = [&](const std::string& key, const std::string& value) {
    const std::size_t at = expected.find("\r\n" + key + "=") + 2 + key.size() + 1;
    expected.replace(at, expected.find("\r\n", at) - at, value);
  };
  replace_value("Program", Narrow(Program()));
  replace_value("IniFile", Narrow(Settings()));
  EXPECT_EQ(ReadBytes(Settings()), expected);
  EXPECT_EQ(ReadBytes(folder + L"\\FILE0000.JPG"), std::nullopt)
      << "a cancelled run recovers nothing";
}

// Program names the executable as the program folder, its name in lower case and ".exe", whatever
// the case of the file itself; the section and the settings file follow the name in lower case.
TEST_F(ProgramTest, ProgramLineNamesTheExecutableInLowerCase) {
  program_folder_ = work_ + L"\\Tools";
  ASSERT_TRUE(CreateDirectoryW(program_folder_.c_str(), nullptr));
  program_ = program_folder_ + L"\\TUMBO.EXE";
  ASSERT_TRUE(CopyFileW((ModuleFolder() + L"\\tumbo.exe").c_str(), Program().c_str(), FALSE));
  WriteBytes(work_ + L"\\song.ogg", "OggS");
  const DWORD status =
      Run(L"\"" + work_ + L"\\song.ogg\"", [](DWORD process_id) { DismissMessage(process_id); });
  EXPECT_EQ(status, 0u);
  const std::optional<std::string> settings = ReadBytes(Settings());
  ASSERT_TRUE(settings.has_value());
  const std::string folder = Narrow(program_folder_);
  EXPECT_EQ(
      settings->substr(0, settings->find("JPG=")),
      "[tumbo]\r\nProgram=" + folder + "\\tumbo.exe\r\nIniFile=" + folder + "\\tumbo.ini\r\n");
}

// IniFile naming a file not made yet, in a folder that exists: the next start makes that file,
// complete, and the default file keeps what it holds.
TEST_F(ProgramTest, RedirectToAFileNotMadeYetIsMadeByTheNextStart) {
  const std::wstring target = work_ + L"\\conf\\tumbo.ini";
  ASSERT_TRUE(CreateDirectoryW((work_ + L"\\conf").c_str(), nullptr));
  const std::string default_file = "[tumbo]\r\nIniFile=" + Narrow(target) + "\r\n";
  WriteBytes(Settings(), default_file);
  WriteBytes(work_ + L"\\song.ogg", "OggS");
  const DWORD status =
      Run(L"\"" + work_ + L"\\song.ogg\"", [](DWORD process_id) { DismissMessage(process_id); });
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ReadBytes(Settings()), default_file);
  std::string expected = testing::Golden("first_start.ini");
  const auto replace_value = [&](const std::string& key, const std::string& value) {
    const std::size_t at = expected.find("\r\n" + key + "=") + 2 + key.size() + 1;
    expected.replace(at, expected.find("\r\n", at) - at, value);
  };
  replace_value("Program", Narrow(Program()));
  replace_value("IniFile", Narrow(target));
  EXPECT_EQ(ReadBytes(target), expected + "OGG=Og\r\n");
}

// A sample file learns its signature, its path as given or in the quotes of a drop on the icon.
TEST_F(ProgramTest, SampleIsLearnedWithItsMessage) {
  struct Case {
    const wchar_t* folder;
    bool quoted;
  } cases[] = {{L"samples", false}, {L"my samples", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.folder));
    const std::wstring folder = work_ + L"\\" + c.folder;
    CreateDirectoryW(folder.c_str(), nullptr);
    WriteBytes(folder + L"\\song.ogg", "OggS and more");
    const std::wstring sample = folder + L"\\song.ogg";
    std::string message;
    const DWORD status = Run(c.quoted ? L"\"" + sample + L"\"" : sample,
                             [&](DWORD process_id) { message = DismissMessage(process_id); });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(message,
              "Best-guess file header information for OGG file types has been added to the INI "
              "file.");
    const std::optional<std::string> settings = ReadBytes(Settings());
    ASSERT_TRUE(settings.has_value());
    EXPECT_NE(settings->find("\r\nOGG=Og\r\n"), std::string::npos) << *settings;
  }
}

// A CHK file's folder is recovered through the windows: "Recover To..." opens at that folder, OK
// takes it, and the status window shows the run until it ends.
TEST_F(ProgramTest, ChkFolderIsRecoveredThroughTheWindows) {
  struct Case {
    const wchar_t* folder;
    bool quoted;
  } cases[] = {{L"lost\\FOUND.000", false}, {L"lost files\\FOUND.000", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.folder));
    const std::wstring folder = work_ + L"\\" + c.folder;
    const auto chk = MakeChkFolder(folder);
    const std::wstring first = folder + L"\\FILE0000.CHK";
    const DWORD status = Run(c.quoted ? L"\"" + first + L"\"" : first, [&](DWORD process_id) {
      HWND dialog = WaitForWindow(process_id, L"Recover To...");
      ASSERT_NE(dialog, nullptr);
      PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(status, 0u);
    ExpectRecovered(folder, chk);
  }
}

// Explorer hands over files dropped together as one quoted argument each: the first decides, and
// the box at the run's end says which were left out, as a GUI program has no console to say it.
TEST_F(ProgramTest, FilesDroppedTogetherAreDecidedByTheFirstAndTheOthersNamedAtTheEnd) {
  const std::wstring folder = work_ + L"\\Daten \u00C4\\FOUND.000";
  const auto chk = MakeChkFolder(folder);
  const std::wstring first = folder + L"\\FILE0000.CHK";
  const std::wstring second = folder + L"\\FILE0001.CHK";
  std::string message;
  const DWORD status = Run(L"\"" + first + L"\" \"" + second + L"\"", [&](DWORD process_id) {
    HWND dialog = WaitForWindow(process_id, L"Recover To...");
    ASSERT_NE(dialog, nullptr);
    PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    message = DismissMessage(process_id);
  });
  EXPECT_EQ(status, 0u);
  ExpectRecovered(folder, chk);
  EXPECT_EQ(message,
            "The first of 2 arguments decides the run, left out: \"" + Narrow(second) + "\"");
}

// A report that ends the run reaches the user in a message box.
TEST_F(ProgramTest, ChkPathWithoutChkFilesIsReportedInAMessageBox) {
  const std::wstring folder = work_ + L"\\nowhere";
  std::string message;
  const DWORD status = Run(L"\"" + folder + L"\\FILE0000.CHK\"",
                           [&](DWORD process_id) { message = DismissMessage(process_id); });
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(message, "No CHK files in " + Narrow(folder) + "\\");
}

}  // namespace
}  // namespace tumbo
