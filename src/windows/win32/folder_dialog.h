// The folder dialog with Win32 controls: a prompt, a folder tree (a list box in the classic style:
// the path from the drive's root down to the open folder, then that folder's subfolders, each
// indented by its level), a drive list, OK and Cancel, laid out from a table of window_layout.h.
// The program shows it as the source dialog ("CHK Files") and as the destination dialog
// ("Recover To...").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32_api.h"
#include "windows/win32/window_tools.h"
#include "windows/window_layout.h"

namespace tumbo::win32 {

// One line of the folder tree: the folder's full path and its depth below the drive's root.
struct TreeEntry {
  std::wstring path;  // "C:\" for a root, "C:\DATA\Lost" below it (no closing backslash)
  int level = 0;
  bool open = false;  // on the path down to the open folder (the open folder included)
};

// The lines of the tree open at folder: the root, each folder down to folder, and then the
// subfolders given (their names, shown in that order) one level deeper.
std::vector<TreeEntry> TreeEntries(const std::wstring& folder,
                                   const std::vector<std::wstring>& subfolders);

// The subfolders of a folder, hidden and system ones included (the disk check saves its CHK
// files in FOUND.000, which it marks both), sorted by name, letter case not counting; none when
// it cannot be listed.
std::vector<std::wstring> Subfolders(const std::wstring& folder);

// How the drive list shows a drive: the lower-case letter and colon, then the volume label in
// brackets where there is one ("c: [SYSTEM]").
std::wstring DriveListText(const std::wstring& root, const std::wstring& label);

// An existing folder at or above folder; the drive's root when none is.
std::wstring ExistingFolder(std::wstring folder);

class FolderDialog {
 public:
  // Loads the dialog (hidden) and centres it: open at load_folder when it lies on the process's
  // current drive, otherwise at the current folder of load_folder's drive (a change of drive in
  // the drive list opens that drive's current folder).
  FolderDialog(const FolderDialogLayout& layout, const std::wstring& load_folder);
  ~FolderDialog();
  FolderDialog(const FolderDialog&) = delete;
  FolderDialog& operator=(const FolderDialog&) = delete;

  // Shows the dialog and waits until OK, Cancel or the close box ends it: the open folder (the
  // root with its backslash, any other folder without) for OK or Enter, nothing otherwise.
  std::optional<std::wstring> Choose();

  // Whether the last Choose() ended with the close box.
  bool ClosedByCloseCommand() const { return closed_by_close_command_; }

  // Opens a folder: its drive in the drive list first (a change of drive opens that drive's
  // current folder), then the folder in the tree.
  void OpenAt(const std::wstring& folder);

  const std::wstring& open_folder() const { return open_folder_; }
  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);

  void OpenFolder(const std::wstring& folder);  // fills the tree
  void FitScrollWidth(const std::vector<std::wstring>& lines);  // to the widest line
  void FillDriveList();
  bool SelectDrive(const std::wstring& folder);  // the drive that holds it, without a change
  void DriveChanged();                           // the user picked a drive
  void Finish(std::optional<std::wstring> answer, bool by_close);

  Screen screen_;
  HWND window_ = nullptr;
  HWND tree_ = nullptr;
  HWND drives_ = nullptr;
  HFONT font_ = nullptr;
  std::vector<std::wstring> drive_roots_;  // "C:\", in the drive list's order
  int drive_shown_ = -1;                   // the drive list's index before a change
  std::wstring open_folder_;
  std::vector<TreeEntry> entries_;
  bool done_ = true;
  bool closed_by_close_command_ = false;
  std::optional<std::wstring> answer_;
};

}  // namespace tumbo::win32
