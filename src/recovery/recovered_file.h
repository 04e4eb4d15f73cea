// The copy step of the recovery scan: writes one recovered file, the bytes of a CHK file from the
// block that started the copy to the end of the CHK file, or (FileEnds=cut) to the end that
// file_end_step.h planned. It is given the CHK file being read, the offset at which the copy
// starts and the recovered file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/file_services.h"

namespace tumbo {

class RecoveredFile {
 public:
  // out: the recovered file, just created; start: the offset in the CHK file of the block that
  // started the copy.
  RecoveredFile(std::unique_ptr<WritableFile> out, std::uint64_t start);

  // Bytes of the CHK file that the scan has read already, in order from the first byte not yet
  // written on: they are written as they are, without reading them again.
  Status Append(std::string_view bytes);

  // The offset in the CHK file of the first byte not yet written.
  std::uint64_t next_offset() const { return start_ + written_; }

  // How many bytes the recovered file holds so far.
  std::uint64_t bytes_written() const { return written_; }

  // Copies count bytes of `from` from its read position on (fewer where it ends first; all of the
  // rest with the largest count): in steps of at most step bytes, through the kernel's
  // file-to-file copy where there is one. After each step after_step is told how many bytes it
  // copied and says whether to go on. Gives false when it said stop; fails with the failed read
  // or write. Either way what was copied stays.
  Result<bool> CopySome(ReadableFile& from, std::uint64_t count, std::uint64_t step,
                        const std::function<bool(std::uint64_t copied)>& after_step);

  // Flushes and closes the recovered file; fails where the flush does. A recovered file that is
  // destroyed without Close() is closed too, keeping what reached it.
  Status Close() { return out_->Close(); }

 private:
  std::unique_ptr<WritableFile> out_;
  std::uint64_t start_;
  std::uint64_t written_ = 0;
};

}  // namespace tumbo
