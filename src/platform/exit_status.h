// The exit statuses of the program. A run ends by returning one of them to main.
#pragma once

namespace tumbo {

inline constexpr int kExitDone = 0;          // the run did its work
inline constexpr int kExitExpected = 1;      // ended on an expected condition (cancel, no CHK files...)
inline constexpr int kExitErrorReport = 2;   // a platform operation failed
inline constexpr int kExitInterrupted = 130; // close request by SIGINT or the status window
inline constexpr int kExitTerminated = 143;  // close request by SIGTERM or SIGHUP

}  // namespace tumbo
