#include "windows/win32/win32_window_services.h"

#include <cwchar>

#include "platform/exit_status.h"
#include "platform/win32_text.h"
#include "windows/win32/window_tools.h"
#include "windows/window_layout.h"

namespace tumbo {

namespace {

// How often the box of the run's end looks for a close request.
constexpr UINT kCloseWatchIntervalMs = 100;

std::string ToResult(const std::optional<std::wstring>& chosen) {
  return chosen ? Narrow(*chosen) : std::string();
}

// The process whose close requests end the box of the run's end; set while that box waits.
ProcessServices* box_process = nullptr;

// Runs from the box's own message loop: a close request (Ctrl-C in the console the program was
// started from) confirms the shown dialog boxes of this thread, so that the program ends.
void CALLBACK EndBoxAtCloseRequest(HWND, UINT, UINT_PTR, DWORD) {
  if (box_process == nullptr || box_process->TakeCloseRequest() == 0) return;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM) -> BOOL {
        wchar_t window_class[16] = L"";
        GetClassNameW(window, window_class, 16);
        if (IsWindowVisible(window) && wcscmp(window_class, L"#32770") == 0) {
          PostMessageW(window, WM_COMMAND, IDOK, 0);
        }
        return TRUE;
      },
      0);
}

}  // namespace

Win32WindowServices::Win32WindowServices(FileServices& files, ProcessServices& process)
    : files_(files), process_(process) {}

Win32WindowServices::~Win32WindowServices() = default;

HWND Win32WindowServices::Owner() const { return status_ ? status_->window() : nullptr; }

void Win32WindowServices::ShowMessage(const std::string& text) {
  win32::ShowMessageBox(Owner(), text);
}

void Win32WindowServices::ShowErrorReport(const std::string& report) {
  // The same line as on Linux, for a caller that redirected standard error.
  win32::WriteStandardError("tumbo: " + report + "\n");
  win32::ShowMessageBox(Owner(), report, win32::MessageIcon::kError);
}

void Win32WindowServices::ShowReport(const std::string& text) {
  win32::WriteStandardError("tumbo: " + text + "\n");
  win32::ShowMessageBox(Owner(), text);
}

void Win32WindowServices::ShowNotice(const std::string& text) {
  win32::WriteStandardError("tumbo: " + text + "\n");
  notices_.Add(text);
}

void Win32WindowServices::EndRun() {
  // After a logoff or shutdown (143) the system ends the process within seconds: nobody waits.
  if (notices_.empty() || pump_.CloseStatus() == kExitTerminated) return;
  box_process = &process_;
  const UINT_PTR watch = SetTimer(nullptr, 0, kCloseWatchIntervalMs, EndBoxAtCloseRequest);
  win32::ShowMessageBox(Owner(), notices_.BoxText());
  KillTimer(nullptr, watch);
  box_process = nullptr;
}

std::string Win32WindowServices::ChooseSourceFolder() {
  // Loaded for this use and unloaded after it; it always opens at the root of drive C.
  win32::FolderDialog dialog(kSourceFolderDialog, L"C:\\");
  return ToResult(dialog.Choose());
}

std::wstring Win32WindowServices::DestinationLoadFolder() {
  // The documents folder counts only when it holds a normal file; subfolders alone do not, and
  // neither does one that cannot be listed.
  const std::string documents = process_.DocumentsFolder();
  if (documents.empty()) return L"C:\\";
  const Result<std::vector<std::string>> listed = files_.ListNormalFiles(documents + "\\*.*");
  if (listed && !listed->empty()) return Widen(documents);
  return L"C:\\";
}

std::string Win32WindowServices::ChooseDestFolder(const std::string& initial_folder) {
  // Loaded at the first use, open at its own load folder, then preset to the run's folder; after
  // OK or Cancel it stays loaded and hidden, the close box unloads it.
  if (!destination_dialog_) {
    destination_dialog_ =
        std::make_unique<win32::FolderDialog>(kDestinationFolderDialog, DestinationLoadFolder());
  }
  destination_dialog_->OpenAt(Widen(initial_folder));
  const std::optional<std::wstring> chosen = destination_dialog_->Choose();
  if (destination_dialog_->ClosedByCloseCommand()) {
    destination_dialog_.reset();
    return {};
  }
  return ToResult(chosen);
}

void Win32WindowServices::StatusOpen() {
  if (!status_) status_ = std::make_unique<win32::StatusWindow>();
  ShowWindow(status_->window(), SW_SHOWNORMAL);
  process_.WatchCloseSignals();
}

void Win32WindowServices::StatusSetType(const std::string& text) {
  if (status_) status_->ShowType(text);
}

void Win32WindowServices::StatusSetFile(const std::string& text) {
  if (status_) status_->ShowFile(text);
}

void Win32WindowServices::StatusSetState(const std::string& text) {
  if (status_) status_->ShowState(text);
}

void Win32WindowServices::DrawProgress(const RunProgress& progress) {
  if (status_) status_->ShowProgress(progress);
}

bool Win32WindowServices::PumpOnce() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // Asked to end (the session ends): the same as a close of the status window.
    if (message.message == WM_QUIT) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

bool Win32WindowServices::StatusWindowCloseRequested() {
  return status_ && status_->CloseRequested();
}

// The run stops here; the window goes at once.
void Win32WindowServices::DropStatusWindow() { status_.reset(); }

void Win32WindowServices::StatusClose(const RunSummary& /*summary*/) {
  // The windows show no closing summary.
  status_.reset();
}

}  // namespace tumbo
