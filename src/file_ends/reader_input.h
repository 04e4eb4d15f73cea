// What a format reader is given: the data from the file's first byte on and what the caller knows
// of how that data was made. A file is most often read as one piece (a CHK file from the matching
// block on, a buffer in a test). The joining step reads a head (the start of a file, from one CHK
// file) on its own first, then joined with one candidate rest (another CHK file's bytes) after
// another; it says so through the input it makes, so that the readers that check content only
// near the join (audio samples) know where the seam is, and the readers' checks over the head's
// bytes are worked out once (head_memo.h). A reader never guesses any of this from the data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "file_ends/byte_source.h"
#include "file_ends/head_memo.h"

namespace tumbo {

namespace file_ends {

// Two pieces of data read as one: a head with a tail appended at the seam.
class JoinedByteSource final : public ByteSource {
 public:
  JoinedByteSource(const ByteSource& head, const ByteSource& tail) : head_(head), tail_(tail) {}
  // A remembered head: the readers use its memo for the bytes before the seam.
  JoinedByteSource(const RememberedHead& head, const ByteSource& tail)
      : head_(head), tail_(tail), remembered_(&head) {}

  std::uint64_t size() const override { return head_.size() + tail_.size(); }
  std::uint64_t seam() const { return head_.size(); }
  // The head where it is a remembered one, else null.
  const RememberedHead* remembered() const { return remembered_; }

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) const override {
    std::size_t got = 0;
    if (offset < head_.size()) {
      const std::size_t from_head =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, head_.size() - offset));
      got = head_.ReadAt(offset, buffer, from_head);
      if (got < from_head) return got;
    }
    if (got < count) {
      const std::uint64_t tail_offset = offset + got - head_.size();
      got += tail_.ReadAt(tail_offset, buffer + got, count - got);
    }
    return got;
  }

 private:
  const ByteSource& head_;
  const ByteSource& tail_;
  const RememberedHead* remembered_ = nullptr;
};

}  // namespace file_ends

struct ReaderInput {
  // The bytes, from the file's first byte on.
  const ByteSource& data;
  // Where the head ends and the rest begins, for a head joined with a rest; nothing for data in
  // one piece.
  std::optional<std::uint64_t> seam;
  // The head whose checks are kept: data itself (no seam), or the head joined at the seam. Null
  // where the caller keeps no memo.
  const file_ends::RememberedHead* remembered = nullptr;

  // Data in one piece, with no memo.
  static ReaderInput OnePiece(const ByteSource& data) { return {data, std::nullopt, nullptr}; }
  // A head read on its own before it is joined with candidate rests; its memo keeps the checks.
  static ReaderInput HeadAlone(const file_ends::RememberedHead& head) {
    return {head, std::nullopt, &head};
  }
  // A head joined with a candidate rest; the head's memo where it is a remembered one.
  static ReaderInput HeadWithRest(const file_ends::JoinedByteSource& joined) {
    return {joined, joined.seam(), joined.remembered()};
  }
};

namespace file_ends {

// The memo of the checks made on the head that input's data begins with, or nothing where the
// caller keeps none.
inline std::optional<MemoView> MemoOf(const ReaderInput& input) {
  if (input.remembered == nullptr) return std::nullopt;
  return MemoView{input.remembered->memo(), input.remembered->size(), *input.remembered};
}

}  // namespace file_ends

}  // namespace tumbo
