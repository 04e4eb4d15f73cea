/*
 * Creates and shows a window at construction with two bordered text lines, a state line and a
 * progress bar. ShowFile, ShowType, ShowState and ShowProgress update them and skip values already
 * shown. The window procedure finds the object through GWLP_USERDATA, which is set at WM_NCCREATE.
 * The procedure only records a close request and colours the static controls. Construction and
 * destruction follow the same order as the folder dialog: the pointer is cleared before
 * DestroyWindow and the font is deleted afterwards.
 */
#include "windows/win32/status_window.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/win32_text.h"
#include "windows/win32/control_ids.h"
#include "windows/window_layout.h"

namespace tumbo::win32 {

namespace {

constexpr DWORD kStatusStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

}  // namespace

StatusWindow::StatusWindow() : screen_(PrimaryScreen()) {
  static const ATOM registered = [] {
    // The progress-bar class must be initialised before PROGRESS_CLASSW windows can be created.
    // This happens once, together with the class registration.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &StatusWindow::WindowProcedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.hIcon = TumboIcon(false);
    window_class.hIconSm = TumboIcon(true);
    window_class.lpszClassName = kStatusWindowClass;
    return RegisterClassExW(&window_class);
  }();
  (void)registered;

  const StatusWindowLayout& layout = kStatusWindowLayout;
  window_ = CreateWindowExW(0, kStatusWindowClass, Widen(layout.caption).c_str(), kStatusStyle, 0,
                            0, 100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  // If creation fails, window_ stays null and every Show call returns without effect.
  if (window_ == nullptr) return;
  font_ = MakeFont(L"MS Sans Serif", 8.25, true, screen_);
  // The boxes cut a text too long for them with an ellipsis: a path in its middle.
  MakeControl(window_, L"STATIC", L"", SS_CENTER | SS_CENTERIMAGE | SS_PATHELLIPSIS | WS_BORDER,
              kFileLineId, PlaceOf(layout.file, screen_), font_);
  MakeControl(window_, L"STATIC", L"", SS_CENTER | SS_CENTERIMAGE | SS_ENDELLIPSIS | WS_BORDER,
              kTypeLineId, PlaceOf(layout.type, screen_), font_);
  MakeControl(window_, L"STATIC", L"Reading", SS_CENTER, kStateLineId,
              PlaceOf(layout.state, screen_), font_);
  HWND progress = MakeControl(window_, PROGRESS_CLASSW, L"", 0, kProgressId,
                              PlaceOf(layout.progress, screen_), nullptr);
  // Positions run from 0 to kProgressSteps.
  SendMessageW(progress, PBM_SETRANGE32, 0, kProgressSteps);
  SendMessageW(progress, PBM_SETPOS, 0, 0);
  // This matches the bar's position of 0, so a first ShowProgress at 0 sends nothing.
  progress_shown_ = 0;
  SizeAndCentre(window_, layout.client_width, layout.client_height, screen_);
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

StatusWindow::~StatusWindow() {
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (font_ != nullptr) DeleteObject(font_);
}

void StatusWindow::SetLine(int id, const std::string& text) {
  if (window_ == nullptr) return;
  // The same text comes again after every CHK file ("Searching"): a line is redrawn only when
  // its text changes.
  const auto [shown, first] = lines_shown_.try_emplace(id, text);
  if (!first) {
    if (shown->second == text) return;
    shown->second = text;
  }
  SetDlgItemTextW(window_, id, Widen(text).c_str());
}

void StatusWindow::ShowFile(const std::string& text) { SetLine(kFileLineId, text); }
void StatusWindow::ShowType(const std::string& text) { SetLine(kTypeLineId, text); }
void StatusWindow::ShowState(const std::string& text) { SetLine(kStateLineId, text); }

void StatusWindow::ShowProgress(const RunProgress& run) {
  const int position = ProgressPosition(run);
  // Comparing with progress_shown_ means a position is sent only when it changes.
  if (window_ == nullptr || position == progress_shown_) return;
  progress_shown_ = position;
  SendDlgItemMessageW(window_, kProgressId, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

LRESULT CALLBACK StatusWindow::WindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  try {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* status = reinterpret_cast<StatusWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (status != nullptr && status->window_ == window) return status->Handle(message, w, l);
  } catch (...) {
    // Nothing may leave a window procedure: the message counts as not handled.
  }
  return DefWindowProcW(window, message, w, l);
}

LRESULT StatusWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CLOSE:
      close_requested_ = true;  // taken by the run at its next Yield()
      return 0;
    case WM_CTLCOLORSTATIC: {
      // Flat, in the system's colours for window backgrounds and window text.
      const HDC dc = reinterpret_cast<HDC>(w);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      // Brushes from GetSysColorBrush belong to the system, so none is created here or needs to be
      // freed.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    default:
      return DefWindowProcW(window_, message, w, l);
  }
}

}  // namespace tumbo::win32
