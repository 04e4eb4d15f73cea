// The native windows driven by their messages, headless under the null graphics driver: the
// folder dialogs, the status window and the message box, found by their captions and their
// controls' IDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_process_services.h"
#include "fakes/memory_file_services.h"
#include "platform/exit_status.h"
#include "platform/win32_api.h"
#include "platform/win32_text.h"
#include "window_driver.h"
#include "windows/win32/control_ids.h"
#include "windows/win32/folder_dialog.h"
#include "windows/win32/status_window.h"
#include "windows/win32/win32_window_services.h"
#include "windows/win32/window_tools.h"

// After <windows.h>, which it needs.
#include <commctrl.h>

namespace tumbo {
namespace {

using testing::ClickListItem;
using testing::FindThreadWindow;
using testing::PressKey;
using testing::WindowDriver;
using win32::FolderDialog;
using win32::TreeEntries;
using win32::TreeEntry;

// A temporary folder tree: lost\ with the subfolders b, A (in that order of making), FOUND.000
// marked hidden and system as the disk check leaves it, and A\deep.
class FolderTreeFixture : public ::testing::Test {
 protected:
  // Each test gets its own root under the temporary folder, named by process id and a per-process
  // counter. Tests run one after another, or by several processes at once, therefore never share
  // folders.
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    // The length returned excludes the terminating null and the path ends with a backslash, so the
    // name is appended directly.
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    root_ = std::wstring(temp, length) + L"tumbo-windows-" +
            std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter_);
    // Parents come before their children because CreateDirectoryW makes one level at a time; the
    // empty suffix makes the root itself. A failed ASSERT here leaves SetUp early, and the test
    // body is then skipped.
    for (const wchar_t* folder :
         {L"", L"\\lost", L"\\lost\\b", L"\\lost\\A", L"\\lost\\A\\deep", L"\\lost\\FOUND.000"}) {
      ASSERT_TRUE(CreateDirectoryW((root_ + folder).c_str(), nullptr));
    }
    const std::wstring found = root_ + L"\\lost\\FOUND.000";
    // If the file system drops the marks, the cases about the hidden, system FOUND.000 would prove
    // nothing, so the test stops here instead.
    ASSERT_TRUE(SetFileAttributesW(found.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_EQ(GetFileAttributesW(found.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        << "the file system keeps no such marks here";
    lost_ = root_ + L"\\lost";
    // The dialogs open at their folder when it lies on the current drive.
    GetCurrentDirectoryW(MAX_PATH + 1, previous_folder_);
    SetCurrentDirectoryW(root_.c_str());
  }
  void TearDown() override {
    SetCurrentDirectoryW(previous_folder_);
    // Removal goes children first, since RemoveDirectoryW only takes empty folders. Each folder's
    // marks are reset before it is removed, and failures are ignored, so folders SetUp never made
    // cause no harm.
    for (const wchar_t* folder :
         {L"\\lost\\A\\deep", L"\\lost\\A", L"\\lost\\b", L"\\lost\\FOUND.000", L"\\lost", L""}) {
      SetFileAttributesW((root_ + folder).c_str(), FILE_ATTRIBUTE_NORMAL);
      RemoveDirectoryW((root_ + folder).c_str());
    }
  }

  // Reads every line of a list box in order. LB_GETTEXTLEN gives the length without the null, and
  // the string's own terminating slot takes the null that LB_GETTEXT writes.
  static std::vector<std::wstring> Lines(HWND list) {
    std::vector<std::wstring> lines;
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      std::wstring line(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()));
      lines.push_back(line);
    }
    return lines;
  }

  // The index of the last line that shows name (a subfolder comes after the path's folders).
  static int LineOf(HWND list, const std::wstring& name) {
    const std::vector<std::wstring> lines = Lines(list);
    // Searches backwards from the last line and compares the text after the leading spaces of
    // indentation. When nothing matches, a failure is recorded and -1 comes back.
    for (std::size_t i = lines.size(); i-- > 0;) {
      const std::size_t text = lines[i].find_first_not_of(L' ');
      if (text != std::wstring::npos && lines[i].substr(text) == name) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no line " << Narrow(name);
    return -1;
  }

  std::wstring root_, lost_;
  wchar_t previous_folder_[MAX_PATH + 1] = L"";
  // Incremented by every SetUp, so two tests in one process never reuse a root.
  static inline int counter_ = 0;
};

// Each case gives the folder as typed and its subfolders. The expected entries show the drive
// letter upper-cased, forward slashes turned to backslashes and a trailing backslash dropped.
// Every folder on the path is open at its depth, and the subfolders follow one level deeper and
// closed. For example, "C:/a b/c" with subfolder d gives four entries at levels 0 to 3, only the
// last one not open.
TEST(TreeEntriesTest, PathDownToTheOpenFolderThenItsSubfolders) {
  struct Case {
    const wchar_t* folder;
    std::vector<std::wstring> subfolders;
    std::vector<TreeEntry> expected;
  } cases[] = {
      {L"C:\\", {L"DATA", L"x"}, {{L"C:\\", 0, true}, {L"C:\\DATA", 1}, {L"C:\\x", 1}}},
      {L"d:\\lost\\FOUND.000\\",
       {},
       {{L"D:\\", 0, true}, {L"D:\\lost", 1, true}, {L"D:\\lost\\FOUND.000", 2, true}}},
      {L"C:/a b/c",
       {L"d"},
       {{L"C:\\", 0, true},
        {L"C:\\a b", 1, true},
        {L"C:\\a b\\c", 2, true},
        {L"C:\\a b\\c\\d", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.folder));
    const std::vector<TreeEntry> entries = TreeEntries(c.folder, c.subfolders);
    ASSERT_EQ(entries.size(), c.expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(Narrow(entries[i].path), Narrow(c.expected[i].path)) << "line " << i;
      EXPECT_EQ(entries[i].level, c.expected[i].level) << "line " << i;
      EXPECT_EQ(entries[i].open, c.expected[i].open) << "line " << i;
    }
  }
}

// The label, when there is one, follows the lower-case letter and colon after one space, in
// brackets; an empty label adds nothing.
TEST(DriveListTextTest, LowerCaseLetterColonAndLabelInBrackets) {
  EXPECT_EQ(Narrow(win32::DriveListText(L"C:\\", L"SYSTEM")), "c: [SYSTEM]");
  EXPECT_EQ(Narrow(win32::DriveListText(L"Z:\\", L"")), "z:");
}

// The expected order is A, b, FOUND.000. That is neither the order of making (b, A, FOUND.000) nor
// code-point order, which would put FOUND.000 before b. It only matches an order that ignores
// case, and it also shows that hidden folders are listed.
TEST_F(FolderTreeFixture, TreeShowsThePathThenAllSubfoldersSortedAndIndented) {
  FolderDialog dialog(kDestinationFolderDialog, lost_);
  const std::vector<std::wstring> lines = Lines(GetDlgItem(dialog.window(), win32::kFolderTreeId));
  std::vector<std::wstring> parts;  // the path's parts below the drive
  // Splits the fixture's path below "X:\" at its backslashes. A path such as
  // C:\Temp\tumbo-windows-12-1\lost gives three parts, so seven lines are expected: root, three
  // path folders and three subfolders.
  for (std::size_t at = 3; at < lost_.size();) {
    std::size_t end = lost_.find(L'\\', at);
    if (end == std::wstring::npos) end = lost_.size();
    parts.push_back(lost_.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), parts.size() + 4) << "root, path, A, b and the hidden FOUND.000";
  EXPECT_EQ(lines[0][0], std::towlower(lost_[0]));
  EXPECT_EQ(lines[0].substr(1), L":\\");
  const std::size_t last = parts.size();
  // Each level indents by three spaces, so lost, at level parts.size(), starts after that many
  // times three spaces, and its subfolders one level further.
  EXPECT_EQ(lines[last].find_first_not_of(L' '), last * 3);
  EXPECT_EQ(lines[last].substr(last * 3), L"lost");
  EXPECT_EQ(lines[last + 1], std::wstring((last + 1) * 3, L' ') + L"A");
  EXPECT_EQ(lines[last + 2], std::wstring((last + 1) * 3, L' ') + L"b");
  EXPECT_EQ(lines[last + 3], std::wstring((last + 1) * 3, L' ') + L"FOUND.000");
}

// How a shown folder dialog is ended, and what it answers.
TEST_F(FolderTreeFixture, EndingTheDialog) {
  // An empty expected answer means the dialog was cancelled, and by_close_box is what
  // ClosedByCloseCommand must report afterwards.
  struct Case {
    const char* name;
    std::function<void(HWND dialog)> action;
    std::optional<std::wstring> expected;  // relative to lost\ ("" for lost itself)
    bool by_close_box;
  } cases[] = {
      {"Enter in the tree",
       [](HWND d) { PressKey(GetDlgItem(d, win32::kFolderTreeId), VK_RETURN); }, L"", false},
      {"Esc", [](HWND d) { PressKey(GetDlgItem(d, win32::kFolderTreeId), VK_ESCAPE); },
       std::nullopt, false},
      {"OK clicked", [](HWND d) { SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0); }, L"", false},
      {"Cancel clicked", [](HWND d) { SendMessageW(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0); },
       std::nullopt, false},
      {"close box", [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }, std::nullopt, true},
      {"double-click opens, then Enter",
       [](HWND d) {
         // The double-click opens A, so the tree moves there and Enter answers the open folder,
         // lost\A.
         HWND tree = GetDlgItem(d, win32::kFolderTreeId);
         ClickListItem(tree, LineOf(tree, L"A"), true);
         PressKey(tree, VK_RETURN);
       },
       L"\\A", false},
      {"a single click only highlights",
       [](HWND d) {
         // A single click only selects b; Enter still answers the open folder, lost itself.
         HWND tree = GetDlgItem(d, win32::kFolderTreeId);
         ClickListItem(tree, LineOf(tree, L"b"), false);
         PressKey(tree, VK_RETURN);
       },
       L"", false},
      {"the hidden, system FOUND.000 opens like any other",
       [](HWND d) {
         HWND tree = GetDlgItem(d, win32::kFolderTreeId);
         ClickListItem(tree, LineOf(tree, L"FOUND.000"), true);
         SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
       },
       L"\\FOUND.000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh dialog for each case. It is made before the driver so that the step can check that
    // the window found by caption is this dialog.
    FolderDialog dialog(kDestinationFolderDialog, lost_);
    std::optional<std::wstring> answer;
    {
      // The driver lives in an inner scope. Its timers are killed, and its check that the step ran
      // is made, before the answer is looked at and before the next case starts.
      WindowDriver driver({[&] {
        HWND window = FindThreadWindow(L"Recover To...");
        ASSERT_EQ(window, dialog.window()) << "the dialog is shown with its caption";
        c.action(window);
      }});
      // The driver's step fires from inside Choose's wait, while the dialog is shown.
      answer = dialog.Choose();
    }
    // Compared as presence first, so a cancel where a folder was expected fails without
    // dereferencing an empty answer.
    ASSERT_EQ(answer.has_value(), c.expected.has_value());
    if (answer) {
      EXPECT_EQ(Narrow(*answer), Narrow(lost_ + *c.expected));
    }
    EXPECT_EQ(dialog.ClosedByCloseCommand(), c.by_close_box);
    EXPECT_FALSE(IsWindowVisible(dialog.window())) << "hidden once answered";
  }
}

// At a root such as "C:\", the answer keeps its backslash, whereas lost is answered without a
// trailing one.
TEST_F(FolderTreeFixture, OkAtARootAnswersItWithItsBackslash) {
  FolderDialog dialog(kSourceFolderDialog, lost_.substr(0, 3));
  WindowDriver driver({[] {
    HWND window = FindThreadWindow(L"CHK Files");
    ASSERT_NE(window, nullptr);
    SendMessageW(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
  }});
  const std::optional<std::wstring> answer = dialog.Choose();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(Narrow(*answer), Narrow(lost_.substr(0, 3)));
}

// The client size must equal the layout's twips turned into pixels at the screen's DPI. The outer
// top-left corner must be where CentredOffset puts a window of this outer size on the screen's
// area.
TEST_F(FolderTreeFixture, DialogsCarryTheirPromptsAndAreCentred) {
  for (const FolderDialogLayout* layout : {&kSourceFolderDialog, &kDestinationFolderDialog}) {
    SCOPED_TRACE(layout->caption);
    FolderDialog dialog(*layout, lost_);
    EXPECT_EQ(win32::WindowText(dialog.window()), layout->caption);
    EXPECT_EQ(win32::WindowText(GetDlgItem(dialog.window(), win32::kPromptId)), layout->prompt);
    for (int id : {win32::kFolderTreeId, win32::kDriveListId, IDOK, IDCANCEL}) {
      EXPECT_NE(GetDlgItem(dialog.window(), id), nullptr) << "control " << id;
    }
    const win32::Screen screen = win32::PrimaryScreen();
    RECT client{}, outer{};
    GetClientRect(dialog.window(), &client);
    GetWindowRect(dialog.window(), &outer);
    EXPECT_EQ(client.right, TwipsToPixels(layout->client_width, screen.dpi_x));
    EXPECT_EQ(client.bottom, TwipsToPixels(layout->client_height, screen.dpi_y));
    const PixelPoint centred =
        CentredOffset(screen.area.right, screen.area.bottom, outer.right - outer.left,
                      outer.bottom - outer.top, screen.dpi_x, screen.dpi_y);
    EXPECT_EQ(outer.left, centred.x);
    EXPECT_EQ(outer.top, centred.y);
  }
}

// Loaded at a folder on another drive than the process's current one, a dialog opens at that
// drive's current folder instead: the drive list, new, showed the current drive and changed.
TEST_F(FolderTreeFixture, LoadedOnAnotherDriveItOpensThatDrivesCurrentFolder) {
  // GetLogicalDriveStringsW fills a list of roots, each ended by a null, with an empty string at
  // the end. Passing 511 leaves room for that final null. The loop stops at the first readable
  // root of another letter.
  std::wstring other;  // a drive's root other than the fixture's, that can be read
  wchar_t roots[512] = L"";
  GetLogicalDriveStringsW(511, roots);
  for (const wchar_t* root = roots; *root != L'\0' && other.empty(); root += wcslen(root) + 1) {
    if (std::towupper(root[0]) != std::towupper(lost_[0]) &&
        GetFileAttributesW(root) != INVALID_FILE_ATTRIBUTES) {
      other = root;
    }
  }
  if (other.empty()) GTEST_SKIP() << "only one readable drive here";
  // The environment variable named "=" plus the drive, for example "=C:", holds the process's
  // current folder on that drive. Setting it to lost\A is what the dialog should open at.
  const std::wstring drive_variable = std::wstring(L"=") + lost_.substr(0, 2);
  // Moving to the other drive first makes the fixture's drive no longer the current one, so the
  // dialog must look up that drive's current folder.
  ASSERT_TRUE(SetCurrentDirectoryW(other.c_str()));
  SetEnvironmentVariableW(drive_variable.c_str(), (lost_ + L"\\A").c_str());
  {
    // The inner scope ends this dialog before the variable is cleared for the second check.
    FolderDialog dialog(kDestinationFolderDialog, lost_);
    EXPECT_EQ(Narrow(dialog.open_folder()), Narrow(lost_ + L"\\A"));
  }
  // With the variable gone, the drive keeps no current folder and the dialog falls back to its
  // root.
  SetEnvironmentVariableW(drive_variable.c_str(), nullptr);
  FolderDialog dialog(kDestinationFolderDialog, lost_);
  EXPECT_EQ(Narrow(dialog.open_folder()), Narrow(lost_.substr(0, 3)))
      << "the root when the drive keeps no current folder";
}

TEST_F(FolderTreeFixture, DriveListShowsTheDriveOfTheOpenFolder) {
  FolderDialog dialog(kDestinationFolderDialog, lost_);
  HWND drives = GetDlgItem(dialog.window(), win32::kDriveListId);
  const int index = static_cast<int>(SendMessageW(drives, CB_GETCURSEL, 0, 0));
  ASSERT_GE(index, 0);
  std::wstring text(static_cast<std::size_t>(SendMessageW(drives, CB_GETLBTEXTLEN, index, 0)),
                    L'\0');
  SendMessageW(drives, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  const std::wstring drive = {static_cast<wchar_t>(std::towlower(lost_[0])), L':'};
  EXPECT_EQ(text.substr(0, 2), drive);
}

// A drive without a readable root (an empty card reader; scripts/test-windows makes r: so) is
// reported when picked, and the list goes back to the drive it showed.
TEST_F(FolderTreeFixture, DriveThatIsNotReadyIsReportedAndTheListGoesBack) {
  // Looks through the drive list for a drive whose root cannot be read. The root is rebuilt as
  // "X:\" from the first letter of each item.
  FolderDialog dialog(kDestinationFolderDialog, lost_);
  HWND drives = GetDlgItem(dialog.window(), win32::kDriveListId);
  int not_ready = -1;
  const int count = static_cast<int>(SendMessageW(drives, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count && not_ready < 0; ++i) {
    wchar_t text[64] = L"";
    SendMessageW(drives, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    const std::wstring root = {static_cast<wchar_t>(std::towupper(text[0])), L':', L'\\'};
    if (GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) not_ready = i;
  }
  if (not_ready < 0) GTEST_SKIP() << "no drive here that is not ready";
  // The selection before the pick, which the list must show again after the report.
  const LRESULT shown = SendMessageW(drives, CB_GETCURSEL, 0, 0);
  std::string message;
  std::optional<std::wstring> answer;
  {
    // Three steps, each fired by a later timer tick. The second one runs inside the report box's
    // own wait, because the first step has returned by then.
    WindowDriver driver({
        [&] {
          // CB_SETCURSEL sends no notification, so the change the combo box would report is
          // posted. The step returns, and the dialog handles the change from its loop.
          SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(not_ready), 0);
          PostMessageW(dialog.window(), WM_COMMAND, MAKEWPARAM(win32::kDriveListId, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(drives));
        },
        [&] {
          HWND box = FindThreadWindow(L"Tumbo");
          ASSERT_NE(box, nullptr) << "no report";
          // The box's text may be spread over several children, so the text of every child is
          // gathered.
          for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
               child = GetWindow(child, GW_HWNDNEXT)) {
            message += win32::WindowText(child);
          }
          SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        },
        [&] {
          EXPECT_EQ(SendMessageW(drives, CB_GETCURSEL, 0, 0), shown);
          SendMessageW(GetDlgItem(dialog.window(), IDOK), BM_CLICK, 0, 0);
        },
    });
    answer = dialog.Choose();
  }
  // The report must name the drive as unreadable, and OK must still answer lost, the folder that
  // was open before the pick.
  EXPECT_NE(message.find("cannot be read"), std::string::npos) << message;
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(Narrow(*answer), Narrow(lost_)) << "the tree stays where it was";
}

// Texts set through the services appear after the next Yield. Yield returns true while no close
// has been asked.
TEST(StatusWindowTest, TextsProgressAndCloseRequest) {
  testing::FakeProcessServices process;
  testing::MemoryFileServices files;
  Win32WindowServices windows(files, process);
  windows.StatusOpen();
  HWND status = FindThreadWindow(L"Tumbo Read / Recover Status");
  ASSERT_NE(status, nullptr);
  const auto line = [&](int id) { return win32::WindowText(GetDlgItem(status, id)); };
  EXPECT_EQ(line(win32::kStateLineId), "Reading");
  EXPECT_EQ(line(win32::kFileLineId), "");
  EXPECT_EQ(line(win32::kTypeLineId), "");

  windows.StatusSetFile("C:\\lost\\FOUND.000\\FILE0000.CHK");
  // UTF-8 text must come back unchanged from the window, not converted to another code page.
  windows.StatusSetType("JPEG Image \xE2\x80\x93 \xC3\xA9t\xC3\xA9");  // UTF-8 shows as such
  windows.StatusSetState("Recovering");
  windows.StatusSetProgress({1, 4, 0, 0, 250, 1000});
  EXPECT_TRUE(windows.Yield());
  EXPECT_EQ(line(win32::kFileLineId), "C:\\lost\\FOUND.000\\FILE0000.CHK");
  EXPECT_EQ(line(win32::kTypeLineId), "JPEG Image \xE2\x80\x93 \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(line(win32::kStateLineId), "Recovering");
  // 250 of 1000 gives a quarter of kProgressSteps.
  EXPECT_EQ(SendMessageW(GetDlgItem(status, win32::kProgressId), PBM_GETPOS, 0, 0),
            kProgressSteps / 4);

  // The close box asks; the window stays until the run takes the request at its next yield.
  SendMessageW(status, WM_CLOSE, 0, 0);
  // WM_CLOSE only records the request; the window is not destroyed by it.
  EXPECT_TRUE(IsWindow(status));
  EXPECT_FALSE(windows.Pulse() && windows.Yield());
  // CloseStatus reports the interruption as kExitInterrupted and removes the window.
  EXPECT_EQ(windows.CloseStatus(), kExitInterrupted);
  EXPECT_FALSE(IsWindow(status)) << "the window goes once the run stops";
  EXPECT_FALSE(windows.Yield()) << "the request holds for every later call";
}

// A total of zero gives 0 rather than dividing by zero. Work beyond the total stops at the full
// position, 1000 here. One of three truncates to 333. Values near the 64-bit limit still give 499,
// so the calculation does not overflow there.
TEST(StatusWindowTest, ProgressPositionOfTheWholeRun) {
  struct Case {
    std::uint64_t done, total;
    int expected;
  } cases[] = {{0, 0, 0},      {0, 10, 0},  {5, 10, 500},           {10, 10, 1000},
               {20, 10, 1000}, {1, 3, 333}, {~0ull / 2, ~0ull, 499}};
  for (const Case& c : cases) {
    RunProgress run;
    run.run_bytes_done = c.done;
    run.run_bytes_total = c.total;
    EXPECT_EQ(ProgressPosition(run), c.expected) << c.done << " of " << c.total;
  }
}

// What a window's title bar shows: its own icon, or else its class's.
HICON TitleBarIcon(HWND window) {
  // WM_GETICON with ICON_SMALL returns zero when no small icon was set on the window, and the
  // class's small icon is then used.
  if (auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0))) {
    return icon;
  }
  return reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM));
}

// A message has no icon beside its text, an error report the error icon; both have one OK button,
// the title "Tumbo" and the program's icon in their title bars.
TEST(MessageBoxTest, OneOkButtonTitledTumboWithTheErrorIconOnlyForReports) {
  // show points to the services method under test, and icons is how many icon controls the box
  // must hold.
  struct Case {
    const char* name;
    void (Win32WindowServices::*show)(const std::string&);
    int icons;
  } cases[] = {{"a message", &Win32WindowServices::ShowMessage, 0},
               {"an error report", &Win32WindowServices::ShowErrorReport, 1}};
  // Without the program's resources in the test, every icon check below would compare null with
  // null.
  ASSERT_NE(win32::TumboIcon(true), nullptr) << "the test carries the program's resources";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeProcessServices process;
    testing::MemoryFileServices files;
    Win32WindowServices windows(files, process);
    int buttons = -1, icons = -1;
    HICON title_icon = nullptr;
    std::string text;
    {
      WindowDriver driver({[&] {
        HWND box = FindThreadWindow(L"Tumbo");
        ASSERT_NE(box, nullptr);
        title_icon = TitleBarIcon(box);
        // Counts are -1 until the step runs, so a step that never ran fails the count checks too.
        buttons = icons = 0;
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
          wchar_t window_class[32] = L"";
          GetClassNameW(child, window_class, 32);
          const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
          // Only visible buttons count, and only icon statics that hold an icon. Statics of any
          // other style are gathered as the message's text.
          if (_wcsicmp(window_class, L"Button") == 0 && IsWindowVisible(child)) ++buttons;
          if (_wcsicmp(window_class, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON &&
              IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0) != 0) {
            ++icons;
          }
          if (_wcsicmp(window_class, L"Static") == 0 && (style & SS_TYPEMASK) != SS_ICON) {
            text += win32::WindowText(child);
          }
        }
        // Enter goes to the control with the focus, or to the box when nothing has it, ending the
        // box with its one button.
        PressKey(GetFocus() != nullptr ? GetFocus() : box, VK_RETURN);
      }});
      (windows.*c.show)("2 signatures learned\r\nfrom C:\\\xC3\xA9t\xC3\xA9.jpg");
    }
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(icons, c.icons);
    EXPECT_EQ(title_icon, win32::TumboIcon(true));
    // The two lines are looked for separately, since the line break may fall between statics or
    // inside one.
    EXPECT_NE(text.find("2 signatures learned"), std::string::npos) << text;
    EXPECT_NE(text.find("C:\\\xC3\xA9t\xC3\xA9.jpg"), std::string::npos) << text;
  }
}

// The small program icon must be in the title bar of both dialogs and of the status window, and
// the big one must be set on the dialogs too.
TEST_F(FolderTreeFixture, WindowsShowTheProgramsIconInTheirTitleBars) {
  ASSERT_NE(win32::TumboIcon(true), nullptr) << "the test carries the program's resources";
  for (const FolderDialogLayout* layout : {&kSourceFolderDialog, &kDestinationFolderDialog}) {
    SCOPED_TRACE(layout->caption);
    FolderDialog dialog(*layout, lost_);
    EXPECT_EQ(TitleBarIcon(dialog.window()), win32::TumboIcon(true));
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog.window(), WM_GETICON, ICON_BIG, 0)),
              win32::TumboIcon(false));
  }
  testing::FakeProcessServices process;
  testing::MemoryFileServices files;
  Win32WindowServices windows(files, process);
  windows.StatusOpen();
  HWND status = FindThreadWindow(L"Tumbo Read / Recover Status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(TitleBarIcon(status), win32::TumboIcon(true));
  windows.StatusClose({});
}

// A folder name wider than the tree (five nested long names, each indented further) can be
// scrolled into view in full; a tree whose lines all fit has no scroll bar for it.
TEST_F(FolderTreeFixture, LinesWiderThanTheTreeScrollSideways) {
  // The five nested folders are kept in made so that they can be removed deepest first at the end,
  // before TearDown.
  std::vector<std::wstring> made;
  std::wstring deepest = lost_;
  for (int i = 1; i <= 5; ++i) {
    deepest += L"\\Sehr langer Ordnername f\u00FCr gerettete Dateien " + std::to_wstring(i);
    ASSERT_TRUE(CreateDirectoryW(deepest.c_str(), nullptr));
    made.push_back(deepest);
  }
  struct Case {
    std::wstring folder;
    bool wider_than_the_tree;
  } cases[] = {{lost_.substr(0, 3), false}, {deepest, true}, {made[2], true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.folder));
    FolderDialog dialog(kDestinationFolderDialog, c.folder);
    HWND tree = GetDlgItem(dialog.window(), win32::kFolderTreeId);
    const HDC dc = GetDC(tree);
    // Text is measured with the font the list box draws with, so the widths match what it shows.
    SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(tree, WM_GETFONT, 0, 0)));
    int widest = 0;
    for (const std::wstring& line : Lines(tree)) {
      SIZE size{};
      GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
      widest = std::max(widest, static_cast<int>(size.cx));
    }
    ReleaseDC(tree, dc);
    RECT client{};
    GetClientRect(tree, &client);
    // The widest line exceeds the tree's client width exactly when a case says so. The horizontal
    // extent must cover that line, and the scroll-bar style is set only when a line does not fit.
    EXPECT_EQ(widest > client.right, c.wider_than_the_tree) << widest << " px of " << client.right;
    EXPECT_GE(SendMessageW(tree, LB_GETHORIZONTALEXTENT, 0, 0), widest)
        << "every line can be scrolled into view";
    EXPECT_EQ((GetWindowLongPtrW(tree, GWL_STYLE) & WS_HSCROLL) != 0, c.wider_than_the_tree)
        << "the scroll bar";
  }
  // Reverse order, because a folder can only be removed once the one inside it is gone.
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
    RemoveDirectoryW(folder->c_str());
  }
}

// A GUI program has no console: the run's notices come together in one box at its end, only when
// there are any and the run was not ended by a logoff or shutdown.
TEST(MessageBoxTest, NoticesOfTheRunInOneBoxAtItsEnd) {
  // close_request is what the fake process services report. kExitInterrupted (Ctrl-C) still shows
  // the box, while kExitTerminated (logoff or shutdown) shows none.
  const struct {
    const char* what;
    std::vector<std::string> notices;
    int close_request;
    bool box;
  } cases[] = {
      {"no notices", {}, 0, false},
      {"two notices",
       {"first notice", "C:\\out\\A.JPG is incomplete: 128 of 4,096 bytes"},
       0,
       true},
      {"closed by Ctrl-C", {"first notice"}, kExitInterrupted, true},
      {"ended by a shutdown", {"first notice"}, kExitTerminated, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeProcessServices process;
    testing::MemoryFileServices files;
    Win32WindowServices windows(files, process);
    windows.StatusOpen();
    for (const std::string& notice : c.notices) windows.ShowNotice(notice);
    // The request is set before Yield. Yield must then return false, and only an unasked run
    // closes its status window normally.
    process.close_request = c.close_request;
    EXPECT_EQ(windows.Yield(), c.close_request == 0);
    if (c.close_request == 0) windows.StatusClose(RunSummary{});
    std::vector<std::string> boxes;
    {
      std::vector<std::function<void()>> steps;
      if (c.box) {
        // The step reads the box's message statics and clicks OK, the one button.
        steps.push_back([&] {
          HWND box = FindThreadWindow(L"Tumbo");
          ASSERT_NE(box, nullptr);
          std::string text;
          for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
               child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t window_class[32] = L"";
            GetClassNameW(child, window_class, 32);
            const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
            if (_wcsicmp(window_class, L"Static") == 0 && (style & SS_TYPEMASK) != SS_ICON) {
              text += win32::WindowText(child);
            }
          }
          boxes.push_back(text);
          SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        });
      }
      // Without a step, a box that shows stays until the watchdog closes it, and fails the test.
      WindowDriver driver(std::move(steps), 60, 5000);
      // EndRun shows the box, if there is one; the driver's timers fire while it waits.
      windows.EndRun();
    }
    // With no box expected, it is enough that EndRun returned before the watchdog and that no step
    // was left unrun.
    if (!c.box) continue;
    ASSERT_EQ(boxes.size(), 1u);
    std::string expected;
    // The notices are joined by "\r\n" in the order they were given.
    for (const std::string& notice : c.notices)
      expected += (expected.empty() ? "" : "\r\n") + notice;
    expected[0] = 'F';  // "first notice" begins the box as a sentence
    EXPECT_EQ(boxes[0], expected);
  }
}

// Ctrl-C in the console the program was started from, while the box of the run's end waits,
// closes it: the program ends as the user asked.
TEST(MessageBoxTest, CloseRequestClosesTheBoxOfTheRunsEnd) {
  testing::FakeProcessServices process;
  testing::MemoryFileServices files;
  Win32WindowServices windows(files, process);
  windows.StatusOpen();
  windows.ShowNotice("C:\\out\\A.JPG is incomplete: 128 of 4,096 bytes");
  EXPECT_TRUE(windows.Yield());
  windows.StatusClose(RunSummary{});
  bool shown = false;
  {
    // Nobody answers the box: once the request comes it must go by itself, before the watchdog.
    WindowDriver driver({[&] {
                          // The step records that the box was shown and only then makes the
                          // request, so the box must notice the request while it waits.
                          shown = FindThreadWindow(L"Tumbo") != nullptr;
                          process.close_request = kExitInterrupted;
                        }},
                        60, 5000);
    windows.EndRun();
  }
  EXPECT_TRUE(shown);
  // The fake's request is back at zero once the program has taken it.
  EXPECT_EQ(process.close_request, 0) << "the request was not taken";
}

}  // namespace
}  // namespace tumbo
