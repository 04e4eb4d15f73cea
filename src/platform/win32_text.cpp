#include "platform/win32_text.h"

#include <climits>

namespace tumbo {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = utf8.size() > INT_MAX ? 0 : static_cast<int>(utf8.size());
  const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), count);
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int length = utf16.size() > INT_MAX ? 0 : static_cast<int>(utf16.size());
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, narrow.data(), count, nullptr, nullptr);
  return narrow;
}

namespace {

// The absolute form of a path as the system resolves it; empty when it is no path at all.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // the room needed, the closing zero included
  }
}

bool IsDevicePath(std::wstring_view path) { return path.starts_with(L"\\\\.\\"); }

}  // namespace

std::wstring LongPath(std::string_view path) {
  const std::wstring wide = Widen(path);
  if (wide.empty() || wide.starts_with(L"\\\\?\\") || IsDevicePath(wide)) return wide;
  std::wstring full = FullPath(wide);
  if (full.empty()) return wide;  // not a path: the call that uses it fails and says why
  if (IsDevicePath(full)) {
    // A last part such as NUL, aux.jpg or "con .txt" names a device to the system's resolution;
    // the program means a file of that name in that folder.
    const std::size_t slash = wide.find_last_of(L"\\/");
    const std::size_t name_at =
        slash != std::wstring::npos ? slash + 1 : (wide.size() >= 2 && wide[1] == L':' ? 2 : 0);
    std::wstring folder = wide.substr(0, name_at);
    std::wstring name = wide.substr(name_at);
    // Trailing dots and spaces go, as the system's resolution drops them.
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
    folder = FullPath(folder.empty() ? L"." : folder);
    if (folder.empty()) return wide;
    if (!folder.ends_with(L'\\')) folder += L'\\';
    full = folder + name;
  }
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string Win32Reason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = length > 0 ? std::wstring(text, length) : std::wstring();
  LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\r' || reason.back() == L'\n' ||
                             reason.back() == L' ' || reason.back() == L'.')) {
    reason.pop_back();
  }
  if (reason.empty()) return "Error " + std::to_string(error);
  return Narrow(reason);
}

}  // namespace tumbo
