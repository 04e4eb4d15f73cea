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
#include <optional>
#include <string>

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
// where the data ends first.
template <typename Feed>
bool ReadSubBlocks(ByteCursor& cursor, Feed&& feed) {
  while (true) {
    const int size = cursor.Next();
    if (size < 0) return false;
    if (size == 0) return true;
    const std::optional<std::string> block = cursor.Take(static_cast<std::size_t>(size));
    if (!block) return false;
    feed(*block);
  }
}

std::uint64_t ColourTableSize(int packed) { return 3u << ((packed & 7) + 1); }

}  // namespace

FileEnd FindGifEnd(const ByteSource& data) {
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
  ByteCursor cursor(data, 13);
  std::uint64_t checked = 13;
  bool frozen = false;
  const auto goes_on = [&] { return FileEnd::GoesOn(0, EndEvidence::kStructure, checked); };
  if ((screen_packed & 0x80) != 0 && !cursor.Skip(ColourTableSize(screen_packed))) {
    return goes_on();
  }
  while (true) {
    if (!frozen) checked = cursor.offset();
    const int introducer = cursor.Next();
    if (introducer < 0) return goes_on();
    if (introducer == 0x3B) {
      if (!frozen) checked = cursor.offset();
      return FileEnd::Complete(cursor.offset(), EndEvidence::kStructure, checked);
    }
    if (introducer == 0x21) {
      if (cursor.Next() < 0) return goes_on();  // the extension's label
      if (!ReadSubBlocks(cursor, [](std::string_view) {})) return goes_on();
      continue;
    }
    if (introducer != 0x2C) return FileEnd::Unknown();
    const std::optional<std::string> descriptor = cursor.Take(9);
    if (!descriptor) return goes_on();
    const std::uint64_t width = file_ends::LittleEndian16(*descriptor, 4);
    const std::uint64_t height = file_ends::LittleEndian16(*descriptor, 6);
    const int image_packed = static_cast<unsigned char>((*descriptor)[8]);
    if ((image_packed & 0x80) != 0 && !cursor.Skip(ColourTableSize(image_packed))) {
      return goes_on();
    }
    const int minimum_code_size = cursor.Next();
    if (minimum_code_size < 0) return goes_on();
    if (minimum_code_size < 1 || minimum_code_size > 11) return FileEnd::Unknown();
    const std::uint64_t image_data = cursor.offset();
    LzwCheck lzw(minimum_code_size, width * height);
    const bool whole = ReadSubBlocks(cursor, [&lzw](std::string_view bytes) { lzw.Feed(bytes); });
    if (!lzw.sound() && !frozen) {
      checked = image_data;
      frozen = true;
    }
    if (!whole) return goes_on();
  }
}

}  // namespace tumbo
