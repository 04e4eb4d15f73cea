// PDF: the last end-of-file marker %%EOF (with its line end) whose startxref offset points into
// the file at a cross-reference table or a cross-reference stream object. Each %%EOF of an
// incremental update has such an offset, so the last one that holds ends the file. A table's
// entries are checked too: each object it lists must begin ("N G obj") where it says.
//
// A later %%EOF that does not hold leaves the end unknown, unless it belongs to another PDF file
// whose header lies between the two (its offsets then hold from that header). Objects right after
// the end mean an update goes on past it. A linearized file declares its length (/L in its first
// object); a %%EOF that ends there ends the file, and a length past the data says it goes on.
//
// The data is searched for markers once (and for other files' headers once more where a marker
// does not hold), a remembered head once for all the rests it is joined with (head_memo.h); the
// table checks of all markers together look at a bounded number of lines.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"
#include "file_ends/head_memo.h"

namespace tumbo {

namespace {

constexpr std::string_view kEndMarker = "%%EOF";
constexpr std::size_t kMarkersKept = 16;       // the last %%EOF markers and PDF headers looked at
constexpr std::size_t kStartxrefReach = 64;    // how far before %%EOF its startxref may begin
constexpr std::size_t kEntriesChecked = 1000;  // table entries looked up, spread over the table
constexpr int kMostSubsections = 10000;
// The subsection headers and entries that all the table checks of one file look at together:
// up to 16 markers may each be checked from up to 16 headers, and each check is bounded above,
// but together they would read the data hundreds of times.
constexpr int kMostLookups = 3 * (kMostSubsections + static_cast<int>(kEntriesChecked));

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A parser over a small window of text.
class Text {
 public:
  explicit Text(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }
  bool AtEnd() const { return at_ >= text_.size(); }
  void SkipSpace() {
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
  }
  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool TakeLineEnd() { return Take("\r\n") || Take("\n") || Take("\r"); }
  bool Take(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  std::optional<std::uint64_t> Number() {
    const std::size_t begin = at_;
    std::uint64_t value = 0;
    while (at_ < text_.size() && IsDigit(text_[at_]) && at_ - begin < 19) {
      value = value * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
      ++at_;
    }
    if (at_ == begin) return std::nullopt;
    return value;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Whether an object header "number generation obj" begins at offset (after white space).
bool ObjectAt(const ByteSource& data, std::uint64_t offset,
              std::optional<std::uint64_t> number = std::nullopt) {
  const std::string window = file_ends::BytesUpTo(data, offset, 48);
  Text text(window);
  text.SkipSpace();
  const std::optional<std::uint64_t> found = text.Number();
  if (!found || (number && *found != *number)) return false;
  text.SkipSpace();
  if (!text.Number()) return false;
  text.SkipSpace();
  return text.Take("obj");
}

// Whether the 20-byte cross-reference entry at `at` is a free entry, or an entry in use that
// points before `limit` (offsets from `base`) at object `number`.
bool EntryHolds(const ByteSource& data, std::uint64_t base, std::uint64_t at, std::uint64_t limit,
                std::uint64_t number) {
  const std::optional<std::string> entry = file_ends::BytesAt(data, at, 20);
  if (!entry) return false;
  Text fields(*entry);
  const std::optional<std::uint64_t> offset = fields.Number();
  if (!offset || fields.at() != 10 || !fields.Take(" ")) return false;
  if (!fields.Number() || fields.at() != 16 || !fields.Take(" ")) return false;
  if (fields.Take("f")) return true;
  if (!fields.Take("n")) return false;
  return base + *offset < limit && ObjectAt(data, base + *offset, number);
}

// Checks the cross-reference table at `table` (offsets from `base`): its subsections' in-use
// entries must point before `limit` at their objects, and a trailer must follow.
// `lookups` is what is left of the file's kMostLookups; a table that needs more does not hold.
bool TableHolds(const ByteSource& data, std::uint64_t base, std::uint64_t table,
                std::uint64_t limit, int& lookups) {
  std::uint64_t at = table + 4;  // past "xref"
  std::size_t looked_up = 0;
  for (int subsections = 0; subsections < kMostSubsections; ++subsections) {
    if (--lookups < 0) return false;
    const std::string head = file_ends::BytesUpTo(data, at, 64);
    Text text(head);
    text.SkipSpace();
    if (text.Take("trailer")) return true;
    const std::optional<std::uint64_t> first = text.Number();
    text.SkipBlanks();
    if (!first) return false;
    const std::optional<std::uint64_t> count = text.Number();
    // The entries begin on the next line; each is 20 bytes long.
    text.SkipBlanks();
    if (!count || !text.TakeLineEnd()) return false;
    const std::uint64_t entries = at + text.at();
    if (*count > (limit - std::min(limit, entries)) / 20) return false;
    const std::uint64_t stride = *count / kEntriesChecked + 1;
    for (std::uint64_t i = 0; i < *count && looked_up < kEntriesChecked; i += stride) {
      ++looked_up;
      if (--lookups < 0) return false;
      if (!EntryHolds(data, base, entries + 20 * i, limit, *first + i)) return false;
    }
    at = entries + 20 * *count;
  }
  return false;
}

// Whether the %%EOF at `marker` closes a file that begins at `base`: a startxref just before it
// whose offset points, before the marker, at a cross-reference table that holds or at a
// cross-reference stream object.
bool EndMarkerHolds(const ByteSource& data, std::uint64_t base, std::uint64_t marker,
                    int& lookups) {
  const std::uint64_t from = marker - std::min<std::uint64_t>(marker, kStartxrefReach);
  const std::string before = file_ends::BytesUpTo(data, from, marker - from);
  const std::size_t keyword = before.rfind("startxref");
  if (keyword == std::string::npos) return false;
  Text text(std::string_view(before).substr(keyword + 9));
  text.SkipSpace();
  const std::optional<std::uint64_t> offset = text.Number();
  text.SkipSpace();
  if (!offset || !text.AtEnd() || base + *offset >= marker) return false;
  const std::uint64_t target = base + *offset;
  const std::string head = file_ends::BytesUpTo(data, target, 1024);
  if (head.starts_with("xref")) return TableHolds(data, base, target, marker, lookups);
  if (!ObjectAt(data, target)) return false;
  const std::size_t dictionary_end = head.find(">>");
  return head.substr(0, dictionary_end).find("/XRef") != std::string::npos;
}

// The offset after the %%EOF at `marker` and its line end.
std::uint64_t EndAfterMarker(const ByteSource& data, std::uint64_t marker) {
  const std::uint64_t after = marker + kEndMarker.size();
  const std::string rest = file_ends::BytesUpTo(data, after, 16);
  std::size_t at = 0;
  while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t')) ++at;
  if (rest.substr(at, 2) == "\r\n") return after + at + 2;
  if (at < rest.size() && (rest[at] == '\n' || rest[at] == '\r')) return after + at + 1;
  return after + at;
}

// Whether PDF objects or a table follow the offset: an update that goes on. Where the data ends
// inside what may be the start of an object header or of "xref", it may.
bool UpdateFollows(const ByteSource& data, std::uint64_t offset) {
  const std::string head = file_ends::BytesUpTo(data, offset, 64);
  const bool cut = offset + head.size() == data.size();
  Text text(head);
  text.SkipSpace();
  if (text.AtEnd()) return false;
  const std::string_view rest = std::string_view(head).substr(text.at());
  if (cut && rest.size() < 4 && std::string_view("xref").starts_with(rest)) return true;
  if (text.Take("xref")) return true;
  // "number generation obj", any part of it before the data ends.
  for (int field = 0; field < 2; ++field) {
    if (!text.Number()) return false;
    if (text.AtEnd()) return cut;
    if (!IsSpace(head[text.at()])) return false;
    text.SkipSpace();
    if (text.AtEnd()) return cut;
  }
  const std::string_view keyword = std::string_view(head).substr(text.at());
  return keyword.starts_with("obj") ||
         (cut && keyword.size() < 3 && std::string_view("obj").starts_with(keyword));
}

// The length that a linearized file declares, where its first object says it is linearized.
std::optional<std::uint64_t> LinearizedLength(const ByteSource& data) {
  const std::string head = file_ends::BytesUpTo(data, 0, 1024);
  const std::size_t object = head.find(" obj");
  if (object == std::string::npos) return std::nullopt;
  const std::size_t object_end = head.find("endobj", object);
  if (object_end == std::string::npos) return std::nullopt;  // not all of it, or not at the start
  const std::string_view first = std::string_view(head).substr(object, object_end - object);
  if (first.find("/Linearized") == std::string::npos) return std::nullopt;
  for (std::size_t key = first.find("/L"); key != std::string::npos;
       key = first.find("/L", key + 1)) {
    Text text(first.substr(key + 2));
    if (text.AtEnd() || !IsSpace(first[key + 2])) continue;  // /Linearized and other names
    text.SkipSpace();
    if (const std::optional<std::uint64_t> length = text.Number()) return length;
  }
  return std::nullopt;
}

struct KeptMarkers final : file_ends::HeadMemo::Entry {
  std::deque<std::uint64_t> at;
};

// The offsets of the last kMarkersKept places at or after `from` where needle occurs. In a
// remembered head (head_memo.h) those that lie wholly in the head are found once, and only the
// data from the head's end on is searched for each rest it is joined with.
std::deque<std::uint64_t> LastOccurrences(const ReaderInput& input, std::string_view needle,
                                          std::uint64_t from) {
  const ByteSource& data = input.data;
  std::deque<std::uint64_t> kept;
  const auto keep = [&kept](std::uint64_t at) {
    kept.push_back(at);
    if (kept.size() > kMarkersKept) kept.pop_front();
    return true;
  };
  std::uint64_t rest_from = from;
  if (const std::optional<file_ends::MemoView> memo = file_ends::MemoOf(input);
      memo && from < memo->head_size && needle.size() <= 8) {
    std::uint64_t name = 0;
    for (const char c : needle) name = name << 8 | static_cast<unsigned char>(c);
    const file_ends::HeadMemo::Key key{file_ends::HeadMemo::kLastMarkers, name, from, 0};
    if (const auto* head = memo->memo.Find<const KeptMarkers>(key)) {
      kept = head->at;
    } else {
      file_ends::ForEachOccurrence(memo->head, needle, /*ignore_case=*/false, keep, from);
      auto entry = std::make_unique<KeptMarkers>();
      entry->at = kept;
      memo->memo.Keep(key, std::move(entry));
    }
    // What begins in the head's last bytes and runs on into the rest, and what the rest holds.
    rest_from = std::max(
        from, memo->head_size - std::min<std::uint64_t>(memo->head_size, needle.size() - 1));
  }
  file_ends::ForEachOccurrence(data, needle, /*ignore_case=*/false, keep, rest_from);
  return kept;
}

// The end that the end markers give: after the last marker that holds. Each later marker must hold
// for another PDF file whose header comes after that end; `holds` is false where one does not.
struct MarkersEnd {
  bool holds = true;
  std::optional<std::uint64_t> end;
};
MarkersEnd LastMarkerThatHolds(const ReaderInput& input, const std::deque<std::uint64_t>& markers,
                               const std::optional<std::uint64_t>& declared) {
  const ByteSource& data = input.data;
  // Other PDF files' headers after this one's, looked for only when a marker does not hold: the
  // data is read once more then.
  std::optional<std::deque<std::uint64_t>> headers;
  MarkersEnd found;
  std::uint64_t first_foreign_header = UINT64_MAX;
  int lookups = kMostLookups;
  for (auto marker = markers.rbegin(); marker != markers.rend() && !found.end; ++marker) {
    if (EndMarkerHolds(data, 0, *marker, lookups)) {
      found.end = EndAfterMarker(data, *marker);
      continue;
    }
    if (declared && *marker < *declared) continue;
    if (!headers) headers = LastOccurrences(input, "%PDF-", 1);
    const auto owner = std::find_if(headers->begin(), headers->end(), [&](std::uint64_t other) {
      return other < *marker && EndMarkerHolds(data, other, *marker, lookups);
    });
    if (owner == headers->end()) return {false, std::nullopt};
    first_foreign_header = std::min(first_foreign_header, *owner);
  }
  if (found.end && first_foreign_header < *found.end) return {false, std::nullopt};
  return found;
}

// The answer for a file that ends at `end` (nothing where no marker holds).
FileEnd AnswerAt(const ByteSource& data, const std::deque<std::uint64_t>& markers,
                 const std::optional<std::uint64_t>& end) {
  if (!end) {
    // No marker at all: the data is the start of a file that goes on.
    return markers.empty() ? FileEnd::GoesOn(0, EndEvidence::kStructure, 0) : FileEnd::Unknown();
  }
  if (UpdateFollows(data, *end)) {
    // More objects after the end: an update that the data cuts, unless a marker comes later.
    return markers.back() < *end ? FileEnd::GoesOn(0, EndEvidence::kStructure, *end)
                                 : FileEnd::Unknown();
  }
  return FileEnd::Complete(*end, EndEvidence::kStructure, *end);
}

}  // namespace

FileEnd FindPdfEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  const std::optional<std::string> header = file_ends::BytesAt(data, 0, 5);
  if (!header || *header != "%PDF-") return FileEnd::Unknown();
  const std::deque<std::uint64_t> markers = LastOccurrences(input, kEndMarker, 0);
  // A linearized file is at least as long as it declares: updates are only appended. The marker
  // of its first-page trailer, inside that length, need not point at a table.
  const std::optional<std::uint64_t> declared = LinearizedLength(data);
  const MarkersEnd found = LastMarkerThatHolds(input, markers, declared);
  if (!found.holds) return FileEnd::Unknown();
  std::optional<std::uint64_t> end = found.end;
  if (declared && (!end || *declared > *end)) {
    if (*declared > data.size()) return FileEnd::GoesOn(*declared, EndEvidence::kDeclared, 0);
    if (!end || std::none_of(markers.begin(), markers.end(), [&](std::uint64_t marker) {
          return EndAfterMarker(data, marker) == *declared;
        })) {
      return FileEnd::Unknown();
    }
    end = declared;
  }
  return AnswerAt(data, markers, end);
}

}  // namespace tumbo
