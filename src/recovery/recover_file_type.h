// The recovery scan: gets the data of one file type back out of every CHK file of the source
// folder, and the state that the scans of one run share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/window_services.h"

namespace tumbo {

class ScanIndex;  // what the first pass over each CHK file noted for the later types

// One recovery run: where it reads and writes, and what its scans share.
class RecoveryRun {
 public:
  // source_spec as the run driver holds it (a CHK path, or a folder followed by "*.chk");
  // dest_folder ends in the separator.
  RecoveryRun(FileServices& files, WindowServices& windows, std::string source_spec,
              std::string dest_folder);
  ~RecoveryRun();

  // Tells the run, before its first scan, the signatures of the types it will be asked for, in
  // order. The first scan then notes, in the same pass over each CHK file, where each of them
  // first matches, so later types need not read the file again; the count also drives the
  // progress display. Optional: a signature not announced is scanned in full.
  void Announce(const std::vector<std::string>& signatures);

  // What the run has done so far, for the closing summary.
  RunSummary Summary() const;

  // Used by RecoverFileType.
  FileServices& files() { return files_; }
  WindowServices& windows() { return windows_; }
  const std::string& source_spec() const { return source_spec_; }
  const std::string& dest_folder() const { return dest_folder_; }

 private:
  friend void RecoverFileType(RecoveryRun& run, const std::string& file_type,
                              const std::string& signature);
  FileServices& files_;
  WindowServices& windows_;
  std::string source_spec_;
  std::string dest_folder_;
  std::unique_ptr<ScanIndex> index_;
  RunSummary summary_;
};

// Scans every CHK file of FolderPart(source_spec) in 128-byte blocks; at the first block of a CHK
// file that begins with the signature it writes that block and the rest of the CHK file to
// dest_folder + BaseName(name) + "." + file_type. Reports through the status operations of the
// run's window services. A failing platform operation throws PlatformError.
void RecoverFileType(RecoveryRun& run, const std::string& file_type, const std::string& signature);

}  // namespace tumbo
