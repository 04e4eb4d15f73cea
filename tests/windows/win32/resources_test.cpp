// The resources of tumbo.exe, linked into this test program so that they act on it as they act on
// the program: the version information that the file manager shows, the icon in the sizes that
// the shell asks for, and the application manifest's effect on the process.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "resource_ids.h"

namespace {

// This program's own version information block.
std::vector<std::uint8_t> OwnVersionInfo() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, std::size(path));
  if (length == 0 || length >= std::size(path)) return {};
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  std::vector<std::uint8_t> block(size);
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data())) return {};
  return block;
}

std::wstring Widened(const char* ascii) { return std::wstring(ascii, ascii + strlen(ascii)); }

TEST(Win32Resources, VersionInformationIsTheBuildVersion) {
  std::vector<std::uint8_t> block = OwnVersionInfo();
  ASSERT_FALSE(block.empty()) << "no version information, error " << GetLastError();

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  ASSERT_GE(fixed_size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  const DWORD expected_ms = MAKELONG(TUMBO_PROJECT_VERSION_MINOR, TUMBO_PROJECT_VERSION_MAJOR);
  const DWORD expected_ls = MAKELONG(0, TUMBO_PROJECT_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, expected_ms);
  EXPECT_EQ(fixed->dwFileVersionLS, expected_ls);
  EXPECT_EQ(fixed->dwProductVersionMS, expected_ms);
  EXPECT_EQ(fixed->dwProductVersionLS, expected_ls);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  // The file manager finds the texts through the language and code page of "Translation".
  WORD* translation = nullptr;
  UINT translation_size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &translation_size));
  ASSERT_GE(translation_size, 2 * sizeof(WORD));
  wchar_t prefix[64];
  swprintf(prefix, std::size(prefix), L"\\StringFileInfo\\%04x%04x\\", translation[0],
           translation[1]);

  const struct {
    const wchar_t* name;
    std::wstring value;
  } kTexts[] = {
      {L"ProductName", L"Tumbo"},
      {L"FileDescription", L"Tumbo"},
      {L"OriginalFilename", L"tumbo.exe"},
      {L"FileVersion", Widened(TUMBO_PROJECT_VERSION)},
      {L"ProductVersion", Widened(TUMBO_PROJECT_VERSION)},
      {L"CompanyName", L"Tumbo developers"},
      {L"LegalCopyright", L"Copyright 2026 Tumbo developers. MIT (Expat) license."},
  };
  for (const auto& text : kTexts) {
    wchar_t* value = nullptr;
    UINT value_length = 0;
    const std::wstring query = prefix + std::wstring(text.name);
    ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value),
                               &value_length))
        << "missing " << std::string(query.begin(), query.end());
    EXPECT_TRUE(std::wstring(value) == text.value)
        << "wrong " << std::string(query.begin(), query.end());
  }
}

// The widths of the images in the icon's directory (0 in the directory means 256).
std::set<int> IconSizes(HMODULE module) {
#pragma pack(push, 2)
  struct GroupIconEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
  };
  struct GroupIconHeader {
    WORD reserved, type, count;
  };
#pragma pack(pop)
  std::set<int> sizes;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(TUMBO_ICON), RT_GROUP_ICON);
  if (found == nullptr) return sizes;
  const auto* header =
      static_cast<const GroupIconHeader*>(LockResource(LoadResource(module, found)));
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
  for (WORD i = 0; i < header->count; ++i) {
    sizes.insert(entries[i].width == 0 ? 256 : entries[i].width);
  }
  return sizes;
}

TEST(Win32Resources, IconHoldsEverySizeTheShellShows) {
  HMODULE module = GetModuleHandleW(nullptr);
  const std::set<int> sizes = IconSizes(module);
  // Small and large icons at 100 %, 150 % and 200 % scale, and the large views.
  for (int size : {16, 24, 32, 48, 64, 256}) {
    EXPECT_TRUE(sizes.count(size)) << "no " << size << " x " << size << " image";
    // Each image must decode to its size (the 256 one is stored as PNG).
    HICON icon = static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(TUMBO_ICON), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size << ": error " << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info)) << size;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(Win32Resources, ManifestSelectsCommonControlsSix) {
  // The manifest's dependency sends the process to version 6 of the common controls in the
  // side-by-side store; without it the process gets the old controls (version 5) of the system
  // folder. The folder tells them apart, under Wine too, whose version 6 copy reports itself as
  // 5.81 in DllGetVersion.
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(controls, nullptr);
  wchar_t path[MAX_PATH * 4] = L"";
  GetModuleFileNameW(controls, path, std::size(path));
  FreeLibrary(controls);
  std::string lower;
  for (const wchar_t* c = path; *c != 0; ++c) lower += static_cast<char>(towlower(*c));
  EXPECT_NE(lower.find("\\winsxs\\"), std::string::npos) << lower;
  EXPECT_NE(lower.find("microsoft.windows.common-controls_6595b64144ccf1df_6."), std::string::npos)
      << lower;
}

TEST(Win32Resources, ManifestMakesTheProcessPerMonitorDpiAware) {
  // Without it, the system would stretch the windows' bitmaps on every monitor above 96 DPI.
  // Version 2 of per-monitor awareness is a per-monitor awareness too; Wine gives version 1.
  const DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(context), DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
