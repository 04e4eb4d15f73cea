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
#include <utility>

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

// A mean of the steps between vertically adjacent pixels.
struct Mean {
  double sum = 0;
  std::uint64_t count = 0;
  double Of() const { return count == 0 ? 0 : sum / static_cast<double>(count); }
};

// The pixel bytes read around a seam (from `first` on), and the steps between a pixel and the
// one rows above it in them.
class RowWindow {
 public:
  RowWindow(const Rows& rows, std::uint64_t first, std::string bytes)
      : rows_(rows), first_(first), bytes_(std::move(bytes)) {}

  // The step at one byte offset to the pixel `up` rows above it (per colour byte, on 0-255); -1
  // where it is row padding, -2 where an index has no colour.
  double Step(std::uint64_t at, std::uint64_t up = 1) const {
    const std::uint64_t above_at = at - up * rows_.row;
    if ((at - rows_.begin) % rows_.row >= rows_.used) return -1;
    if (rows_.palette.empty()) return std::abs(Value(at, 0) - Value(above_at, 0));
    double sum = 0;
    for (int channel = 0; channel < 3; ++channel) {
      const int here = Value(at, channel);
      const int above = Value(above_at, channel);
      if (here < 0 || above < 0) return -2;
      sum += std::abs(here - above);
    }
    return sum / 3;
  }

  // The mean step over the bytes from `from` to `to`, each to the pixel `up` rows above it;
  // nothing where an index has no colour.
  std::optional<Mean> MeanOver(std::uint64_t from, std::uint64_t to, std::uint64_t up = 1) const {
    Mean mean;
    for (std::uint64_t at = from; at < to; ++at) {
      const double s = Step(at, up);
      if (s == -2) return std::nullopt;
      if (s < 0) continue;
      mean.sum += s;
      ++mean.count;
    }
    return mean;
  }

 private:
  // A colour byte of the pixel at `at` (the byte itself without a palette); -1 where an index
  // has no colour.
  int Value(std::uint64_t at, int channel) const {
    const auto byte = static_cast<unsigned char>(bytes_[at - first_]);
    if (rows_.palette.empty()) return byte;
    if (std::size_t{byte} * 3 + 2 >= rows_.palette.size()) return -1;
    return static_cast<unsigned char>(rows_.palette[byte * 3 + channel]);
  }

  const Rows& rows_;
  std::uint64_t first_;
  std::string bytes_;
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
  std::optional<std::string> bytes =
      file_ends::BytesAt(data, first, static_cast<std::size_t>(last - first));
  if (!bytes) return std::nullopt;
  const RowWindow window(rows, first, std::move(*bytes));

  Mean head;
  double roughest = 0;
  for (std::uint64_t r = before; r > 0; --r) {
    const std::optional<Mean> one = window.MeanOver(seam - r * rows.row, seam - (r - 1) * rows.row);
    if (!one) return std::nullopt;
    head.sum += one->sum;
    head.count += one->count;
    roughest = std::max(roughest, one->Of());
  }
  const std::optional<Mean> across = window.MeanOver(seam, across_end);
  const std::optional<Mean> tail = window.MeanOver(seam, last);
  if (!across || !tail || across->count < kFewestAcross) return std::nullopt;
  if (head.Of() < kQuiet / 4) return std::nullopt;
  // Rows that differ from the row just above them as much as from a row far above (noise, or
  // sparse dots on a flat ground) go on alike in any other picture of the kind: the test tells
  // no rest from another.
  const std::optional<Mean> far = window.MeanOver(seam - rows.row, seam, before);
  if (!far) return std::nullopt;
  if (head.Of() + kQuiet > kTellsApart * (far->Of() + kQuiet)) return std::nullopt;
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

// Whether an information header of this size is one that bitmaps have.
bool KnownInfoSize(std::uint32_t size) {
  switch (size) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
      return true;
    default:
      return false;
  }
}

bool Uncompressed(const Image& image) {
  return image.compression == kRgb || image.compression == kBitFields ||
         image.compression == kAlphaBitFields;
}

// Bytes per row of uncompressed pixels, padded to 32 bits.
std::uint64_t RowBytes(const Image& image) {
  return (image.width * image.bits_per_pixel + 31) / 32 * 4;
}

// The bytes of pixel data the headers declare: the rows of an uncompressed image, the image size
// of a compressed one; nothing where they cannot fit in a file of file_size bytes.
std::optional<std::uint64_t> PixelBytes(const Image& image, std::uint64_t file_size) {
  if (!Uncompressed(image)) {
    if (image.image_size == 0) return std::nullopt;
    return image.image_size;
  }
  const std::uint64_t row = RowBytes(image);
  if (image.height > file_size / row) return std::nullopt;
  return row * image.height;
}

// The headers of a bitmap, read and checked against each other.
struct BmpHeader {
  std::uint64_t file_size = 0;
  std::uint64_t pixels_at = 0;
  std::uint64_t headers_end = 0;
  std::uint64_t pixel_bytes = 0;
  std::string info;  // the information header's bytes
  Image image;
};

// The headers that the 18 bytes of file_header begin, checked against each other; nothing where
// they do not agree.
std::optional<BmpHeader> ReadBmpHeader(const ByteSource& data, std::string_view file_header) {
  BmpHeader header;
  header.file_size = file_ends::LittleEndian32(file_header, 2);
  header.pixels_at = file_ends::LittleEndian32(file_header, 10);
  const std::uint32_t info_size = file_ends::LittleEndian32(file_header, 14);
  if (file_ends::LittleEndian32(file_header, 6) != 0) return std::nullopt;
  std::optional<std::string> info = file_ends::BytesAt(data, 14, info_size);
  if (!info) return std::nullopt;
  const std::optional<Image> image = ReadInfoHeader(*info);
  if (!image) return std::nullopt;
  header.info = std::move(*info);
  header.image = *image;
  header.headers_end = 14 + info_size;
  if (header.pixels_at < header.headers_end || header.pixels_at > header.file_size) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> pixel_bytes = PixelBytes(header.image, header.file_size);
  if (!pixel_bytes || *pixel_bytes > header.file_size - header.pixels_at) {
    return std::nullopt;
  }
  header.pixel_bytes = *pixel_bytes;
  return header;
}

// Whether the continuity test reads this image's pixels: uncompressed 24 and 32 bits, and 8-bit
// palette indexes.
bool RowsCheckable(const Image& image) {
  return image.compression != 4 && image.compression != 5 &&
         (image.bits_per_pixel == 24 || image.bits_per_pixel == 32 ||
          (image.bits_per_pixel == 8 && image.compression == kRgb));
}

// How far the pixel data checks out past the headers: a run-length walk to its end-of-bitmap
// code, or the rows after a seam inside uncompressed pixels; the headers' end otherwise.
std::uint64_t CheckedPixels(const ReaderInput& input, const BmpHeader& header) {
  const ByteSource& data = input.data;
  const Image& image = header.image;
  if (image.compression == kRle8 || image.compression == kRle4) {
    const std::uint64_t limit = std::min(header.file_size, data.size());
    return WalkRunLengths(data, header.pixels_at, limit, image).value_or(header.headers_end);
  }
  if (!input.seam || !RowsCheckable(image)) return header.headers_end;
  Rows rows;
  rows.begin = header.pixels_at;
  rows.end = header.pixels_at + header.pixel_bytes;
  rows.row = RowBytes(image);
  rows.used = image.width * image.bits_per_pixel / 8;
  if (image.bits_per_pixel == 8) {
    rows.palette = PaletteOf(data, header.info, header.pixels_at);
    if (rows.palette.empty()) return header.headers_end;
  }
  return RowsRunOn(data, rows, *input.seam).value_or(header.headers_end);
}

}  // namespace

FileEnd FindBmpEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  const std::optional<std::string> file_header = file_ends::BytesAt(data, 0, 18);
  if (!file_header || file_header->compare(0, 2, "BM") != 0) return FileEnd::Unknown();
  // No bitmap has an information header of another size.
  if (!KnownInfoSize(file_ends::LittleEndian32(*file_header, 14))) return FileEnd::NotThisFormat();
  const std::optional<BmpHeader> header = ReadBmpHeader(data, *file_header);
  if (!header) return FileEnd::Unknown();
  const std::uint64_t checked = CheckedPixels(input, *header);
  if (header->file_size > data.size()) {
    return FileEnd::GoesOn(header->file_size, EndEvidence::kDeclared,
                           std::min(checked, data.size()));
  }
  return FileEnd::Complete(header->file_size, EndEvidence::kDeclared, checked);
}

}  // namespace tumbo
