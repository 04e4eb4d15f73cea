// The figures a recovery run reports about itself: how far it has come (with each scan event) and
// what it did (at its end). Plain values with no wording: the user interfaces show them through
// the run's port (ui_port/window_services.h), which takes them as they are.
#pragma once

#include <cstdint>
#include <string>

namespace tumbo {

// How far a recovery run has come. A run scans every CHK file once per file type, so
// run_bytes_total is the bytes of all CHK files times the number of types.
struct ScanProgress {
  int types_done = 0;
  int types_total = 0;
  std::uint64_t file_bytes_done = 0;  // of the CHK file being read
  std::uint64_t file_bytes_total = 0;
  std::uint64_t run_bytes_done = 0;
  std::uint64_t run_bytes_total = 0;
};

// What a recovery run has done so far. files_recovered and bytes_recovered count the recovered
// files that exist now: a copy that replaces a file this run recovered earlier takes its place.
struct RecoveryTotals {
  std::uint64_t files_recovered = 0;
  std::uint64_t bytes_recovered = 0;
  std::uint64_t chk_files_read = 0;  // distinct CHK files
  std::uint64_t copies_refused = 0;  // copies not written because they would name a CHK file
  std::string destination;           // the destination folder
};

}  // namespace tumbo
