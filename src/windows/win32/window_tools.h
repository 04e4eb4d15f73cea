// What the program's Win32 windows share: the screen they are laid out for, twips turned into
// pixels, the centring, fonts, and the message box.
#pragma once

#include <string>

#include "platform/win32_api.h"
#include "windows/window_layout.h"

namespace tumbo::win32 {

// The primary monitor: its size in pixels and its logical resolution.
struct Screen {
  RECT area{0, 0, 1024, 768};
  double dpi_x = 96.0;
  double dpi_y = 96.0;
};
Screen PrimaryScreen();

// A place from a layout table, in pixels on that screen.
RECT PlaceOf(const TwipsRect& rect, const Screen& screen);

// Makes the window's client area client_width x client_height twips and puts its outer rectangle
// (frame and title bar included) where the centring formula says.
void SizeAndCentre(HWND window, int client_width, int client_height, const Screen& screen);

// A font of the given point size for the screen's resolution; owned by the caller.
HFONT MakeFont(const wchar_t* face, double points, bool bold, const Screen& screen);

// A child control with its font.
HWND MakeControl(HWND parent, const wchar_t* window_class, const std::wstring& text, DWORD style,
                 int id, const RECT& place, HFONT font, DWORD ex_style = 0);

// The program's icon from its resources, in the system's size for title bars (small) or for the
// task switcher; shared, never destroyed. Null where the executable carries no icon.
HICON TumboIcon(bool small);

// Gives a window the program's icon in both sizes. Set on the window itself, as a window with a
// dialog frame shows no icon of its class in its title bar.
void SetTumboIcon(HWND window);

// What a message box shows beside its text: nothing for a message, the error icon for a report.
enum class MessageIcon { kNone, kError };

// The program's message box: one OK button, the title "Tumbo", the program's icon in its title
// bar.
void ShowMessageBox(HWND owner, const std::string& text, MessageIcon icon = MessageIcon::kNone);

// Writes UTF-8 bytes to the standard error handle when the program has one (a GUI program
// started from a console with a redirection); does nothing otherwise.
void WriteStandardError(const std::string& text);

// The text of a window or control, as UTF-8.
std::string WindowText(HWND window);

}  // namespace tumbo::win32
