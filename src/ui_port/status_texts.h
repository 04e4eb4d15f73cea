// The presenter beside the run's port: the wording of the recovery's status lines, in one place
// for every window form. It turns the scan's events (recovery/scan_events.h) into the status
// window's type, file and state lines (and into a notice where a copy replaced an earlier one or
// was stopped before its end) and lets the window services serve their events at the points where
// a line changed. The recovery reports only the events; it knows neither this wording nor the
// window services.
#pragma once

#include <string>

#include "recovery/scan_events.h"
#include "ui_port/window_services.h"

namespace tumbo {

struct FileEndsSummary;

// The closing line's part of a run with FileEnds=cut: "files cut at their end: 3, joined: 1
// (FILE0003.CHK+FILE0004.CHK), copied to the end: 2", and where there are such finds ", written
// under another type: 4, not a file of its type: 5".
std::string FileEndsLine(const FileEndsSummary& ends);

class StatusTexts final : public ScanEvents {
 public:
  explicit StatusTexts(WindowServices& windows) : windows_(windows) {}

  // The type line shows the file type and the state line "Searching".
  bool TypeStarted(const std::string& file_type, const ScanProgress& progress) override;
  // The file line shows the CHK file's path.
  bool ChkFileStarted(const std::string& path, const ScanProgress& progress) override;
  // The state line shows "***** Recovering *****".
  bool CopyStarted(const std::string& recovered_path, const ScanProgress& progress) override;
  // A notice: "<recovered path> from <CHK path> replaced the one from <earlier CHK path>" (the
  // earlier recovered file's path in place of "the one" where it was written under another
  // spelling).
  void CopyReplaced(const std::string& recovered_path, const std::string& chk_path,
                    const std::string& earlier_path, const std::string& earlier_chk_path) override;
  // A notice: "<recovered path>: <length> bytes, cut at its end", "..., joined from
  // <CHK name>+<CHK name>" or "..., copied to the end of <CHK name>".
  void FileEnded(const std::string& recovered_path, std::uint64_t length, HowEnded how,
                 const std::string& chk_name, const std::string& tail_chk_name) override;
  // A notice: "<recovered path>: not written, not a file of its type (<CHK name> at byte
  // <offset>)", or "..., not written, its content is of type <written_as>".
  void FindLeftOut(const std::string& recovered_path, const std::string& chk_name,
                   std::uint64_t offset, const std::string& written_as) override;
  // A notice: "<recovered path> is incomplete: 218,103,808 of 800,000,000 bytes".
  void CopyStopped(const std::string& recovered_path, std::uint64_t written,
                   std::uint64_t length) override;
  // The state line shows "Skipped: <recovered path> would overwrite a CHK file".
  bool CopyRefused(const std::string& recovered_path, const ScanProgress& progress) override;
  // The state line shows "Searching" again.
  bool ChkFileDone(const std::string& path, const ScanProgress& progress) override;
  // No line changes; the window is kept alive (Pulse).
  bool Working(const ScanProgress& progress) override;

 private:
  // The progress, then one run of the event pump: whether the run goes on.
  bool Show(const ScanProgress& progress);

  WindowServices& windows_;
};

}  // namespace tumbo
