// Write (.WRI): the header's count of 128-byte pages in the whole file, trusted only where the
// header's fixed words hold and its page numbers of the formatting tables follow in order after
// the text and end inside that count. Only the header is checked; the rest is taken by its size.
#include <cstdint>
#include <optional>
#include <string>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

constexpr std::uint64_t kPage = 128;

}  // namespace

FileEnd FindWriteEnd(const ByteSource& data) {
  const std::optional<std::string> header = file_ends::BytesAt(data, 0, kPage);
  if (!header) return FileEnd::Unknown();
  const std::uint32_t ident = file_ends::LittleEndian16(*header, 0);
  if ((ident != 0xBE31 && ident != 0xBE32) || file_ends::LittleEndian16(*header, 2) != 0 ||
      file_ends::LittleEndian16(*header, 4) != 0xAB00) {
    return FileEnd::Unknown();
  }
  for (std::size_t at = 6; at < 14; at += 2) {
    if (file_ends::LittleEndian16(*header, at) != 0) return FileEnd::Unknown();
  }
  // The text runs from the end of the header to fcMac; the tables start on the page after it,
  // paragraph information first, each table's page at or after the one before it.
  const std::uint64_t text_end = file_ends::LittleEndian32(*header, 14);
  const std::uint64_t pages = file_ends::LittleEndian16(*header, 96);
  if (text_end < kPage || pages == 0) return FileEnd::Unknown();
  std::uint64_t previous = (text_end + kPage - 1) / kPage;
  for (std::size_t at = 18; at <= 28; at += 2) {
    const std::uint64_t page = file_ends::LittleEndian16(*header, at);
    if (page < previous) return FileEnd::Unknown();
    previous = page;
  }
  if (pages < previous) return FileEnd::Unknown();

  const std::uint64_t length = pages * kPage;
  if (length > data.size()) return FileEnd::GoesOn(length, EndEvidence::kDeclared, kPage);
  return FileEnd::Complete(length, EndEvidence::kDeclared, kPage);
}

}  // namespace tumbo
