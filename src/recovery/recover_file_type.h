// The recovery scan: gets the data of one file type back out of every CHK file of the source
// folder, and the state that the scans of one run share.
//
// A scan reads each CHK file as if in 128-byte blocks from its first byte, and at the first block
// that begins with the type's signature copies that block and the rest of the CHK file into the
// destination folder. It is made of three parts, each in a file of its own: the block test
// (block_test.h), the index that one pass over a CHK file fills for every announced signature
// (match_index.h), and the copy of a recovered file (recovered_file.h). The CHK files are the
// run's one set (chk_file_set.h), listed and looked at once for every scan. What happens is
// reported as events (scan_events.h), never as status texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_id.h"
#include "platform/file_services.h"
#include "recovery/chk_file_set.h"
#include "recovery/file_end_step.h"
#include "recovery/match_index.h"
#include "recovery/run_figures.h"
#include "recovery/scan_events.h"
#include "recovery/table_misses.h"

namespace tumbo {

// Where a recovery run reads and writes.
struct RunPlan {
  // The command-line text as received (a CHK file's path), or the chosen CHK folder followed by
  // "*.chk": every CHK file of its folder part is scanned.
  std::string source_spec;
  // The folder recovered files go to, ending in the separator.
  std::string dest_folder;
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

// How the scan of a file type ended.
enum class ScanEnd {
  kDone,             // every CHK file was read
  kCloseRequested,   // an event said stop; the run ends with the window services' close status
  kInvalidFileType,  // the type cannot be a file name's extension; nothing was done for it
};

// Why a file type cannot be the extension of a file name (it holds the folder separator or a
// zero byte, or is "." or ".."), as the run's error report says it; empty text when it can.
std::string FileTypeError(const std::string& file_type);

// A file that the run has recovered: the CHK file it came from (its place in the run's list),
// the file type it was recovered as (its place in RunTally::file_types), and its size once
// written.
struct RecoveredFileRecord {
  std::uint32_t chk_file = 0;
  std::uint32_t file_type = 0;
  std::uint64_t bytes = 0;
  std::uint32_t number = 1;  // the n-th file of its type in its CHK file (FileEnds=cut)
  // FileEnds=cut, once written: how it ended, and for a join "<head CHK name>+<tail CHK name>".
  std::optional<HowEnded> ended;
  std::string join;
};

// With FileEnds=cut: how the recovered files of a run ended.
struct FileEndsSummary {
  std::uint64_t cut = 0;            // at the end their format gives
  std::uint64_t joined = 0;         // with the rest from another CHK file
  std::uint64_t copied_to_end = 0;  // to the end of their CHK file
  std::vector<std::string> joins;   // each join once, "<head CHK name>+<tail CHK name>"
  // Finds not written: the content is of another type of the same signature, which writes it; the
  // bytes are no file of the type at all.
  std::uint64_t other_type = 0;
  std::uint64_t not_a_file = 0;
};

// What the scans of a run have done so far, for the progress display and the closing summary.
struct RunTally {
  // All but chk_files_read. files_recovered and bytes_recovered count the recovered files that
  // exist now: a copy that replaces a file this run recovered earlier takes its place.
  RecoveryTotals summary;
  std::uint64_t chk_files_read = 0;  // by the scans that finished
  // The recovered files by identity, so that a copy whose name leads to one of them (the same
  // name, or another spelling of it) is known to replace it.
  std::unordered_map<FileId, RecoveredFileRecord, FileIdHash> recovered_files;
  std::vector<std::string> file_types;  // of the scans so far, in order
  int types_announced = 0;
  int types_done = 0;
  std::uint64_t run_bytes_done = 0;  // CHK bytes of every finished file of every type
  FileEndsSummary ends;
  TableMisses misses;  // of the CHK files' first blocks
};

// One recovery run: where it reads and writes, and what its scans share.
class RecoveryRun {
 public:
  // chk_files are the CHK files of every scan of the run, as listed when the run started
  // (ChkFileSet::List of plan.source_spec); the scans take what they were then from the set and
  // look at no CHK file by its path again.
  RecoveryRun(FileServices& files, ScanEvents& events, RunPlan plan, ChkFileSet chk_files);
  // Lists the CHK files itself, now; a listing that fails is the failure of the first scan.
  RecoveryRun(FileServices& files, ScanEvents& events, RunPlan plan);

  // Tells the run, before its first scan, the signatures of the types it will be asked for, in
  // order. The first scan then notes, in the same pass over each CHK file, where each of them
  // first matches, so later types need not read the file again; the count also drives the
  // progress display. Optional, at most once: a signature not announced is scanned in full.
  // file_types, where given, are the types of those signatures (in the same order): with
  // FileEnds=cut, a file whose content shows one of them is written only by the scan of that
  // type, not by the others of its signature.
  void Announce(const std::vector<std::string>& signatures,
                std::vector<std::string> file_types = {});

  // Replaces the defaults of ScanTuning; before the first scan.
  void SetTuning(const ScanTuning& tuning) { tuning_ = tuning; }

  // How recovered files end (the settings file's [options] FileEnds); before the first scan.
  // With kCut, a scan writes each file to the end that file_end_step.h plans and tells the events
  // (FileEnded); after a file cut inside its CHK file it goes on looking for the signature at the
  // first block after the file's end, and writes each further file as dest_folder +
  // BaseName(name) + "-2." + file_type, "-3." ... With kCopy (the default) nothing of this
  // happens.
  void SetFileEnds(FileEndsMode mode) { file_ends_ = mode; }

  // Scans every CHK file of the run; at the first block of a CHK file that begins with the
  // signature it writes that block and the rest of the CHK file to dest_folder +
  // BaseName(name) + "." + file_type. A copy whose name leads to a CHK file of the run (one of the
  // set as listed, or the one being read) is not written. A copy that replaces a file recovered
  // earlier in the run (two CHK files of one base name, such as A.1.CHK and A.2.CHK) is written,
  // and the events are told which it replaced. Reports to the run's events and returns at once
  // when one of them says stop. Fails with the first platform operation that fails (a listed CHK
  // file that is gone by now among them), at once; either way the open files close themselves
  // and what was written stays.
  Result<ScanEnd> RecoverFileType(const std::string& file_type, const std::string& signature);

  // Counts an announced type as done without scanning it (its key left the settings file).
  void SkipFileType() { ++tally_.types_done; }

  // What the run has done so far, for the closing summary.
  RecoveryTotals Summary() const;

  // How the recovered files ended so far (FileEnds=cut; all zero otherwise).
  const FileEndsSummary& FileEnds() const { return tally_.ends; }

  // The CHK files whose first block begins a known format that no signature of the run (the
  // announced ones, and the scanned type's own) begins, by header.
  const std::vector<TableMisses::Miss>& Misses() const { return tally_.misses.misses(); }

 private:
  FileServices& files_;
  ScanEvents& events_;
  RunPlan plan_;
  ChkFileSet chk_files_;
  std::optional<Error> listing_failed_;  // of the constructor that lists the CHK files
  ScanTuning tuning_;
  MatchIndex index_;
  std::vector<std::string> signatures_;  // as announced
  std::vector<std::string> file_types_;  // as announced, where they were
  RunTally tally_;
  FileEndsMode file_ends_ = FileEndsMode::kCopy;
  std::unique_ptr<FileEndPlanner> planner_;  // made at the first scan with kCut
};

}  // namespace tumbo
