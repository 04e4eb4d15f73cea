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

}  // namespace

FileEnd FindGifEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  const std::optional<std::string> header = file_ends::BytesAt(data, 0, 13);
  if (!header) {
    const std::string start = file_ends::BytesUpTo(data, 0, 6);
    if (std::string_view("GIF87a").starts_with(start) ||
        std::string_view("GIF89a").starts_with(start)) {
      return FileEnd::GoesOn(0, EndEvidence::kStructure, 0);
    }
    return FileEnd::Unknown();
  }
  if (header->compare(0, 6, "GIF87a") != 0 && header->compare(0, 6, "GIF89a") != 0) {
    return FileEnd::Unknown();
  }
  const int screen_packed = static_cast<unsigned char>((*header)[10]);
  // A remembered head's blocks are walked once: joined with a rest, the walk goes on from where
  // the head alone ran out.
  const std::optional<file_ends::MemoView> memo = file_ends::MemoOf(input);
  const file_ends::HeadMemo::Key key{file_ends::HeadMemo::kGifBlocks, 0, 0, 0};
  const bool head_alone = memo && memo->head_size == data.size();
  ByteCursor cursor(data, 13);
  std::uint64_t checked = 13;
  bool frozen = false;
  GifPlace::Within within = GifPlace::Within::kBlocks;
  std::uint64_t image_data = 0;
  std::optional<LzwCheck> lzw;
  const auto stuck = [&](GifPlace::Within at_within, std::uint64_t offset) {
    if (head_alone) {
      auto place = std::make_unique<GifPlace>();
      place->within = at_within;
      place->offset = offset;
      place->checked = checked;
      place->frozen = frozen;
      place->image_data = image_data;
      if (at_within == GifPlace::Within::kImage) place->lzw.emplace(*lzw);
      memo->memo.Keep(key, std::move(place));
    }
    return FileEnd::GoesOn(0, EndEvidence::kStructure, checked);
  };
  const GifPlace* kept = memo && !head_alone ? memo->memo.Find<const GifPlace>(key) : nullptr;
  if (kept != nullptr) {
    cursor.Seek(kept->offset);
    checked = kept->checked;
    frozen = kept->frozen;
    within = kept->within;
    image_data = kept->image_data;
    if (kept->lzw) lzw.emplace(*kept->lzw);
  } else if ((screen_packed & 0x80) != 0 && !cursor.Skip(ColourTableSize(screen_packed))) {
    return FileEnd::GoesOn(0, EndEvidence::kStructure, checked);
  }
  while (true) {
    if (within == GifPlace::Within::kBlocks) {
      const std::uint64_t block_at = cursor.offset();
      if (!frozen) checked = block_at;
      const int introducer = cursor.Next();
      if (introducer < 0) return stuck(within, block_at);
      if (introducer == 0x3B) {
        if (!frozen) checked = cursor.offset();
        return FileEnd::Complete(cursor.offset(), EndEvidence::kStructure, checked);
      }
      if (introducer == 0x21) {
        if (cursor.Next() < 0) return stuck(within, block_at);  // the extension's label
        within = GifPlace::Within::kExtension;
      } else {
        if (introducer != 0x2C) return FileEnd::Unknown();
        const std::optional<std::string> descriptor = cursor.Take(9);
        if (!descriptor) return stuck(within, block_at);
        const std::uint64_t width = file_ends::LittleEndian16(*descriptor, 4);
        const std::uint64_t height = file_ends::LittleEndian16(*descriptor, 6);
        const int image_packed = static_cast<unsigned char>((*descriptor)[8]);
        if ((image_packed & 0x80) != 0 && !cursor.Skip(ColourTableSize(image_packed))) {
          return stuck(within, block_at);
        }
        const int minimum_code_size = cursor.Next();
        if (minimum_code_size < 0) return stuck(within, block_at);
        if (minimum_code_size < 1 || minimum_code_size > 11) return FileEnd::Unknown();
        image_data = cursor.offset();
        lzw.emplace(minimum_code_size, width * height);
        within = GifPlace::Within::kImage;
      }
    }
    std::uint64_t stuck_at = 0;
    if (within == GifPlace::Within::kExtension) {
      const auto pass_over = [](std::string_view) {};
      if (!ReadSubBlocks(cursor, pass_over, stuck_at)) return stuck(within, stuck_at);
    } else {
      const bool whole = ReadSubBlocks(
          cursor, [&lzw](std::string_view bytes) { lzw->Feed(bytes); }, stuck_at);
      if (!lzw->sound() && !frozen) {
        checked = image_data;
        frozen = true;
      }
      if (!whole) return stuck(within, stuck_at);
    }
    within = GifPlace::Within::kBlocks;
  }
}

}  // namespace tumbo
