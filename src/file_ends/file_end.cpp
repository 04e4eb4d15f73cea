/*
 * Maps a file type name, letter case ignored, to its format's reader through one fixed table.
 * FindFileEnd runs the first matching reader and holds its answer to the in-data contract.
 * ReaderOf names a reader by the earliest table entry that uses it.
 */
#include "file_ends/file_end.h"

#include <string>

#include "common/paths.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

using Reader = FileEnd (*)(const ReaderInput&);

struct TypeReader {
  const char* file_type;
  Reader reader;
};

constexpr TypeReader kReaders[] = {
    {"JPG", FindJpegEnd},     {"GIF", FindGifEnd},      {"ZIP", FindZipEnd},
    {"CAB", FindCabinetEnd},  {"EXE", FindPeEnd},       {"DLL", FindPeEnd},
    {"OCX", FindPeEnd},       {"WRI", FindWriteEnd},    {"BMP", FindBmpEnd},
    {"DOC", FindCompoundEnd}, {"PPT", FindCompoundEnd}, {"XLS", FindCompoundEnd},
    {"PDF", FindPdfEnd},      {"HTML", FindHtmlEnd},    {"HTM", FindHtmlEnd},
    {"WAV", FindRiffEnd},     {"MID", FindRiffEnd},     {"AVI", FindRiffEnd},
    {"RAR", FindRarEnd},      {"TIF", FindTiffEnd},     {"MP3", FindMp3End},
};

}  // namespace

std::string_view ReaderOf(std::string_view file_type) {
  for (const TypeReader& entry : kReaders) {
    if (!EqualsIgnoringAsciiCase(file_type, entry.file_type)) continue;
    for (const TypeReader& first : kReaders) {
      // The earliest entry with the same function names the reader: "dll" matches DLL, whose
      // FindPeEnd is first met at "EXE", so the answer is "EXE".
      if (first.reader == entry.reader) return first.file_type;
    }
  }
  return {};
}

FileEnd FindFileEnd(std::string_view file_type, const ReaderInput& input) {
  for (const TypeReader& entry : kReaders) {
    if (EqualsIgnoringAsciiCase(file_type, entry.file_type)) {
      const FileEnd end = entry.reader(input);
      // The contract, kept here once more for every reader: an end inside the data, never past.
      if (end.kind == FileEnd::Kind::kComplete &&
          (end.length == 0 || end.length > input.data.size())) {
        // A complete length of 0, or one past data.size(), becomes Unknown so the caller keeps
        // every byte; the reader's content type is kept.
        return FileEnd::Unknown().As(end.content_type);
      }
      return end;
    }
  }
  return FileEnd::Unknown();
}

}  // namespace tumbo
