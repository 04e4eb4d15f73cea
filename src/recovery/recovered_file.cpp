#include "recovery/recovered_file.h"

#include <algorithm>
#include <utility>

namespace tumbo {

RecoveredFile::RecoveredFile(std::unique_ptr<WritableFile> out, std::uint64_t start)
    : out_(std::move(out)), start_(start) {}

void RecoveredFile::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  out_->Write(bytes);
  written_ += bytes.size();
}

bool RecoveredFile::CopySome(ReadableFile& from, std::uint64_t count, std::uint64_t step,
                             const std::function<bool(std::uint64_t copied)>& after_step) {
  step = std::max<std::uint64_t>(1, step);
  while (count > 0) {
    const std::uint64_t want = std::min(step, count);
    const std::uint64_t copied = out_->CopyFrom(from, want);
    written_ += copied;
    count -= copied;
    if (!after_step(copied)) return false;
    if (copied < want) return true;
  }
  return true;
}

}  // namespace tumbo
