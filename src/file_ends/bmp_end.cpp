// BMP: the file size that the file header declares, trusted only where the rest of the headers
// agree with it: a known info header size, one plane, a known bit depth and compression, the
// pixel data beginning after the headers, and the pixel data (its rows for uncompressed images,
// the declared image size for compressed ones) fitting inside the declared size.
//
// Run-length-encoded pixel data is walked to its end-of-bitmap code as well; where that holds,
// checked_to reaches its end. For other images only the headers are checked.
#include <cstdint>
#include <optional>
#include <string>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

using file_ends::ByteCursor;

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

struct Image {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool top_down = false;
  std::uint32_t bits_per_pixel = 0;
  std::uint32_t compression = kRgb;
  std::uint64_t image_size = 0;
};

std::optional<Image> ReadInfoHeader(std::string_view info) {
  Image image;
  std::uint32_t planes;
  if (info.size() == 12) {  // the OS/2 core header: 16-bit sizes, no compression
    image.width = file_ends::LittleEndian16(info, 4);
    image.height = file_ends::LittleEndian16(info, 6);
    planes = file_ends::LittleEndian16(info, 8);
    image.bits_per_pixel = file_ends::LittleEndian16(info, 10);
  } else {
    const auto width = static_cast<std::int32_t>(file_ends::LittleEndian32(info, 4));
    const auto height = static_cast<std::int32_t>(file_ends::LittleEndian32(info, 8));
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    image.width = static_cast<std::uint64_t>(width);
    image.top_down = height < 0;
    image.height = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
    planes = file_ends::LittleEndian16(info, 12);
    image.bits_per_pixel = file_ends::LittleEndian16(info, 14);
    if (info.size() >= 24) {
      image.compression = file_ends::LittleEndian32(info, 16);
      image.image_size = file_ends::LittleEndian32(info, 20);
    }
  }
  if (planes != 1 || image.width == 0 || image.height == 0) return std::nullopt;
  switch (image.bits_per_pixel) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return std::nullopt;
  }
  switch (image.compression) {
    case kRgb:
    case kBitFields:
    case kAlphaBitFields:
      break;
    case kRle8:
      if (image.bits_per_pixel != 8 || image.top_down) return std::nullopt;
      break;
    case kRle4:
      if (image.bits_per_pixel != 4 || image.top_down) return std::nullopt;
      break;
    case 4:
    case 5:
      break;  // JPEG or PNG inside
    default:
      return std::nullopt;
  }
  return image;
}

// Walks run-length-encoded pixel data from begin to its end-of-bitmap code; the offset after it,
// or nothing where the codes leave the image or the data ends (at `limit` at the latest) first.
std::optional<std::uint64_t> WalkRunLengths(const ByteSource& data, std::uint64_t begin,
                                            std::uint64_t limit, const Image& image) {
  ByteCursor cursor(data, begin);
  const bool nibbles = image.compression == kRle4;
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  while (cursor.offset() + 2 <= limit) {
    const int count = cursor.Next();
    const int value = cursor.Next();
    if (value < 0) return std::nullopt;
    if (count > 0) {
      x += count;
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return cursor.offset();
    } else if (value == 2) {
      const int dx = cursor.Next();
      const int dy = cursor.Next();
      if (dy < 0) return std::nullopt;
      x += dx;
      y += dy;
    } else {
      // Literal pixels, padded to a 16-bit boundary.
      const std::uint64_t bytes = nibbles ? (value + 1) / 2 : value;
      if (!cursor.Skip(bytes + (bytes & 1))) return std::nullopt;
      x += value;
    }
    if (x > image.width || y > image.height) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

FileEnd FindBmpEnd(const ByteSource& data) {
  const std::optional<std::string> file_header = file_ends::BytesAt(data, 0, 18);
  if (!file_header || file_header->compare(0, 2, "BM") != 0) return FileEnd::Unknown();
  const std::uint64_t file_size = file_ends::LittleEndian32(*file_header, 2);
  const std::uint64_t pixels_at = file_ends::LittleEndian32(*file_header, 10);
  const std::uint32_t info_size = file_ends::LittleEndian32(*file_header, 14);
  if (file_ends::LittleEndian32(*file_header, 6) != 0) return FileEnd::Unknown();
  switch (info_size) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
      break;
    default:
      return FileEnd::Unknown();
  }
  const std::optional<std::string> info = file_ends::BytesAt(data, 14, info_size);
  if (!info) return FileEnd::Unknown();
  const std::optional<Image> image = ReadInfoHeader(*info);
  if (!image) return FileEnd::Unknown();

  const std::uint64_t headers_end = 14 + info_size;
  if (pixels_at < headers_end || pixels_at > file_size) return FileEnd::Unknown();
  std::uint64_t pixel_bytes;
  if (image->compression == kRgb || image->compression == kBitFields ||
      image->compression == kAlphaBitFields) {
    const std::uint64_t row = (image->width * image->bits_per_pixel + 31) / 32 * 4;
    if (image->height > file_size / row) return FileEnd::Unknown();
    pixel_bytes = row * image->height;
  } else {
    if (image->image_size == 0) return FileEnd::Unknown();
    pixel_bytes = image->image_size;
  }
  if (pixel_bytes > file_size - pixels_at) return FileEnd::Unknown();

  std::uint64_t checked = headers_end;
  if (image->compression == kRle8 || image->compression == kRle4) {
    const std::uint64_t limit = std::min(file_size, data.size());
    if (const std::optional<std::uint64_t> end = WalkRunLengths(data, pixels_at, limit, *image)) {
      checked = *end;
    }
  }
  if (file_size > data.size()) {
    return FileEnd::GoesOn(file_size, EndEvidence::kDeclared, std::min(checked, data.size()));
  }
  return FileEnd::Complete(file_size, EndEvidence::kDeclared, checked);
}

}  // namespace tumbo
