#include "platform/win32_process_services.h"

#include <atomic>
#include <cstdlib>

#include "common/paths.h"
#include "platform/error.h"
#include "platform/exit_status.h"
#include "platform/win32_api.h"
#include "platform/win32_text.h"

// After <windows.h>, which they need.
#include <shellapi.h>
#include <shlobj.h>

namespace tumbo {

namespace {

// The exit status of the close request that came last, 0 for none.
std::atomic<int> close_request{0};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI NoteControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      close_request = kExitInterrupted;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      close_request = kExitTerminated;
      // The system ends the process as soon as this returns: give the run a few seconds to take
      // the request at its next pulse and end by itself, closing its files.
      for (int waited = 0; close_request != 0 && waited < 4000; waited += 50) Sleep(50);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// A known folder of the user's, e.g. FOLDERID_Documents; empty when the system has none.
std::string KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::string folder;
  if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) folder = Narrow(path);
  CoTaskMemFree(path);
  return folder;
}

// An environment variable's value when it holds an absolute path; empty otherwise.
std::string AbsolutePathFromEnvironment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  if (value == nullptr) return {};
  const std::string path = Narrow(value);
  const bool absolute =
      (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
      path.starts_with("\\\\");
  return absolute ? path : std::string();
}

bool IsConsole(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

}  // namespace

std::vector<std::string> ArgumentListOfCommandLine(const std::wstring& command_line) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(command_line.c_str(), &count);
  if (arguments == nullptr) return {};
  std::vector<std::string> list;
  for (int i = 1; i < count; ++i) {  // the first is the program's name
    std::wstring argument = arguments[i];
    // The splitter leaves a quote only where a backslash stood before it ("D:\" gives D:"), and
    // a quote can be no part of a path: put the backslash back.
    for (wchar_t& c : argument) {
      if (c == L'"') c = L'\\';
    }
    list.push_back(Narrow(argument));
  }
  LocalFree(arguments);
  return list;
}

std::string ArgumentsOfCommandLine(const std::wstring& command_line) {
  const std::vector<std::string> arguments = ArgumentListOfCommandLine(command_line);
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += arguments[i];
  }
  return line;
}

std::string Win32ProcessServices::CommandLine() {
  return ArgumentsOfCommandLine(GetCommandLineW());
}

std::vector<std::string> Win32ProcessServices::Arguments() {
  return ArgumentListOfCommandLine(GetCommandLineW());
}

std::string Win32ProcessServices::ExecutablePath() {
  // A buffer that is too small gets a cut path, which Wine does not even end with a zero: ask
  // again with more room until the path is shorter than the buffer.
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      UnknownProgramPath(Error("find the program's own path", "", Win32Reason(GetLastError())));
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Started through a long path, the program sees it with its \\?\ prefix.
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    path = L"\\\\" + path.substr(8);
  } else if (path.starts_with(L"\\\\?\\")) {
    path = path.substr(4);
  }
  return Narrow(path);
}

std::string Win32ProcessServices::HomeFolder() {
  std::string home = KnownFolder(FOLDERID_Profile);
  if (home.empty()) home = AbsolutePathFromEnvironment(L"USERPROFILE");
  if (home.empty()) home = "C:\\";
  return WithoutClosingSeparator(home, PathStyle::kWindows);
}

std::string Win32ProcessServices::DocumentsFolder() {
  const std::string documents = KnownFolder(FOLDERID_Documents);
  if (!documents.empty()) return WithoutClosingSeparator(documents, PathStyle::kWindows);
  return WithClosingSeparator(HomeFolder(), PathStyle::kWindows) + "Documents";
}

std::string Win32ProcessServices::UserConfigFolder() {
  // %APPDATA% first, so that it can be pointed elsewhere as $XDG_CONFIG_HOME can.
  std::string config = AbsolutePathFromEnvironment(L"APPDATA");
  if (config.empty()) config = KnownFolder(FOLDERID_RoamingAppData);
  if (config.empty()) {
    config = WithClosingSeparator(HomeFolder(), PathStyle::kWindows) + "AppData\\Roaming";
  }
  return WithoutClosingSeparator(config, PathStyle::kWindows);
}

bool Win32ProcessServices::InputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }

bool Win32ProcessServices::ErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

void Win32ProcessServices::WatchCloseSignals() { SetConsoleCtrlHandler(NoteControlEvent, TRUE); }

int Win32ProcessServices::TakeCloseRequest() { return close_request.exchange(0); }

}  // namespace tumbo
