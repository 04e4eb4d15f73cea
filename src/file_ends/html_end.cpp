// HTML: the closing tag </html> (in any letter case, with white space, line breaks included,
// before its '>'), with the white space and line ends after it.
//
// A page is text, and text holds no zero bytes or control codes other than white space: the
// first such byte is past the page's end, and nothing after it is looked at. The end is after the
// last closing tag before that byte, and only where nothing but white space lies between the two:
// text between them (a comment, a script, a second page) may still be the page's, however it is
// encoded, so the end is then unknown. Data that is all text to its end goes on unless it ends
// with a closing tag.
//
// checked_to reaches the end, or the first byte that is not text where that comes first, so that
// a join whose tail is not text before its closing tag is not confirmed.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

using file_ends::ByteCursor;

constexpr std::string_view kClosingTag = "</html";

bool IsSpace(int byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || byte == '\f' ||
         byte == '\v';
}

// A byte that text does not hold: control codes other than white space, the DOS end-of-text mark
// and the escape that some text holds for colours.
bool IsBinary(int byte) {
  return (byte < 0x20 && !IsSpace(byte) && byte != 0x1A && byte != 0x1B) || byte == 0x7F;
}

// The offset of the first byte that is not text, or the data's size when it is all text.
std::uint64_t TextRunsTo(const ByteSource& data) {
  for (std::uint64_t at = 0; at < data.size(); at += ByteCursor::kChunkSize) {
    const std::string chunk = file_ends::BytesUpTo(data, at, ByteCursor::kChunkSize);
    const auto binary = std::find_if(
        chunk.begin(), chunk.end(), [](char c) { return IsBinary(static_cast<unsigned char>(c)); });
    if (binary != chunk.end()) return at + (binary - chunk.begin());
  }
  return data.size();
}

// Where the file would end after the tag at `tag`: past its '>' and the white space after it; or
// nothing where the tag is not closed by '>'. Page generators may break the line inside the tag.
std::optional<std::uint64_t> EndAfterTag(const ByteSource& data, std::uint64_t tag) {
  ByteCursor cursor(data, tag + kClosingTag.size());
  while (IsSpace(cursor.Peek())) cursor.Next();
  if (cursor.Next() != '>') return std::nullopt;
  while (IsSpace(cursor.Peek()) || cursor.Peek() == 0x1A) cursor.Next();
  return cursor.offset();
}

}  // namespace

FileEnd FindHtmlEnd(const ByteSource& data) {
  const std::uint64_t text_end = TextRunsTo(data);
  // The last closing tag that begins inside the text; those past it are another file's.
  std::optional<std::uint64_t> last_tag;
  file_ends::ForEachOccurrence(data, kClosingTag, /*ignore_case=*/true, [&](std::uint64_t tag) {
    if (tag >= text_end) return false;
    last_tag = tag;
    return true;
  });
  const std::optional<std::uint64_t> after = last_tag ? EndAfterTag(data, *last_tag) : std::nullopt;
  if (after && *after == text_end) {
    return FileEnd::Complete(*after, EndEvidence::kStructure, *after);
  }
  if (text_end == data.size() && data.size() > 0) {
    return FileEnd::GoesOn(0, EndEvidence::kStructure, text_end);
  }
  return FileEnd::Unknown();
}

}  // namespace tumbo
