// GIF: the header and logical screen descriptor with the global colour table, then the blocks
// one after another (image descriptors with their local colour table and LZW data, extensions),
// each made of sub-blocks that end with an empty one, up to the trailer byte 3B.
//
// The LZW data of each image is decoded as far as needed to check it: every code must already be
// in the code table (or be the one about to be added), and the codes must not give more pixels
// than the image holds. An image that fails does not change the end, but stops checked_to at the
// start of its data, so a join whose tail does not decode is not confirmed.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

using file_ends::ByteCursor;

// Checks the codes of one image's LZW data as they arrive, sub-block by sub-block.
class LzwCheck {
 public:
  LzwCheck(int minimum_code_size, std::uint64_t pixels)
      : clear_(1 << minimum_code_size), minimum_code_size_(minimum_code_size), pixels_(pixels) {
    Reset();
  }

  bool sound() const { return sound_; }

  void Feed(std::string_view bytes) {
    for (const char c : bytes) {
      if (!sound_ || finished_) return;
      bits_ |= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << bit_count_;
      bit_count_ += 8;
      while (bit_count_ >= code_size_ && sound_ && !finished_) {
        const int code = static_cast<int>(bits_ & ((1u << code_size_) - 1));
        bits_ >>= code_size_;
        bit_count_ -= code_size_;
        Take(code);
      }
    }
  }

 private:
  void Reset() {
    next_ = clear_ + 2;
    code_size_ = minimum_code_size_ + 1;
    previous_ = -1;
  }

  // How many pixels a code stands for.
  std::uint32_t LengthOf(int code) const { return code < clear_ ? 1 : lengths_[code]; }

  void Take(int code) {
    if (code == clear_) {
      Reset();
      return;
    }
    if (code == clear_ + 1) {
      finished_ = true;
      return;
    }
    std::uint32_t length;
    if (code < clear_) {
      length = 1;
    } else if (previous_ < 0 || code > next_ || (code == next_ && next_ >= kTableSize)) {
      sound_ = false;  // a code the table cannot hold yet
      return;
    } else if (code < next_) {
      length = LengthOf(code);
    } else {
      length = LengthOf(previous_) + 1;  // the code being defined by this very step
    }
    decoded_ += length;
    if (decoded_ > pixels_) {
      sound_ = false;
      return;
    }
    if (previous_ >= 0 && next_ < kTableSize) {
      lengths_[next_] = LengthOf(previous_) + 1;
      ++next_;
      if (next_ == (1 << code_size_) && code_size_ < 12) ++code_size_;
    }
    previous_ = code;
  }

  static constexpr int kTableSize = 4096;
  const int clear_;
  const int minimum_code_size_;
  const std::uint64_t pixels_;
  std::array<std::uint32_t, kTableSize> lengths_{};
  int next_ = 0;
  int code_size_ = 0;
  int previous_ = -1;
  std::uint32_t bits_ = 0;
  int bit_count_ = 0;
  std::uint64_t decoded_ = 0;
  bool finished_ = false;
  bool sound_ = true;
};

// Passes over sub-blocks up to and past the empty one, handing each one's bytes to feed; false
// where the data ends first, with stuck_at where the sub-block that it cuts begins.
template <typename Feed>
bool ReadSubBlocks(ByteCursor& cursor, Feed&& feed, std::uint64_t& stuck_at) {
  while (true) {
    stuck_at = cursor.offset();
    const int size = cursor.Next();
    if (size < 0) return false;
    if (size == 0) return true;
    const std::optional<std::string> block = cursor.Take(static_cast<std::size_t>(size));
    if (!block) return false;
    feed(*block);
  }
}

std::uint64_t ColourTableSize(int packed) { return 3u << ((packed & 7) + 1); }

// Where the walk of a remembered head (head_memo.h) ran out of data, kept to go on from there
// for each rest joined with it: between blocks, or at a sub-block of an extension or of an
// image's data (with the check of its codes so far).
struct GifPlace final : file_ends::HeadMemo::Entry {
  enum class Within { kBlocks, kExtension, kImage };
  Within within = Within::kBlocks;
  std::uint64_t offset = 0;
  std::uint64_t checked = 0;
  bool frozen = false;
  std::uint64_t image_data = 0;
  std::optional<LzwCheck> lzw;
};

// The logical screen as far as the walk needs it: whether a global colour table follows.
struct GifHeader {
  int screen_packed = 0;
};

// The header and logical screen descriptor that data begins with; nothing where the data is
// shorter or has no GIF signature.
std::optional<GifHeader> ReadGifHeader(const ByteSource& data) {
  const std::optional<std::string> bytes = file_ends::BytesAt(data, 0, 13);
  if (!bytes || (!bytes->starts_with("GIF87a") && !bytes->starts_with("GIF89a"))) {
    return std::nullopt;
  }
  return GifHeader{static_cast<unsigned char>((*bytes)[10])};
}

// Whether data is the start of a GIF signature, cut by its end.
bool CutGifSignature(const ByteSource& data) {
  const std::string start = file_ends::BytesUpTo(data, 0, 6);
  return std::string_view("GIF87a").starts_with(start) ||
         std::string_view("GIF89a").starts_with(start);
}

// The walk over the blocks after the logical screen. The cursor's checked_to follows the start
// of each block, until an image's data fails to decode; then it stays at that data's start.
class GifWalk {
 public:
  GifWalk(const ReaderInput& input, const GifHeader& header)
      : header_(header),
        cursor_(input.data, 13),
        memo_(file_ends::MemoOf(input)),
        head_alone_(memo_ && memo_->head_size == input.data.size()) {
    cursor_.CheckedTo(13);
  }

  FileEnd Run() {
    // A remembered head's blocks are walked once: joined with a rest, the walk goes on from
    // where the head alone ran out.
    const GifPlace* kept = memo_ && !head_alone_ ? memo_->memo.Find<const GifPlace>(kKey) : nullptr;
    if (kept != nullptr) {
      Resume(*kept);
    } else if ((header_.screen_packed & 0x80) != 0 &&
               !cursor_.Skip(ColourTableSize(header_.screen_packed))) {
      return cursor_.GoesOn(0, EndEvidence::kStructure);
    }
    while (true) {
      if (within_ == GifPlace::Within::kBlocks) {
        if (const std::optional<FileEnd> stop = BlockStart()) return *stop;
      }
      if (const std::optional<FileEnd> stop = SubBlocks()) return *stop;
      within_ = GifPlace::Within::kBlocks;
    }
  }

 private:
  static constexpr file_ends::HeadMemo::Key kKey{file_ends::HeadMemo::kGifBlocks, 0, 0, 0};

  void Resume(const GifPlace& kept) {
    cursor_.Seek(kept.offset);
    cursor_.CheckedTo(kept.checked);
    frozen_ = kept.frozen;
    within_ = kept.within;
    image_data_ = kept.image_data;
    if (kept.lzw) lzw_.emplace(*kept.lzw);
  }

  // The data ends at offset; a head alone keeps the place to go on from.
  FileEnd Stuck(std::uint64_t offset) {
    if (head_alone_) {
      auto place = std::make_unique<GifPlace>();
      place->within = within_;
      place->offset = offset;
      place->checked = cursor_.checked_to();
      place->frozen = frozen_;
      place->image_data = image_data_;
      if (within_ == GifPlace::Within::kImage) place->lzw.emplace(*lzw_);
      memo_->memo.Keep(kKey, std::move(place));
    }
    return cursor_.GoesOn(0, EndEvidence::kStructure);
  }

  // The start of the next block: the trailer (the answer), an extension's introducer and label,
  // or an image's descriptor, colour table and code size. Nothing where sub-blocks follow.
  std::optional<FileEnd> BlockStart() {
    const std::uint64_t block_at = cursor_.offset();
    if (!frozen_) cursor_.CheckedTo(block_at);
    const int introducer = cursor_.Next();
    if (introducer < 0) return Stuck(block_at);
    if (introducer == 0x3B) {
      if (!frozen_) cursor_.CheckedHere();
      return cursor_.Complete(cursor_.offset(), EndEvidence::kStructure);
    }
    if (introducer == 0x21) {
      if (cursor_.Next() < 0) return Stuck(block_at);  // the extension's label
      within_ = GifPlace::Within::kExtension;
      return std::nullopt;
    }
    if (introducer != 0x2C) return FileEnd::Unknown();
    return ImageStart(block_at);
  }

  // An image's descriptor, local colour table and code size, after its introducer.
  std::optional<FileEnd> ImageStart(std::uint64_t block_at) {
    const std::optional<std::string> descriptor = cursor_.Take(9);
    if (!descriptor) return Stuck(block_at);
    const std::uint64_t width = file_ends::LittleEndian16(*descriptor, 4);
    const std::uint64_t height = file_ends::LittleEndian16(*descriptor, 6);
    const int image_packed = static_cast<unsigned char>((*descriptor)[8]);
    if ((image_packed & 0x80) != 0 && !cursor_.Skip(ColourTableSize(image_packed))) {
      return Stuck(block_at);
    }
    const int minimum_code_size = cursor_.Next();
    if (minimum_code_size < 0) return Stuck(block_at);
    if (minimum_code_size < 1 || minimum_code_size > 11) return FileEnd::Unknown();
    image_data_ = cursor_.offset();
    lzw_.emplace(minimum_code_size, width * height);
    within_ = GifPlace::Within::kImage;
    return std::nullopt;
  }

  // The sub-blocks of an extension (passed over) or of an image's data (their codes checked).
  std::optional<FileEnd> SubBlocks() {
    std::uint64_t stuck_at = 0;
    if (within_ == GifPlace::Within::kExtension) {
      const auto pass_over = [](std::string_view) {};
      if (!ReadSubBlocks(cursor_, pass_over, stuck_at)) return Stuck(stuck_at);
      return std::nullopt;
    }
    const bool whole = ReadSubBlocks(
        cursor_, [this](std::string_view bytes) { lzw_->Feed(bytes); }, stuck_at);
    if (!lzw_->sound() && !frozen_) {
      cursor_.CheckedTo(image_data_);
      frozen_ = true;
    }
    if (!whole) return Stuck(stuck_at);
    return std::nullopt;
  }

  const GifHeader& header_;
  file_ends::WalkCursor cursor_;
  const std::optional<file_ends::MemoView> memo_;
  const bool head_alone_;
  bool frozen_ = false;  // an image failed: checked_to stays where it is
  GifPlace::Within within_ = GifPlace::Within::kBlocks;
  std::uint64_t image_data_ = 0;  // where the image's LZW data begins
  std::optional<LzwCheck> lzw_;
};

}  // namespace

FileEnd FindGifEnd(const ReaderInput& input) {
  const std::optional<GifHeader> header = ReadGifHeader(input.data);
  if (!header) {
    if (CutGifSignature(input.data)) return FileEnd::GoesOn(0, EndEvidence::kStructure, 0);
    return FileEnd::Unknown();
  }
  return GifWalk(input, *header).Run();
}

}  // namespace tumbo
