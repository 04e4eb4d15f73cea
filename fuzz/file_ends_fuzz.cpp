// Fuzzes every format reader on arbitrary bytes, read as one piece and as two pieces joined at a
// seam (as the joining step offers them):
//  - a reader reads only inside the data: a read that starts at or past its end aborts;
//  - a complete file ends inside the data and is not empty;
//  - a file that goes on declares no length, or one past the data;
//  - checked_to never passes the data;
//  - the dispatcher gives each built-in type its reader's answer;
//  - a head read alone as a remembered head and then joined with its rest gives the answer that
//    the head without a memo gives.
// The first two bytes of the input place the seam; the rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "file_ends/byte_reader.h"
#include "file_ends/file_end.h"
#include "file_ends/format_readers.h"

namespace {

using tumbo::ByteSource;
using tumbo::FileEnd;

// Bytes in memory that abort on a read outside them.
class CheckedByteSource final : public ByteSource {
 public:
  explicit CheckedByteSource(std::string_view bytes) : bytes_(bytes) {}

  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) const override {
    if (count > 0 && offset >= bytes_.size()) {
      std::fprintf(stderr, "file_ends: read of %zu bytes at %llu, past the data's %zu\n", count,
                   static_cast<unsigned long long>(offset), bytes_.size());
      std::abort();
    }
    return bytes_.ReadAt(offset, buffer, count);
  }

 private:
  tumbo::MemoryByteSource bytes_;
};

struct TypeReader {
  const char* file_type;
  FileEnd (*reader)(const tumbo::ReaderInput&);
};

constexpr TypeReader kReaders[] = {
    {"JPG", tumbo::FindJpegEnd},    {"GIF", tumbo::FindGifEnd},      {"ZIP", tumbo::FindZipEnd},
    {"CAB", tumbo::FindCabinetEnd}, {"EXE", tumbo::FindPeEnd},       {"WRI", tumbo::FindWriteEnd},
    {"BMP", tumbo::FindBmpEnd},     {"DOC", tumbo::FindCompoundEnd}, {"PDF", tumbo::FindPdfEnd},
    {"HTML", tumbo::FindHtmlEnd},   {"WAV", tumbo::FindRiffEnd},     {"RAR", tumbo::FindRarEnd},
    {"TIF", tumbo::FindTiffEnd},    {"MP3", tumbo::FindMp3End},
};

void Check(bool ok, const char* what, const char* file_type, const FileEnd& end,
           std::uint64_t size) {
  if (ok) return;
  std::fprintf(
      stderr, "file_ends: %s: %s (kind %d, length %llu, checked to %llu, data %llu)\n", file_type,
      what, static_cast<int>(end.kind), static_cast<unsigned long long>(end.length),
      static_cast<unsigned long long>(end.checked_to), static_cast<unsigned long long>(size));
  std::abort();
}

void CheckReaders(const tumbo::ReaderInput& input) {
  const std::uint64_t size = input.data.size();
  for (const TypeReader& entry : kReaders) {
    const FileEnd end = entry.reader(input);
    if (end.kind == FileEnd::Kind::kComplete) {
      Check(end.length >= 1 && end.length <= size, "an end outside the data", entry.file_type, end,
            size);
    }
    if (end.kind == FileEnd::Kind::kGoesOn) {
      Check(end.length == 0 || end.length > size, "a declared length inside the data",
            entry.file_type, end, size);
    }
    Check(end.checked_to <= size, "checked past the data", entry.file_type, end, size);
    const FileEnd dispatched = tumbo::FindFileEnd(entry.file_type, input);
    Check(dispatched.kind == end.kind && dispatched.length == end.length,
          "the dispatcher's answer differs", entry.file_type, dispatched, size);
  }
}

}  // namespace

// Each reader on the head alone, remembered, then on the head joined with the tail: the same
// answer as on `joined`, the head without a memo.
void CheckRemembered(const ByteSource& head, const ByteSource& tail,
                     const tumbo::file_ends::JoinedByteSource& joined) {
  for (const TypeReader& entry : kReaders) {
    const tumbo::file_ends::RememberedHead remembered(head);
    entry.reader(tumbo::ReaderInput::HeadAlone(remembered));
    const FileEnd end = entry.reader(
        tumbo::ReaderInput::HeadWithRest(tumbo::file_ends::JoinedByteSource(remembered, tail)));
    const FileEnd plain = entry.reader(tumbo::ReaderInput::HeadWithRest(joined));
    Check(end.kind == plain.kind && end.length == plain.length &&
              end.checked_to == plain.checked_to && end.evidence == plain.evidence,
          "the remembered head's answer differs", entry.file_type, end, joined.size());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const CheckedByteSource whole(bytes);
  CheckReaders(tumbo::ReaderInput::OnePiece(whole));

  const std::size_t seam = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % (bytes.size() + 1);
  const CheckedByteSource head(bytes.substr(0, seam));
  const CheckedByteSource tail(bytes.substr(seam));
  const tumbo::file_ends::JoinedByteSource joined(head, tail);
  CheckReaders(tumbo::ReaderInput::HeadWithRest(joined));
  CheckRemembered(head, tail, joined);
  return 0;
}
