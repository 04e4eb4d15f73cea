/*
 * Helpers shared by the program's Win32 windows: PrimaryScreen reads the primary screen's pixel
 * size and logical DPI, and PlaceOf, SizeAndCentre and MakeFont use that Screen to turn twip
 * layouts and point sizes into pixels through TwipsToPixels and CentredOffset. MakeControl builds
 * child controls, and TumboIcon and SetTumboIcon give windows the program icon. ShowMessageBox
 * installs a thread-local CBT hook just before MessageBoxW, and GiveMessageBoxTheIcon gives the
 * box the icon. Whichever of the two runs first after the box activates removes that hook.
 */
#include "windows/win32/window_tools.h"

#include <cmath>

#include "platform/win32_text.h"
#include "windows/win32/resource_ids.h"

namespace tumbo::win32 {

Screen PrimaryScreen() {
  Screen screen;
  // The area starts at 0,0 because the system metrics give only the primary screen's width and
  // height.
  screen.area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (HDC dc = GetDC(nullptr)) {
    screen.dpi_x = GetDeviceCaps(dc, LOGPIXELSX);
    screen.dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
  }
  // Without a device context, or with a zero or negative reading, both axes fall back to 96, so
  // the later divisions by dpi never divide by zero.
  if (screen.dpi_x <= 0) screen.dpi_x = 96.0;
  if (screen.dpi_y <= 0) screen.dpi_y = 96.0;
  return screen;
}

// Each field is converted on its own, so the pixel width is not affected by how left was rounded.
// At 96 dpi, {1560, 3240, 975, 375} gives left 104 and top 216, so the result is RECT{104, 216,
// 169, 241}.
RECT PlaceOf(const TwipsRect& rect, const Screen& screen) {
  const int left = TwipsToPixels(rect.left, screen.dpi_x);
  const int top = TwipsToPixels(rect.top, screen.dpi_y);
  return RECT{left, top, left + TwipsToPixels(rect.width, screen.dpi_x),
              top + TwipsToPixels(rect.height, screen.dpi_y)};
}

void SizeAndCentre(HWND window, int client_width, int client_height, const Screen& screen) {
  RECT outer{0, 0, TwipsToPixels(client_width, screen.dpi_x),
             TwipsToPixels(client_height, screen.dpi_y)};
  // AdjustWindowRectEx grows the client rectangle by the frame and title bar of the window's
  // current styles, so those styles must be set before this call.
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  // Example at 96 dpi on a 1024x768 screen with a 200x100 window: top = 5760 - 750 = 5010 twips =
  // 334 px, and left = 7680 - 1500 = 6180 twips = 412 px.
  const PixelPoint offset =
      CentredOffset(screen.area.right - screen.area.left, screen.area.bottom - screen.area.top,
                    width, height, screen.dpi_x, screen.dpi_y);
  SetWindowPos(window, nullptr, screen.area.left + offset.x, screen.area.top + offset.y, width,
               height, SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT MakeFont(const wchar_t* face, double points, bool bold, const Screen& screen) {
  // A negative height asks for that character height. For example, 9 points at 96 dpi gives -12.
  const int height = -static_cast<int>(std::lround(points * screen.dpi_y / 72.0));
  return CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, face);
}

HWND MakeControl(HWND parent, const wchar_t* window_class, const std::wstring& text, DWORD style,
                 int id, const RECT& place, HFONT font, DWORD ex_style) {
  // The control id travels in the HMENU argument, as child windows require, and WS_CHILD |
  // WS_VISIBLE are always added to the given style.
  HWND control = CreateWindowExW(
      ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, place.left, place.top,
      place.right - place.left, place.bottom - place.top, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (control != nullptr && font != nullptr) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  return control;
}

HICON TumboIcon(bool small) {
  const int width = GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
  const int height = GetSystemMetrics(small ? SM_CYSMICON : SM_CYICON);
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(TUMBO_ICON),
                                       IMAGE_ICON, width, height, LR_SHARED));
}

void SetTumboIcon(HWND window) {
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(TumboIcon(false)));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(TumboIcon(true)));
}

namespace {

// MessageBoxW makes its window itself; a hook of this thread sees the box when it is first
// activated, before it shows, and gives it the program's icon.
thread_local HHOOK message_box_hook = nullptr;

LRESULT CALLBACK GiveMessageBoxTheIcon(int code, WPARAM w, LPARAM l) {
  // The handle is copied locally because the global is cleared before unhooking, and
  // CallNextHookEx below still needs it.
  const HHOOK hook = message_box_hook;
  if (code == HCBT_ACTIVATE && hook != nullptr) {
    const HWND window = reinterpret_cast<HWND>(w);
    wchar_t window_class[16] = L"";
    GetClassNameW(window, window_class, 16);
    // Only the first activated window with this class name gets the icon. Activations of other
    // windows pass through untouched.
    if (wcscmp(window_class, L"#32770") == 0) {
      SetTumboIcon(window);
      message_box_hook = nullptr;
      UnhookWindowsHookEx(hook);
    }
  }
  return CallNextHookEx(hook, code, w, l);
}

}  // namespace

void ShowMessageBox(HWND owner, const std::string& text, MessageIcon icon) {
  // The hook covers only this thread, which is where MessageBoxW creates its box.
  message_box_hook =
      SetWindowsHookExW(WH_CBT, &GiveMessageBoxTheIcon, nullptr, GetCurrentThreadId());
  const UINT style = MB_OK | MB_SETFOREGROUND | (icon == MessageIcon::kError ? MB_ICONERROR : 0u);
  MessageBoxW(owner, Widen(text).c_str(), L"Tumbo", style);
  // A box that never became active (no desktop to show it on) leaves the hook behind.
  if (message_box_hook != nullptr) UnhookWindowsHookEx(message_box_hook);
  // The variable is cleared in every case, so the next box starts without a hook.
  message_box_hook = nullptr;
}

void WriteStandardError(const std::string& text) {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  // The bytes are written unchanged, so the receiver gets UTF-8.
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // The buffer has one extra slot for the terminator and is then cut to the count actually copied.
  // For "Tumbo": length 5, buffer 6, 5 copied. A failed read copies 0 and leaves the text empty.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return Narrow(text);
}

}  // namespace tumbo::win32
