/*
 * Builds a hidden Win32 window with a prompt, a list box drawn as a folder tree, a drive combo box
 * and OK/Cancel, then runs its own message loop in Choose until a button or the close box ends it.
 * Free helpers tidy paths, walk up to an existing folder, list subfolders and turn a folder plus
 * its subfolders into indented TreeEntry lines. OpenFolder puts those lines in the list box and
 * keeps open_folder_ and entries_, which the double-click handler indexes back into. SelectDrive
 * moves the drive list from code, while DriveChanged handles the user's pick; both keep
 * drive_shown_ as the last drive shown. The window procedure finds the object through
 * GWLP_USERDATA, which is set at WM_NCCREATE from the pointer passed to CreateWindowExW.
 */
#include "windows/win32/folder_dialog.h"

#include <algorithm>
#include <cwctype>

#include "platform/win32_text.h"
#include "windows/win32/control_ids.h"

namespace tumbo::win32 {

namespace {

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr int kIndentSpaces = 3;  // per level of the folder tree

// A UNC path such as "\\server\share" fails here, because its second character is not a colon.
bool StartsWithDrive(const std::wstring& path) {
  return path.size() >= 2 && std::iswalpha(path[0]) && path[1] == L':';
}

// Keeps the letter's case: "d:\x\y" gives "d:\". A path with no drive letter falls back to "C:\".
std::wstring RootOf(const std::wstring& path) {
  return StartsWithDrive(path) ? path.substr(0, 2) + L"\\" : std::wstring(L"C:\\");
}

// The path without a closing backslash, except for a root.
std::wstring Tidy(std::wstring path) {
  // Slashes are turned into backslashes before trimming, so "c:/data//" becomes "c:\data\\", is
  // trimmed to "c:\data" and ends as "C:\data".
  std::replace(path.begin(), path.end(), L'/', L'\\');
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  // A bare "C:" would name the drive's current folder rather than its root, so it gets its
  // backslash.
  if (path.size() == 2 && path[1] == L':') path += L'\\';
  // The letter is upper-cased so that stored roots and paths compare and display alike.
  if (StartsWithDrive(path)) path[0] = static_cast<wchar_t>(std::towupper(path[0]));
  return path;
}

// A missing path gives INVALID_FILE_ATTRIBUTES and so false. An existing file also gives false.
bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(LongPath(Narrow(path)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// "C:\Data\Lost" gives "C:\Data". "C:\Data" has its slash at index 2, so it gives "C:\" with the
// root's backslash kept. A string with no backslash is returned unchanged.
std::wstring Parent(const std::wstring& folder) {
  const std::size_t slash = folder.find_last_of(L'\\');
  if (slash == std::wstring::npos) return folder;
  return slash <= 2 ? folder.substr(0, 3) : folder.substr(0, slash);
}

// The folder the system keeps as current for the drive of root ("D:\"): its root when it keeps
// none or that folder is gone.
std::wstring CurrentFolderOfDrive(const std::wstring& root) {
  wchar_t buffer[MAX_PATH * 2];
  const std::wstring drive = root.substr(0, 2);
  // GetFullPathNameW on a drive-relative "D:" resolves to the folder the system keeps as current
  // for that drive.
  const DWORD length = GetFullPathNameW(drive.c_str(), MAX_PATH * 2, buffer, nullptr);
  // Zero means failure. A result of at least the buffer's size is the length the buffer would have
  // needed, so nothing usable was written.
  if (length == 0 || length >= MAX_PATH * 2) return root;
  const std::wstring folder = Tidy(buffer);
  // Rejects a result that is shorter than a root or that lies on another drive.
  if (folder.size() < 3 || _wcsnicmp(folder.c_str(), root.c_str(), 2) != 0) return root;
  return IsFolder(folder) ? folder : root;
}

}  // namespace

// For "C:\Data\Lost" with subfolders {"A"}, this gives "C:\" at level 0, "C:\Data" at 1 and
// "C:\Lost" at 2 (all open), then "C:\Data\Lost\A" at level 3, which is not open.
std::vector<TreeEntry> TreeEntries(const std::wstring& folder,
                                   const std::vector<std::wstring>& subfolders) {
  std::vector<TreeEntry> entries;
  const std::wstring tidy = Tidy(folder);
  const std::wstring root = tidy.substr(0, std::min<std::size_t>(tidy.size(), 3));
  entries.push_back({root, 0, true});
  std::size_t at = root.size();
  while (at < tidy.size()) {
    std::size_t end = tidy.find(L'\\', at);
    if (end == std::wstring::npos) end = tidy.size();
    // The check end > at skips the empty pieces that doubled backslashes would otherwise make.
    if (end > at) entries.push_back({tidy.substr(0, end), entries.back().level + 1, true});
    at = end + 1;
  }
  const int level = entries.back().level + 1;
  // For a root such as "C:\", the base already ends in a backslash, so a child becomes "C:\A" and
  // not "C:\\A".
  const std::wstring base = tidy.back() == L'\\' ? tidy : tidy + L"\\";
  for (const std::wstring& name : subfolders) entries.push_back({base + name, level, false});
  return entries;
}

std::vector<std::wstring> Subfolders(const std::wstring& folder) {
  std::vector<std::wstring> names;
  std::wstring pattern = LongPath(Narrow(folder));
  // An empty path gives no subfolders and no search.
  if (pattern.empty()) return names;
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  // FindExSearchLimitToDirectories is only advisory and a file system may ignore it, so each
  // result's attributes are checked again below.
  const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                         FindExSearchLimitToDirectories, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || name == L"." || name == L"..") {
      continue;
    }
    names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // Names are ordered by case-insensitive ordinal comparison. Names that differ only in case are
  // ordered case-sensitively, so the order does not depend on the order in which they were found.
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    const int order = CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                           static_cast<int>(b.size()), TRUE);
    return order == CSTR_LESS_THAN || (order == CSTR_EQUAL && a < b);
  });
  return names;
}

std::wstring DriveListText(const std::wstring& root, const std::wstring& label) {
  std::wstring text;
  if (!root.empty()) text += static_cast<wchar_t>(std::towlower(root[0]));
  text += L':';
  if (!label.empty()) text += L" [" + label + L"]";
  return text;
}

// "D:\Gone\Deeper" becomes "D:\Gone" and then "D:\" when neither folder exists. The loop stops at
// the root whether or not the root exists. A path with no drive letter always gives "C:\".
std::wstring ExistingFolder(std::wstring folder) {
  folder = Tidy(folder);
  if (!StartsWithDrive(folder)) return L"C:\\";
  while (folder.size() > 3 && !IsFolder(folder)) folder = Parent(folder);
  return folder;
}

FolderDialog::FolderDialog(const FolderDialogLayout& layout, const std::wstring& load_folder)
    : screen_(PrimaryScreen()) {
  // The static lambda registers the window class once per process, on the first construction.
  static const ATOM registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &FolderDialog::WindowProcedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kFolderDialogClass;
    return RegisterClassExW(&window_class);
  }();
  (void)registered;

  // Passing this lets WindowProcedure bind the window to the object at WM_NCCREATE. The size of
  // 100 by 100 is temporary, as SizeAndCentre sets the real size.
  window_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kFolderDialogClass,
                            Widen(layout.caption).c_str(), kDialogStyle, 0, 0, 100, 100, nullptr,
                            nullptr, GetModuleHandleW(nullptr), this);
  // If creation fails, window_ stays null and Choose returns nothing.
  if (window_ == nullptr) return;
  SetTumboIcon(window_);
  font_ = MakeFont(L"MS Shell Dlg 2", 8.0, false, screen_);
  MakeControl(window_, L"STATIC", Widen(layout.prompt), SS_LEFT, kPromptId,
              PlaceOf(layout.prompt_place, screen_), font_);
  // The tree's height is the table's; the list box may not shrink it to whole lines. A line wider
  // than the tree (a long name, a deep folder) can be scrolled into view.
  tree_ = MakeControl(
      window_, L"LISTBOX", L"",
      WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
      kFolderTreeId, PlaceOf(layout.folder_tree, screen_), font_);
  RECT drive_place = PlaceOf(layout.drive_list, screen_);
  // A combo box's height includes its dropped-down list, so the list's room is added to the place
  // from the table.
  drive_place.bottom += TwipsToPixels(1800, screen_.dpi_y);  // room for the list when dropped
  drives_ = MakeControl(window_, L"COMBOBOX", L"", WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST,
                        kDriveListId, drive_place, font_);
  MakeControl(window_, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK,
              PlaceOf(layout.ok, screen_), font_);
  MakeControl(window_, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL,
              PlaceOf(layout.cancel, screen_), font_);

  // Loading: the folder, then its drive. A new drive list shows the process's current drive, so
  // when the folder lies on another drive, the change of drive opens that drive's current folder.
  FillDriveList();
  wchar_t current[MAX_PATH + 1] = L"";
  GetCurrentDirectoryW(MAX_PATH + 1, current);
  // This sets drive_shown_ (initially -1) to the process's current drive, so the next SelectDrive
  // reports whether the folder's drive differs from it.
  SelectDrive(current);
  std::wstring folder = ExistingFolder(load_folder);
  // With the process in C:\Work and load_folder "D:\Data", the drive changes, so D:'s current
  // folder opens instead of D:\Data. A load_folder on C: opens as given.
  if (SelectDrive(folder)) folder = CurrentFolderOfDrive(RootOf(folder));
  OpenFolder(folder);
  SizeAndCentre(window_, layout.client_width, layout.client_height, screen_);
}

FolderDialog::~FolderDialog() {
  if (window_ != nullptr) {
    // The pointer is cleared first, so messages sent during DestroyWindow go to DefWindowProcW and
    // not into an object that is being destroyed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  // The font is deleted only after the window and its controls, which draw with it, are gone.
  if (font_ != nullptr) DeleteObject(font_);
}

void FolderDialog::FillDriveList() {
  wchar_t buffer[512];
  // The buffer receives roots such as "C:\", each ending in a null, with an extra null at the end.
  // A return of 0, or a required length that does not fit, stops the loop before it reads
  // anything.
  const DWORD length = GetLogicalDriveStringsW(511, buffer);
  for (const wchar_t* root = buffer; length > 0 && length < 512 && *root != L'\0';
       root += wcslen(root) + 1) {
    wchar_t label[MAX_PATH + 1] = L"";
    const UINT type = GetDriveTypeW(root);
    // Removable and optical drives are not asked for their label: an empty one would wait.
    if (type != DRIVE_REMOVABLE && type != DRIVE_CDROM) {
      // SEM_FAILCRITICALERRORS keeps the system from showing its own error box for a drive that is
      // not ready.
      const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS);
      if (!GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr,
                                 0)) {
        label[0] = L'\0';
      }
      SetErrorMode(old_mode);
    }
    // The combo box has no CBS_SORT, so CB_ADDSTRING appends. Each index in drive_roots_ therefore
    // matches the same index in the list.
    drive_roots_.push_back(Tidy(root));
    SendMessageW(drives_, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(DriveListText(root, label).c_str()));
  }
}

// Returns true only when the folder's drive is in the list and differs from drive_shown_.
// CB_SETCURSEL sends no CBN_SELCHANGE, so DriveChanged does not run here.
bool FolderDialog::SelectDrive(const std::wstring& folder) {
  const std::wstring root = RootOf(folder);
  for (std::size_t i = 0; i < drive_roots_.size(); ++i) {
    if (_wcsicmp(drive_roots_[i].c_str(), root.c_str()) == 0) {
      const bool changed = static_cast<int>(i) != drive_shown_;
      SendMessageW(drives_, CB_SETCURSEL, i, 0);
      drive_shown_ = static_cast<int>(i);
      return changed;
    }
  }
  return false;
}

void FolderDialog::OpenAt(const std::wstring& folder) {
  // The drive list follows the folder; the folder itself is what opens (a pick in the drive list
  // would open that drive's current folder first, which the folder then replaces).
  SelectDrive(folder);
  OpenFolder(folder);
}

void FolderDialog::OpenFolder(const std::wstring& folder) {
  // A folder that does not exist falls back to its nearest existing ancestor, which becomes the
  // answer that OK returns.
  open_folder_ = ExistingFolder(folder);
  entries_ = TreeEntries(open_folder_, Subfolders(open_folder_));
  // Redrawing is switched off during the refill. Switching it back on does not repaint, hence the
  // InvalidateRect at the end.
  SendMessageW(tree_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(tree_, LB_RESETCONTENT, 0, 0);
  int open_index = 0;
  std::vector<std::wstring> lines;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const TreeEntry& entry = entries_[i];
    // A root is shown as "c:\". Any other entry shows its last name, so "C:\Data\Lost" at level 2
    // shows as six spaces followed by "Lost".
    std::wstring name = entry.level == 0 ? entry.path.substr(0, 2) + L"\\"
                                         : entry.path.substr(entry.path.find_last_of(L'\\') + 1);
    if (entry.level == 0) name[0] = static_cast<wchar_t>(std::towlower(name[0]));
    lines.push_back(std::wstring(static_cast<std::size_t>(entry.level * kIndentSpaces), L' ') +
                    name);
    SendMessageW(tree_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lines.back().c_str()));
    // Open entries come before the subfolders, so the last open one is the open folder, and that
    // is the line selected.
    if (entry.open) open_index = static_cast<int>(i);
  }
  FitScrollWidth(lines);
  SendMessageW(tree_, LB_SETCURSEL, open_index, 0);
  SendMessageW(tree_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(tree_, nullptr, TRUE);
}

void FolderDialog::FitScrollWidth(const std::vector<std::wstring>& lines) {
  // A list box scrolls sideways only as far as it is told, and shows its scroll bar only when
  // that is wider than the box.
  const HDC dc = GetDC(tree_);
  if (dc == nullptr) return;
  // A fresh DC holds the system font, so the list box's font is selected into it for the widths to
  // match what the list box draws.
  const HGDIOBJ old_font = SelectObject(dc, font_);
  int widest = 0;
  for (const std::wstring& line : lines) {
    SIZE size{};
    if (GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size)) {
      widest = std::max(widest, static_cast<int>(size.cx));
    }
  }
  SelectObject(dc, old_font);
  ReleaseDC(tree_, dc);
  // The list box draws its text a few pixels in from its left edge.
  const int margin = 2 * GetSystemMetrics(SM_CXEDGE) + 2;
  SendMessageW(tree_, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + margin), 0);
}

void FolderDialog::DriveChanged() {
  const int index = static_cast<int>(SendMessageW(drives_, CB_GETCURSEL, 0, 0));
  // Returns when nothing is selected or when the drive already shown is picked again.
  if (index < 0 || index >= static_cast<int>(drive_roots_.size()) || index == drive_shown_) return;
  const std::wstring& root = drive_roots_[static_cast<std::size_t>(index)];
  // An empty card reader or a lost network drive has no root folder to read.
  const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  const DWORD attributes = GetFileAttributesW(root.c_str());
  // ERROR_NOT_READY is the reason given when the root was read but is not a directory.
  const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_NOT_READY;
  SetErrorMode(old_mode);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // Reported, and the list goes back to the drive it showed.
    SendMessageW(drives_, CB_SETCURSEL, static_cast<WPARAM>(drive_shown_), 0);
    ShowMessageBox(window_, "The drive " + Narrow(DriveListText(root, L"")) +
                                " cannot be read: " + Win32Reason(error));
    return;
  }
  drive_shown_ = index;
  OpenFolder(CurrentFolderOfDrive(root));
}

std::optional<std::wstring> FolderDialog::Choose() {
  // The state is reset on each call, so a dialog that failed to load reports nothing and no close
  // from an earlier call.
  answer_.reset();
  closed_by_close_command_ = false;
  if (window_ == nullptr) return std::nullopt;
  done_ = false;
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  SetFocus(tree_);
  MSG message;
  while (!done_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // WM_QUIT gives 0 and an error gives -1. Either one ends the dialog as if it had been closed.
    if (got <= 0) {
      // The WM_QUIT that this loop took is posted again so that the program's outer loop also sees
      // it.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
      Finish(std::nullopt, true);
      break;
    }
    // IsDialogMessageW provides Tab movement between the controls and turns Enter and Esc into
    // IDOK and IDCANCEL.
    if (!IsDialogMessageW(window_, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return answer_;
}

void FolderDialog::Finish(std::optional<std::wstring> answer, bool by_close) {
  answer_ = std::move(answer);
  closed_by_close_command_ = by_close;
  done_ = true;
  // The window is hidden, not destroyed, so Choose can show it again.
  ShowWindow(window_, SW_HIDE);
}

LRESULT CALLBACK FolderDialog::WindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  try {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* dialog = reinterpret_cast<FolderDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Checking window_ sends the messages that arrive during CreateWindowExW, before window_ is
    // assigned, to DefWindowProcW.
    if (dialog != nullptr && dialog->window_ == window) return dialog->Handle(message, w, l);
  } catch (...) {
    // Nothing may leave a window procedure: the message counts as not handled.
  }
  return DefWindowProcW(window, message, w, l);
}

LRESULT FolderDialog::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(w);
      const int code = HIWORD(w);
      // The done_ check keeps a second OK or Cancel arriving after the end from overwriting the
      // answer.
      if (id == IDOK && !done_) {
        Finish(open_folder_, false);
      } else if (id == IDCANCEL && !done_) {
        Finish(std::nullopt, false);
      } else if (id == kFolderTreeId && code == LBN_DBLCLK) {
        const LRESULT index = SendMessageW(tree_, LB_GETCURSEL, 0, 0);
        if (index >= 0 && static_cast<std::size_t>(index) < entries_.size()) {
          OpenFolder(entries_[static_cast<std::size_t>(index)].path);
        }
      } else if (id == kDriveListId && code == CBN_SELCHANGE) {
        DriveChanged();
      }
      return 0;
    }
    case WM_CLOSE:
      // WM_CLOSE is not passed to DefWindowProcW, which would destroy the window. Finish hides it
      // instead.
      if (!done_) Finish(std::nullopt, true);
      return 0;
    default:
      return DefWindowProcW(window_, message, w, l);
  }
}

}  // namespace tumbo::win32
