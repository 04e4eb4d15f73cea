// The identifiers of the controls in the program's windows, by which the windows find their
// controls and tests find and press them.
#pragma once

namespace tumbo::win32 {

// Folder dialogs ("CHK Files", "Recover To..."): OK and Cancel are the system's own IDOK and
// IDCANCEL, which Enter and Esc press.
inline constexpr int kPromptId = 101;      // Label1
inline constexpr int kFolderTreeId = 102;  // dirSelect / dirSaveAs
inline constexpr int kDriveListId = 103;   // drvSelect / drvSaveAs

// The status window ("Tumbo Read / Recover Status").
inline constexpr int kFileLineId = 201;   // lblFileNameStatus
inline constexpr int kTypeLineId = 202;   // lblFileTypeStatus
inline constexpr int kStateLineId = 203;  // lblStatus
inline constexpr int kProgressId = 204;   // progress

// The window classes, by which tests find the windows.
inline constexpr wchar_t kFolderDialogClass[] = L"TumboFolderDialog";
inline constexpr wchar_t kStatusWindowClass[] = L"TumboStatusWindow";

}  // namespace tumbo::win32
