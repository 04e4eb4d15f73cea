// HTML: the closing tag </html> (in any letter case), with the white space and line ends after
// it. The end is after the last such tag that is followed only by the end of the data or by data
// that is clearly not text (a zero byte, or bytes that text does not hold). A tag followed by more
// text leaves the end open: text after it may still belong to the file.
//
// Data that is all text up to its end without such a tag goes on. checked_to reaches the end, or
// the first byte that is not text where that comes first. Where the data is joined at a seam,
// checked_to stops at the seam: that the rest of one page is text, and ends with a closing tag,
// holds as well for the rest of any other page, so no join is confirmed.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

using file_ends::ByteCursor;

constexpr std::string_view kClosingTag = "</html";
constexpr std::size_t kFollowerWindow = 16;
constexpr std::size_t kTagsLookedAt = 64;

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
// nothing where the tag is not closed by '>'. Reads a small window, as tags may come thick.
std::optional<std::uint64_t> EndAfterTag(const ByteSource& data, std::uint64_t tag) {
  constexpr std::size_t kWindow = 256;
  const std::uint64_t from = tag + kClosingTag.size();
  const std::string window = file_ends::BytesUpTo(data, from, kWindow);
  std::size_t at = 0;
  while (at < window.size() && (window[at] == ' ' || window[at] == '\t')) ++at;
  if (at == window.size() || window[at] != '>') return std::nullopt;
  ++at;
  const auto blank = [](int byte) { return IsSpace(byte) || byte == 0x1A; };
  while (at < window.size() && blank(static_cast<unsigned char>(window[at]))) ++at;
  if (at < window.size()) return from + at;
  // White space past the window: rare, so read on a byte at a time.
  ByteCursor cursor(data, from + at);
  while (blank(cursor.Peek())) cursor.Next();
  return cursor.offset();
}

// How many bytes of the UTF-8 sequence led by `lead` follow it, or -1 where no sequence begins so.
int Utf8Continuations(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

// Whether the data from offset on is clearly not the rest of a text file: it begins with a zero
// byte, or two of its first bytes are control codes or bytes outside any UTF-8 sequence. A text
// that goes on after the tag is thus not cut off, while compressed or binary data (slack, other
// files) ends the file.
bool EndsText(const ByteSource& data, std::uint64_t offset) {
  const std::string window = file_ends::BytesUpTo(data, offset, kFollowerWindow);
  if (window.empty() || window[0] == '\0') return true;
  const std::size_t looked_at = std::min<std::size_t>(window.size(), 8);
  int binary = 0;
  for (std::size_t at = 0; at < looked_at; ++at) {
    const auto byte = static_cast<unsigned char>(window[at]);
    if (byte < 0x80) {
      if (IsBinary(byte)) ++binary;
      continue;
    }
    const int continuations = Utf8Continuations(byte);
    bool sequence = continuations > 0 && at + continuations < window.size();
    for (int i = 1; sequence && i <= continuations; ++i) {
      sequence = (static_cast<unsigned char>(window[at + i]) & 0xC0) == 0x80;
    }
    if (!sequence) {
      ++binary;
    } else {
      at += continuations;
    }
  }
  return binary >= 2;
}

}  // namespace

FileEnd FindHtmlEnd(const ByteSource& data) {
  // The last closing tags, the last first. Where none of them ends the text, an earlier one that
  // does is not looked for: the data then holds more than text, and the end stays unknown.
  std::deque<std::uint64_t> tags;
  file_ends::ForEachOccurrence(data, kClosingTag, /*ignore_case=*/true, [&](std::uint64_t tag) {
    tags.push_back(tag);
    if (tags.size() > kTagsLookedAt) tags.pop_front();
    return true;
  });
  std::optional<std::uint64_t> end;
  for (auto tag = tags.rbegin(); tag != tags.rend() && !end; ++tag) {
    const std::optional<std::uint64_t> after = EndAfterTag(data, *tag);
    if (after && EndsText(data, *after)) end = after;
  }
  const std::uint64_t text_end = TextRunsTo(data);
  const std::uint64_t checked_to = std::min(text_end, file_ends::SeamOf(data).value_or(text_end));
  if (end) return FileEnd::Complete(*end, EndEvidence::kStructure, std::min(*end, checked_to));
  if (text_end == data.size() && data.size() > 0) {
    return FileEnd::GoesOn(0, EndEvidence::kStructure, checked_to);
  }
  return FileEnd::Unknown();
}

}  // namespace tumbo
