// Deletes a test's folder tree on Windows, with the system's W functions directly (not through
// the file services under test). Windows only.
#pragma once

#include <string>

#include "platform/win32_api.h"

namespace tumbo::testing {

// Whether a found entry is a symbolic link or a junction: removed itself, never followed.
inline bool IsLinkEntry(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

// Deletes the folder (a \\?\ path or a short one) with everything below it, read-only files too.
// Links to folders are removed, not the folders they point to.
inline void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      const bool is_folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (is_folder && !IsLinkEntry(entry.dwFileAttributes, entry.dwReserved0)) {
        RemoveTree(path);
      } else if (is_folder) {
        RemoveDirectoryW(path.c_str());
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace tumbo::testing
