// Write (.WRI): the header's count of 128-byte pages in the whole file, trusted only where the
// header's fixed words hold and its page numbers of the formatting tables follow in order after
// the text and end inside that count.
//
// The formatting pages after the text are checked as well, as far as the data holds them: the
// character and the paragraph format pages (each a page of runs: the text position it starts
// from, runs whose ends climb through the text, their properties inside the page and a count in
// its last byte; the first page starts where the text starts and each one where the one before
// it ended; the last run ends with the text) and the font table. Where data joined at a seam puts
// the seam before the end, checked_to reaches past the seam only when every page past the seam
// holds and the text past the seam is text; a file with objects (whose text holds binary
// pictures) is checked by its pages alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

constexpr std::uint64_t kPage = 128;
constexpr std::uint32_t kPlainIdent = 0xBE31;
constexpr std::uint32_t kDefaultProperties = 0xFFFF;

// The formatting pages from `first` up to `end` as runs over the text [kPage, text_end): false
// where one does not hold. `last_page_read` is the offset after the last page read; a page
// that the data does not hold ends the walk without a fault.
bool RunPagesHold(const ByteSource& data, std::uint64_t first, std::uint64_t end,
                  std::uint64_t text_end, std::uint64_t& last_page_read) {
  if (first == end) return true;
  std::uint64_t from = kPage;
  for (std::uint64_t page = first; page < end; ++page) {
    const std::optional<std::string> bytes = file_ends::BytesAt(data, page * kPage, kPage);
    if (!bytes) return true;
    const std::uint32_t runs = static_cast<unsigned char>((*bytes)[kPage - 1]);
    if (runs == 0 || 4 + 6 * runs > kPage - 1) return false;
    if (file_ends::LittleEndian32(*bytes, 0) != from) return false;
    for (std::uint32_t run = 0; run < runs; ++run) {
      const std::uint64_t limit = file_ends::LittleEndian32(*bytes, 4 + 6 * run);
      const std::uint32_t properties = file_ends::LittleEndian16(*bytes, 8 + 6 * run);
      if (limit <= from || limit > text_end) return false;
      if (properties != kDefaultProperties) {
        // The properties: a length byte and that many bytes, after the runs, before the count.
        const std::uint64_t at = 4 + std::uint64_t{properties};
        if (properties < 6 * runs || at >= kPage - 1) return false;
        if (at + 1 + static_cast<unsigned char>((*bytes)[at]) > kPage - 1) return false;
      }
      from = limit;
    }
    last_page_read = (page + 1) * kPage;
  }
  return from == text_end;
}

// The font table from page `first` up to `end`: a count of fonts, then per font its size and
// what the size covers: the family byte and a name closed by a zero (writers differ on whether
// the size counts anything after the zero); a size of 0xFFFF where the table goes on at the
// next page. False where it does not hold.
bool FontTableHolds(const ByteSource& data, std::uint64_t first, std::uint64_t end,
                    std::uint64_t& last_page_read) {
  if (first == end) return true;
  std::optional<std::string> bytes = file_ends::BytesAt(data, first * kPage, kPage);
  if (!bytes) return true;
  const std::uint32_t fonts = file_ends::LittleEndian16(*bytes, 0);
  std::uint64_t page = first;
  std::uint64_t at = 2;
  for (std::uint32_t font = 0; font < fonts;) {
    if (at + 2 > kPage) return false;
    const std::uint32_t size = file_ends::LittleEndian16(*bytes, at);
    if (size == 0xFFFF) {
      if (++page == end) return false;
      bytes = file_ends::BytesAt(data, page * kPage, kPage);
      if (!bytes) return true;
      at = 0;
      continue;
    }
    if (size < 2 || at + 2 + size > kPage) return false;
    const std::string_view name = std::string_view(*bytes).substr(at + 3, size - 1);
    const std::size_t zero = name.find('\0');
    if (zero == 0 || zero == std::string_view::npos) return false;
    at += 2 + size;
    ++font;
  }
  last_page_read = (page + 1) * kPage;
  return true;
}

// Whether the text from `from` to `to` is text: no bytes below 0x20 but tab, line feed, page
// break, carriage return, the page number mark (1) and the soft hyphen (0x1F).
bool IsText(const ByteSource& data, std::uint64_t from, std::uint64_t to) {
  file_ends::ByteCursor cursor(data, from);
  while (cursor.offset() < to) {
    const int c = cursor.Next();
    if (c < 0) return true;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != 1 && c != 0x1F) {
      return false;
    }
  }
  return true;
}

// The header's fields that place the text and the formatting tables.
struct WriteHeader {
  std::uint32_t ident = 0;
  std::uint64_t text_end = 0;        // fcMac: the text runs from the end of the header to here
  std::uint64_t pages = 0;           // 128-byte pages in the whole file
  std::uint64_t character_page = 0;  // the page after the text
  std::uint64_t paragraph_page = 0;
  std::uint64_t footnote_page = 0;
  std::uint64_t font_page = 0;
};

// Whether a Write file's mark is followed by what never follows it: after the two bytes of its
// mark, a Write file's header goes on with zero words and 0xAB00.
bool MarkWithoutHeader(const ByteSource& data) {
  const std::string mark = file_ends::BytesUpTo(data, 0, 6);
  const std::uint32_t mark_ident = mark.size() < 6 ? 0 : file_ends::LittleEndian16(mark, 0);
  return (mark_ident == kPlainIdent || mark_ident == 0xBE32) &&
         mark.substr(2) != std::string_view("\0\0\0\xAB", 4);
}

// Whether the header's fixed words hold: the mark, zero words and 0xAB00, then zeros.
bool FixedWordsHold(std::string_view header) {
  const std::uint32_t ident = file_ends::LittleEndian16(header, 0);
  if ((ident != kPlainIdent && ident != 0xBE32) || file_ends::LittleEndian16(header, 2) != 0 ||
      file_ends::LittleEndian16(header, 4) != 0xAB00) {
    return false;
  }
  for (std::size_t at = 6; at < 14; at += 2) {
    if (file_ends::LittleEndian16(header, at) != 0) return false;
  }
  return true;
}

// The header, checked: its fixed words, a text that ends past it, and the tables' pages in order
// after the text and inside the file's page count; nothing where it does not hold.
std::optional<WriteHeader> ReadWriteHeader(const ByteSource& data) {
  const std::optional<std::string> header = file_ends::BytesAt(data, 0, kPage);
  if (!header || !FixedWordsHold(*header)) return std::nullopt;
  WriteHeader read;
  read.ident = file_ends::LittleEndian16(*header, 0);
  // The text runs from the end of the header to fcMac; the tables start on the page after it,
  // paragraph information first, each table's page at or after the one before it.
  read.text_end = file_ends::LittleEndian32(*header, 14);
  read.pages = file_ends::LittleEndian16(*header, 96);
  if (read.text_end < kPage || read.pages == 0) return std::nullopt;
  read.character_page = (read.text_end + kPage - 1) / kPage;
  std::uint64_t previous = read.character_page;
  for (std::size_t at = 18; at <= 28; at += 2) {
    const std::uint64_t page = file_ends::LittleEndian16(*header, at);
    if (page < previous) return std::nullopt;
    previous = page;
  }
  if (read.pages < previous) return std::nullopt;
  read.paragraph_page = file_ends::LittleEndian16(*header, 18);
  read.footnote_page = file_ends::LittleEndian16(*header, 20);
  read.font_page = file_ends::LittleEndian16(*header, 28);
  return read;
}

// How far the formatting pages check out, as far as the data holds them; the header's end where
// they do not hold, or where the text after a seam is no text. Pages that do not hold say
// nothing of the end, which the header declares.
std::uint64_t CheckedPages(const ReaderInput& input, const WriteHeader& header) {
  const ByteSource& data = input.data;
  std::uint64_t read_to = kPage;
  if (!RunPagesHold(data, header.character_page, header.paragraph_page, header.text_end, read_to) ||
      !RunPagesHold(data, header.paragraph_page, header.footnote_page, header.text_end, read_to) ||
      !FontTableHolds(data, header.font_page, header.pages, read_to)) {
    return kPage;
  }
  const std::optional<std::uint64_t> seam = input.seam;
  if (!seam || *seam >= header.text_end || header.ident != kPlainIdent ||
      IsText(data, *seam, header.text_end)) {
    return read_to;
  }
  return kPage;
}

}  // namespace

FileEnd FindWriteEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  if (MarkWithoutHeader(data)) return FileEnd::NotThisFormat();
  const std::optional<WriteHeader> header = ReadWriteHeader(data);
  if (!header) return FileEnd::Unknown();
  const std::uint64_t length = header->pages * kPage;
  const std::uint64_t checked = std::min(CheckedPages(input, *header), length);
  if (length <= data.size()) return FileEnd::Complete(length, EndEvidence::kDeclared, checked);
  return FileEnd::GoesOn(length, EndEvidence::kDeclared, std::min(checked, data.size()));
}

}  // namespace tumbo
