// Shows one of the program's windows as a user sees it, for the screenshots in docs/ (taken under
// Wine with an X server, see docs/ or the report that made them): window_screenshots.exe
// select|saveas|status|message [folder]. Writes the window's outer rectangle on standard output
// ("left top width height") once it is shown, and waits until the process is ended.
#include <cstdio>
#include <string>

#include "platform/win32_api.h"
#include "platform/win32_text.h"
#include "windows/win32/folder_dialog.h"
#include "windows/win32/status_window.h"
#include "windows/win32/window_tools.h"
#include "windows/window_layout.h"

namespace {

void PrintRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
              rect.bottom - rect.top);
  std::fflush(stdout);
}

void CALLBACK PrintMessageBox(HWND, UINT, UINT_PTR timer, DWORD) {
  if (HWND box = FindWindowW(nullptr, L"Tumbo")) {
    KillTimer(nullptr, timer);
    PrintRect(box);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring which = argc > 1 ? argv[1] : L"";
  const std::wstring folder = argc > 2 ? argv[2] : L"C:\\";
  if (which == L"select" || which == L"saveas") {
    tumbo::win32::FolderDialog dialog(
        which == L"select" ? tumbo::kSourceFolderDialog : tumbo::kDestinationFolderDialog, folder);
    PrintRect(dialog.window());
    dialog.Choose();
  } else if (which == L"status") {
    tumbo::win32::StatusWindow status;
    status.ShowFile(tumbo::Narrow(folder) + "\\FILE0003.CHK");
    status.ShowType("JPG");
    status.ShowState("Recovering");
    tumbo::RunProgress run;
    run.run_bytes_done = 37;
    run.run_bytes_total = 100;
    status.ShowProgress(run);
    PrintRect(status.window());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  } else if (which == L"message") {
    SetTimer(nullptr, 0, 200, &PrintMessageBox);
    tumbo::win32::ShowMessageBox(
        nullptr,
        "Best-guess file header information for OGG file types has been added to the INI file.");
  } else {
    std::fprintf(stderr, "usage: window_screenshots select|saveas|status|message [folder]\n");
    return 2;
  }
  return 0;
}
