// The recovery scan: gets the data of one file type back out of every CHK file of the source
// folder, and the state that the scans of one run share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/window_services.h"

namespace tumbo {

class ScanIndex;  // what the first pass over each CHK file noted for the later types
class TypeScan;   // the work of one RecoverFileType call

// A file type that cannot be the extension of a file name: it holds the folder separator or a
// zero byte, or is "." or "..". RecoverFileType throws it before anything is written for the
// type; the program's main reports it like a failed platform operation.
class InvalidFileType : public std::runtime_error {
 public:
  explicit InvalidFileType(const std::string& file_type);
  const std::string& file_type() const { return file_type_; }

 private:
  std::string file_type_;
};

// How the scan reads and how often it lets the window breathe. The defaults suit real disks;
// tests make them small to exercise buffer edges and pulses.
struct ScanTuning {
  std::size_t buffer_bytes = std::size_t{1} << 20;  // read size; rounded down to whole blocks
  // A copy goes through the kernel's file-to-file copy in steps of at most this many bytes, so
  // the window can breathe between steps.
  std::uint64_t copy_step_bytes = std::uint64_t{8} << 20;
  std::chrono::steady_clock::duration pulse_interval = std::chrono::milliseconds(100);
};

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
  // progress display. Optional, at most once: a signature not announced is scanned in full.
  void Announce(const std::vector<std::string>& signatures);

  // What the run has done so far, for the closing summary.
  RunSummary Summary() const;

  // Replaces the defaults of ScanTuning; before the first scan.
  void SetTuning(const ScanTuning& tuning);

  FileServices& files() { return files_; }
  WindowServices& windows() { return windows_; }
  const std::string& source_spec() const { return source_spec_; }
  const std::string& dest_folder() const { return dest_folder_; }

 private:
  friend class TypeScan;

  FileServices& files_;
  WindowServices& windows_;
  std::string source_spec_;
  std::string dest_folder_;
  std::unique_ptr<ScanIndex> index_;
  ScanTuning tuning_;
  RunSummary summary_;

  // Progress over the whole run.
  int types_announced_ = 0;
  int types_done_ = 0;
  std::uint64_t run_bytes_done_ = 0;  // CHK bytes of every finished file of every type
};

// Scans every CHK file of FolderPart(source_spec) in 128-byte blocks; at the first block of a CHK
// file that begins with the signature it writes that block and the rest of the CHK file to
// dest_folder + BaseName(name) + "." + file_type. Reports through the status operations of the
// run's window services. A copy whose name would be that of a CHK file of the source folder is
// not written. A failing platform operation throws PlatformError; a file type that cannot be an
// extension throws InvalidFileType before anything is done for it.
void RecoverFileType(RecoveryRun& run, const std::string& file_type, const std::string& signature);

}  // namespace tumbo
