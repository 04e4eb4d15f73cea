// Text at the Windows boundary: the program keeps paths and texts in UTF-8 and calls only the W
// (UTF-16) forms of the system's functions; these helpers convert between the two, make paths
// that reach past 260 characters, and turn the system's error numbers into its own message texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32_api.h"

namespace tumbo {

// UTF-8 to UTF-16 and back. Bytes that are not UTF-8 (and unpaired surrogates the other way)
// become U+FFFD; the conversion never fails.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The path for the W functions: made absolute against the current folder (as the system resolves
// a path, '/' counting as '\', "." and ".." parts removed) and prefixed with \\?\ (\\?\UNC\ for a
// network path), so that it may be up to 32,767 characters long. A path that already begins with
// \\?\ or names a device (\\.\) is passed on as it is. A last part that the system would take
// for a device (NUL, aux.jpg, "con .txt") stays the name of a file in its folder.
std::wstring LongPath(std::string_view path);

// The system's message text for an error number, in the user's language, without the closing
// full stop and line end: "Access is denied". Never fails.
std::string Win32Reason(DWORD error);

}  // namespace tumbo
