// Drives the program's Win32 windows from inside their own message loops, headless: a thread
// timer fires while a dialog waits, finds its window and controls and sends them what a user's
// keys and clicks would. A watchdog timer closes whatever is still open after a while, so a
// dialog that never ends makes the test fail instead of stalling.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32_api.h"

namespace tumbo::testing {

// The steps, run one after the other from thread timers while the window under test waits.
class WindowDriver {
 public:
  explicit WindowDriver(std::vector<std::function<void()>> steps, UINT step_ms = 60,
                        UINT watchdog_ms = 20000)
      : steps_(std::move(steps)) {
    current() = this;
    step_timer_ = SetTimer(nullptr, 0, step_ms, &WindowDriver::Step);
    watchdog_ = SetTimer(nullptr, 0, watchdog_ms, &WindowDriver::Watchdog);
  }
  ~WindowDriver() {
    KillTimer(nullptr, step_timer_);
    KillTimer(nullptr, watchdog_);
    current() = nullptr;
    EXPECT_EQ(next_, steps_.size()) << "the window ended before every step had run";
  }
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;

 private:
  static WindowDriver*& current() {
    static WindowDriver* driver = nullptr;
    return driver;
  }
  static void CALLBACK Step(HWND, UINT, UINT_PTR, DWORD) {
    WindowDriver* driver = current();
    if (driver == nullptr || driver->next_ >= driver->steps_.size() || driver->running_) return;
    driver->running_ = true;  // a step that waits (a message box) must not start the next
    const std::size_t step = driver->next_++;
    driver->steps_[step]();
    driver->running_ = false;
  }
  static void CALLBACK Watchdog(HWND, UINT, UINT_PTR, DWORD) {
    ADD_FAILURE() << "a window was still open when the watchdog fired";
    // Closes every top-level window of this thread, which ends any dialog.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
          PostMessageW(window, WM_CLOSE, 0, 0);
          return TRUE;
        },
        0);
  }

  std::vector<std::function<void()>> steps_;
  std::size_t next_ = 0;
  bool running_ = false;
  UINT_PTR step_timer_ = 0;
  UINT_PTR watchdog_ = 0;
};

// The visible top-level window of this thread with that caption, or nullptr.
inline HWND FindThreadWindow(const std::wstring& caption) {
  struct Search {
    std::wstring caption;
    HWND found = nullptr;
  } search{caption};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        wchar_t text[256] = L"";
        GetWindowTextW(window, text, 256);
        if (IsWindowVisible(window) && search->caption == text) {
          search->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A key press as the keyboard gives it, to the window with the focus.
inline void PressKey(HWND window, WPARAM key) {
  PostMessageW(window, WM_KEYDOWN, key, 1);
  PostMessageW(window, WM_KEYUP, key, (1u << 31) | (1u << 30) | 1);
}

// A click, or with twice a double-click, at the middle of a list box's item.
inline void ClickListItem(HWND list, int index, bool twice) {
  RECT item{};
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(list, WM_LBUTTONUP, 0, at);
  if (twice) {
    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
  }
}

}  // namespace tumbo::testing
