/*
 * Writes one recovered file, either from bytes the scan already holds (Append) or by stepwise
 * copying from the CHK file (CopySome); both add to written_, so next_offset always equals start
 * plus the bytes written.
 */
#include "recovery/recovered_file.h"

#include <algorithm>
#include <utility>

namespace tumbo {

RecoveredFile::RecoveredFile(std::unique_ptr<WritableFile> out, std::uint64_t start)
    : out_(std::move(out)), start_(start) {}

Status RecoveredFile::Append(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (Status written = out_->Write(bytes); !written) return written;
  written_ += bytes.size();
  return {};
}

Result<bool> RecoveredFile::CopySome(ReadableFile& from, std::uint64_t count, std::uint64_t step,
                                     const std::function<bool(std::uint64_t copied)>& after_step) {
  // A step of zero would ask for zero bytes forever without ending the loop, so it is raised to
  // one.
  step = std::max<std::uint64_t>(1, step);
  while (count > 0) {
    const std::uint64_t want = std::min(step, count);
    const Result<std::uint64_t> got = out_->CopyFrom(from, want);
    if (!got) return got.error();
    const std::uint64_t copied = *got;
    written_ += copied;
    count -= copied;
    if (!after_step(copied)) return false;
    // A step that copied less than it asked for means the source ended, so the copy stops here
    // with true.
    if (copied < want) return true;
  }
  return true;
}

}  // namespace tumbo
