// BMP: the file size that the file header declares, trusted only where the rest of the headers
// agree with it: a known info header size, one plane, a known bit depth and compression, the
// pixel data beginning after the headers, and the pixel data (its rows for uncompressed images,
// the declared image size for compressed ones) fitting inside the declared size.
//
// Run-length-encoded pixel data is walked to its end-of-bitmap code as well; where that holds,
// checked_to reaches its end. Uncompressed 8-bit (palette), 24-bit and 32-bit pixels are checked
// only where data joined at a seam puts the seam inside them: the rows after the seam must go
// on from the rows before it as an image does, the step between vertically adjacent pixels
// across the seam and just after it like the step within the last rows before it. Otherwise
// only the headers are checked.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// Uncompressed pixel rows as the continuity test reads them.
struct Rows {
  std::uint64_t begin = 0;  // the first row's offset
  std::uint64_t end = 0;    // the offset after the last row
  std::uint64_t row = 0;    // bytes per row, padding included
  std::uint64_t used = 0;   // bytes per row that hold pixels
  std::string palette;      // 8-bit pixels: 3 colour bytes per index; empty for 24 and 32 bits
};

// Whether the rows run on across the seam: over the rows' worth of pixel bytes just before the
// seam, just after it, and across it, the mean step between a pixel and the one a row before
// it (per colour byte, on 0-255). Those after the seam must step like those before, the
// first row past the seam no more than 1.5 times the roughest row before it. The end of the
// bytes looked at past the seam, or nothing where the test fails or cannot be made (too few
// rows, rows so flat that they tell nothing, or rows no more like their neighbours than like rows
// far off).
std::optional<std::uint64_t> RowsRunOn(const ByteSource& data, const Rows& rows,
                                       std::uint64_t seam) {
  constexpr std::uint64_t kRowsEachSide = 8;
  constexpr std::uint64_t kFewestRows = 2;
  constexpr std::uint64_t kFewestAcross = 16;
  constexpr double kQuiet = 2;                    // steps this small are a flat colour on any side
  constexpr double kTellsApart = 0.7;             // near steps at most this share of far ones
  constexpr std::uint64_t kLongestRow = 1 << 20;  // 17 rows of this are read at most
  if (seam <= rows.begin || seam >= rows.end || rows.row > kLongestRow) return std::nullopt;
  const std::uint64_t full_rows_before = (seam - rows.begin) / rows.row;
  if (full_rows_before < kFewestRows + 1) return std::nullopt;
  const std::uint64_t before = std::min(kRowsEachSide, full_rows_before - 1);
  const std::uint64_t first = seam - (before + 1) * rows.row;
  const std::uint64_t last = std::min({rows.end, data.size(), seam + kRowsEachSide * rows.row});
  const std::uint64_t across_end = std::min(last, seam + rows.row);
  const std::optional<std::string> bytes =
      file_ends::BytesAt(data, first, static_cast<std::size_t>(last - first));
  if (!bytes) return std::nullopt;

  const auto value = [&](std::uint64_t at, int channel) -> int {
    const auto byte = static_cast<unsigned char>((*bytes)[at - first]);
    if (rows.palette.empty()) return byte;
    if (std::size_t{byte} * 3 + 2 >= rows.palette.size()) return -1;
    return static_cast<unsigned char>(rows.palette[byte * 3 + channel]);
  };
  // The step at one byte offset to the pixel `up` rows above it (one unless said); -1 where it is
  // row padding, -2 where an index has no colour.
  const auto step = [&](std::uint64_t at, std::uint64_t up = 1) -> double {
    const std::uint64_t above_at = at - up * rows.row;
    if ((at - rows.begin) % rows.row >= rows.used) return -1;
    if (rows.palette.empty()) return std::abs(value(at, 0) - value(above_at, 0));
    double sum = 0;
    for (int channel = 0; channel < 3; ++channel) {
      const int here = value(at, channel);
      const int above = value(above_at, channel);
      if (here < 0 || above < 0) return -2;
      sum += std::abs(here - above);
    }
    return sum / 3;
  };
  struct Mean {
    double sum = 0;
    std::uint64_t count = 0;
    double Of() const { return count == 0 ? 0 : sum / static_cast<double>(count); }
  };
  const auto mean_over = [&](std::uint64_t from, std::uint64_t to) -> std::optional<Mean> {
    Mean mean;
    for (std::uint64_t at = from; at < to; ++at) {
      const double s = step(at);
      if (s == -2) return std::nullopt;
      if (s < 0) continue;
      mean.sum += s;
      ++mean.count;
    }
    return mean;
  };

  Mean head;
  double roughest = 0;
  for (std::uint64_t r = before; r > 0; --r) {
    const std::optional<Mean> one = mean_over(seam - r * rows.row, seam - (r - 1) * rows.row);
    if (!one) return std::nullopt;
    head.sum += one->sum;
    head.count += one->count;
    roughest = std::max(roughest, one->Of());
  }
  const std::optional<Mean> across = mean_over(seam, across_end);
  const std::optional<Mean> tail = mean_over(seam, last);
  if (!across || !tail || across->count < kFewestAcross) return std::nullopt;
  if (head.Of() < kQuiet / 4) return std::nullopt;
  // Rows that differ from the row just above them as much as from a row far above (noise, or
  // sparse dots on a flat ground) go on alike in any other picture of the kind: the test tells
  // no rest from another.
  Mean far;
  for (std::uint64_t at = seam - rows.row; at < seam; ++at) {
    const double s = step(at, before);
    if (s == -2) return std::nullopt;
    if (s < 0) continue;
    far.sum += s;
    ++far.count;
  }
  if (head.Of() + kQuiet > kTellsApart * (far.Of() + kQuiet)) return std::nullopt;
  const double ratio = (tail->Of() + kQuiet) / (head.Of() + kQuiet);
  if (ratio < 0.5 || ratio > 2.0) return std::nullopt;
  if (across->Of() > 1.5 * roughest + kQuiet) return std::nullopt;
  return last;
}

// The colours of an 8-bit image's palette, 3 bytes (blue, green, red) per index; empty where
// the palette does not fit between the headers and the pixels.
std::string PaletteOf(const ByteSource& data, std::string_view info, std::uint64_t pixels_at) {
  const bool core = info.size() == 12;
  const std::uint64_t entry = core ? 3 : 4;
  std::uint64_t colours = 256;
  if (!core && info.size() >= 36) {
    const std::uint32_t used = file_ends::LittleEndian32(info, 32);
    if (used > 256) return {};
    if (used != 0) colours = used;
  }
  const std::uint64_t at = 14 + info.size();
  if (pixels_at < at || colours * entry > pixels_at - at) return {};
  const std::optional<std::string> table =
      file_ends::BytesAt(data, at, static_cast<std::size_t>(colours * entry));
  if (!table) return {};
  std::string palette;
  for (std::uint64_t i = 0; i < colours; ++i) palette += table->substr(i * entry, 3);
  return palette;
}

}  // namespace

FileEnd FindBmpEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  const std::optional<std::string> file_header = file_ends::BytesAt(data, 0, 18);
  if (!file_header || file_header->compare(0, 2, "BM") != 0) return FileEnd::Unknown();
  const std::uint64_t file_size = file_ends::LittleEndian32(*file_header, 2);
  const std::uint64_t pixels_at = file_ends::LittleEndian32(*file_header, 10);
  const std::uint32_t info_size = file_ends::LittleEndian32(*file_header, 14);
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
      // No bitmap has an information header of another size.
      return FileEnd::NotThisFormat();
  }
  if (file_ends::LittleEndian32(*file_header, 6) != 0) return FileEnd::Unknown();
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
  } else if (const std::optional<std::uint64_t> seam = input.seam;
             seam && image->compression != 4 && image->compression != 5 &&
             (image->bits_per_pixel == 24 || image->bits_per_pixel == 32 ||
              (image->bits_per_pixel == 8 && image->compression == kRgb))) {
    Rows rows;
    rows.begin = pixels_at;
    rows.end = pixels_at + pixel_bytes;
    rows.row = (image->width * image->bits_per_pixel + 31) / 32 * 4;
    rows.used = image->width * image->bits_per_pixel / 8;
    if (image->bits_per_pixel == 8) rows.palette = PaletteOf(data, *info, pixels_at);
    if (image->bits_per_pixel != 8 || !rows.palette.empty()) {
      if (const std::optional<std::uint64_t> end = RowsRunOn(data, rows, *seam)) checked = *end;
    }
  }
  if (file_size > data.size()) {
    return FileEnd::GoesOn(file_size, EndEvidence::kDeclared, std::min(checked, data.size()));
  }
  return FileEnd::Complete(file_size, EndEvidence::kDeclared, checked);
}

}  // namespace tumbo
