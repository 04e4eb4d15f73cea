// Ending the run. Every end of the program, whether the work is done, the user cancelled or
// closed the status window, goes through EndRun: it unwinds to the program's main, which closes
// every open file and leaves the process with the status. Nothing after the call runs.
#pragma once

namespace tumbo {

// Exit statuses of the program.
inline constexpr int kExitDone = 0;          // the run did its work
inline constexpr int kExitExpected = 1;      // ended on an expected condition (cancel, no CHK files...)
inline constexpr int kExitErrorReport = 2;   // a platform operation failed
inline constexpr int kExitInterrupted = 130; // close request by SIGINT
inline constexpr int kExitTerminated = 143;  // close request by SIGTERM or SIGHUP

// Thrown by EndRun; caught only by the program's main (and by tests that drive the run).
struct RunEnded {
  int status;
};

[[noreturn]] inline void EndRun(int status) { throw RunEnded{status}; }

}  // namespace tumbo
