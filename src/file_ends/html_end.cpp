// HTML: the closing tag </html> (in any letter case, with white space, line breaks included,
// before its '>'), with the white space and line ends after it.
//
// A page is text, and text holds no zero bytes or control codes other than white space: the
// first such byte is past the page's end, and closing tags after it are another file's. The end is
// after the last closing tag before that byte, where nothing lies between the two, or only bytes
// that look like old data of the disk (a control code or a byte from 80 to 9F within 16 bytes, and
// two bytes among the first 8 that are neither ASCII text nor UTF-8). Text between them (a comment,
// a script, a second page, in any code page) may still be the page's, so the end is then unknown;
// an earlier tag never ends the page. Data that is all text to its end goes on unless it ends with
// a closing tag.
//
// checked_to reaches the end, or the first byte that is not text where that comes first. Where the
// data is joined at a seam, checked_to stops at the seam: that the rest of one page is text, and
// ends with a closing tag, holds as well for the rest of any other page, so no join is confirmed.
#include <algorithm>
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

// The offset of the first byte from `from` on that is not text, or the data's size when they are
// all text.
std::uint64_t TextRunsTo(const ByteSource& data, std::uint64_t from) {
  for (std::uint64_t at = from; at < data.size(); at += ByteCursor::kChunkSize) {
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

// How many bytes of the UTF-8 sequence led by `lead` follow it, or -1 where no sequence begins so.
int Utf8Continuations(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

// Whether the bytes from `after` up to `text_end`, the first byte that text does not hold, are
// old data of the disk rather than text of the page: there are none; or, as old data shows and
// text does not, a control code or a byte from 80 to 9F comes within 16 bytes, and two of the
// first 8 bytes, one of them before text_end, are neither ASCII text nor part of a UTF-8
// sequence. (A short ASCII text before zero bytes is the page's.)
bool OldDataFollows(const ByteSource& data, std::uint64_t after, std::uint64_t text_end) {
  if (after == text_end) return true;
  if (text_end == data.size()) return false;  // text to the end of the data: the page may go on
  constexpr std::size_t kSoon = 16;
  const std::string window = file_ends::BytesUpTo(data, after, kSoon);
  const bool control_soon =
      text_end - after < kSoon || std::any_of(window.begin(), window.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x9F;
      });
  if (!control_soon) return false;
  const std::size_t looked_at = std::min<std::size_t>(window.size(), 8);
  int foreign = 0;
  bool foreign_in_text = false;
  for (std::size_t at = 0; at < looked_at; ++at) {
    const auto byte = static_cast<unsigned char>(window[at]);
    if (byte < 0x80) {
      if (IsBinary(byte)) ++foreign;
      continue;
    }
    const int continuations = Utf8Continuations(byte);
    bool sequence = continuations > 0 && at + continuations < window.size();
    for (int i = 1; sequence && i <= continuations; ++i) {
      sequence = (static_cast<unsigned char>(window[at + i]) & 0xC0) == 0x80;
    }
    if (sequence) {
      at += continuations;
    } else {
      ++foreign;
      foreign_in_text = foreign_in_text || after + at < text_end;
    }
  }
  return foreign >= 2 && foreign_in_text;
}

// What the scan of a remembered head (head_memo.h) found there, for each rest joined with it: the
// first byte that is not text, or the head's size where it is all text, and the last closing
// tag inside that text.
struct HtmlScan final : file_ends::HeadMemo::Entry {
  std::uint64_t text_end = 0;
  std::optional<std::uint64_t> last_tag;
};

}  // namespace

FileEnd FindHtmlEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  // A remembered head is scanned once: joined with a rest, the scans go on from the head's end
  // (the tag search from the last place a tag could begin that the head does not hold whole).
  const std::optional<file_ends::MemoView> memo = file_ends::MemoOf(input);
  const file_ends::HeadMemo::Key key{file_ends::HeadMemo::kHtmlScan, 0, 0, 0};
  const bool head_alone = memo && memo->head_size == data.size();
  const auto* kept = memo && !head_alone ? memo->memo.Find<const HtmlScan>(key) : nullptr;
  std::uint64_t text_end = 0;
  std::uint64_t search_from = 0;
  // The last closing tag that begins inside the text; those past it are another file's.
  std::optional<std::uint64_t> last_tag;
  if (kept != nullptr) {
    text_end =
        kept->text_end < memo->head_size ? kept->text_end : TextRunsTo(data, memo->head_size);
    last_tag = kept->last_tag;
    search_from =
        memo->head_size - std::min<std::uint64_t>(memo->head_size, kClosingTag.size() - 1);
  } else {
    text_end = TextRunsTo(data, 0);
  }
  file_ends::ForEachOccurrence(
      data, kClosingTag, /*ignore_case=*/true,
      [&](std::uint64_t tag) {
        if (tag >= text_end) return false;
        last_tag = tag;
        return true;
      },
      search_from);
  if (head_alone) {
    auto scan = std::make_unique<HtmlScan>();
    scan->text_end = text_end;
    scan->last_tag = last_tag;
    memo->memo.Keep(key, std::move(scan));
  }
  const std::uint64_t checked_to = std::min(text_end, input.seam.value_or(text_end));
  const std::optional<std::uint64_t> after = last_tag ? EndAfterTag(data, *last_tag) : std::nullopt;
  if (after && OldDataFollows(data, *after, text_end)) {
    return FileEnd::Complete(*after, EndEvidence::kStructure, std::min(*after, checked_to));
  }
  if (text_end == data.size() && data.size() > 0) {
    return FileEnd::GoesOn(0, EndEvidence::kStructure, checked_to);
  }
  return FileEnd::Unknown();
}

}  // namespace tumbo
