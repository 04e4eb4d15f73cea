// What the recovery scan reports while it runs. The scan says what happens, never how it is
// worded or shown, and includes nothing of a user interface: the presenter above it, StatusTexts
// (ui_port/status_texts.h), turns these events into the status window's lines for every window
// form.
//
// Every event but CopyReplaced, FileEnded and CopyStopped, notes with no yield point, carries how
// far the run has come and returns whether the scan goes on. False means that a close was
// requested: the scan then returns at once, and its open files close themselves (what was copied so
// far stays).
#pragma once

#include <cstdint>
#include <string>

#include "recovery/file_end_step.h"
#include "recovery/run_figures.h"

namespace tumbo {

class ScanEvents {
 public:
  virtual ~ScanEvents() = default;

  // The scan of a file type starts.
  virtual bool TypeStarted(const std::string& file_type, const ScanProgress& progress) = 0;

  // A CHK file has been opened and is about to be read; path is the source folder and the name.
  virtual bool ChkFileStarted(const std::string& path, const ScanProgress& progress) = 0;

  // A block of the CHK file begins with the signature, and the recovered file at path has been
  // created; nothing is written to it yet.
  virtual bool CopyStarted(const std::string& recovered_path, const ScanProgress& progress) = 0;

  // The recovered file just created at recovered_path, from the CHK file chk_path, took the
  // place of a file that this run recovered earlier: earlier_path (the same file, under the name
  // it was written as) from the CHK file earlier_chk_path. CopyStarted follows; this event only
  // tells, so it has no yield point and no answer.
  virtual void CopyReplaced(const std::string& recovered_path, const std::string& chk_path,
                            const std::string& earlier_path,
                            const std::string& earlier_chk_path) = 0;

  // With FileEnds=cut, once a recovered file is written: it is length bytes long and ended as
  // `how` says; chk_name is the CHK file (its name without folder) it came from, tail_chk_name
  // the one whose first bytes were joined to it (kJoined; empty text otherwise). Only tells, like
  // CopyReplaced: no yield point and no answer.
  virtual void FileEnded(const std::string& recovered_path, std::uint64_t length, HowEnded how,
                         const std::string& chk_name, const std::string& tail_chk_name) = 0;

  // With FileEnds=cut, a block at offset of the CHK file chk_name (without folder) begins with
  // the signature, but nothing is written for it: the content is of the type written_as, another
  // type of the same signature whose scan writes it, or, where written_as is empty, the bytes are
  // no file of the type at all. recovered_path is the name it would have had. Only tells, like
  // CopyReplaced.
  virtual void FindLeftOut(const std::string& recovered_path, const std::string& chk_name,
                           std::uint64_t offset, const std::string& written_as) = 0;

  // A close request stopped the run while the recovered file at recovered_path was being written:
  // it keeps the written bytes of the length bytes it would have had (to the end of its CHK file,
  // or with FileEnds=cut to the end planned for it, once planned). Only tells, like CopyReplaced.
  virtual void CopyStopped(const std::string& recovered_path, std::uint64_t written,
                           std::uint64_t length) = 0;

  // A block begins with the signature, but the recovered file's path names a CHK file of the
  // source folder: nothing is written, and the CHK file is read on as if no block had matched.
  virtual bool CopyRefused(const std::string& recovered_path, const ScanProgress& progress) = 0;

  // The CHK file has been read (and any copy from it written) to its end and closed.
  virtual bool ChkFileDone(const std::string& path, const ScanProgress& progress) = 0;

  // Work goes on between the events above (a long file read or copied), about once per pulse
  // interval of the scan's tuning: only the progress changes.
  virtual bool Working(const ScanProgress& progress) = 0;
};

}  // namespace tumbo
