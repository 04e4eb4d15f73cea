// Where a recovered file really ends, told by the structure of its format. One small reader per
// format (jpeg_end.cpp, zip_end.cpp ...) reads the data from the file's first byte on through a
// ByteSource, given with what the caller knows of it (reader_input.h: one piece, a head alone, a
// head joined with a rest); FindFileEnd picks the reader by file type.
//
// The rule that every reader keeps: never cut a file shorter than its real end. Where the
// structure does not settle the end with confidence (damaged, unusual, or a format without a
// reader), the answer is kUnknown and the caller keeps every byte.
#pragma once

#include <cstdint>
#include <string_view>

#include "file_ends/reader_input.h"

namespace tumbo {

// How sure a reader is of an end.
enum class EndEvidence {
  kDeclared,   // a size field of the header says so, and the header's own checks hold
  kStructure,  // a chain of records, blocks, markers or frames was followed to a closing one
  kChecksum,   // as kStructure, and the checksums of the content hold as well
};

struct FileEnd {
  enum class Kind {
    kUnknown,   // the end cannot be told with confidence: keep every byte
    kComplete,  // the file ends at `length` (1 <= length <= data.size())
    kGoesOn,    // the structure is sound up to the end of the data but the file is not finished
    // The format's magic is there, but the header around it fails the format's own checks
    // (impossible fields, a wrong mark beyond the magic): the bytes are no file of this format,
    // just data that happens to begin so. Never for a plausible header whose file is damaged.
    kNotThisFormat,
  };
  Kind kind = Kind::kUnknown;
  // kComplete: the file's length. kGoesOn: the whole length the file declares, when its header
  // declares one, or the length it needs at least, where a part that would tell the whole lies
  // past the data (either larger than data.size()); 0 when it tells neither.
  std::uint64_t length = 0;
  // kComplete and kGoesOn: what the answer rests on.
  EndEvidence evidence = EndEvidence::kDeclared;
  // kComplete and kGoesOn: how far from the first byte the content itself was checked (records,
  // markers, checksums), beyond a declared size; a join across a seam at offset S is confirmed
  // by content only when checked_to > S.
  std::uint64_t checked_to = 0;
  // Where types share a signature, the one the content shows (a built-in type's name: "WAV",
  // "DOC", "DLL" ...); empty where the reader does not tell. Set whatever the kind, but for
  // kNotThisFormat.
  std::string_view content_type;

  static FileEnd Unknown() { return {}; }
  static FileEnd NotThisFormat() {
    return {Kind::kNotThisFormat, 0, EndEvidence::kDeclared, 0, {}};
  }
  static FileEnd Complete(std::uint64_t length, EndEvidence evidence, std::uint64_t checked_to) {
    return {Kind::kComplete, length, evidence, checked_to, {}};
  }
  static FileEnd GoesOn(std::uint64_t declared_length, EndEvidence evidence,
                        std::uint64_t checked_to) {
    return {Kind::kGoesOn, declared_length, evidence, checked_to, {}};
  }
  FileEnd As(std::string_view type) const {
    FileEnd told = *this;
    told.content_type = type;
    return told;
  }
};

// Where the file of the given type (a built-in type's name, letter case not counting: "JPG",
// "zip" ...) that begins at the input data's first byte ends. kUnknown for a type without a
// reader. Reads only inside the data; never answers a length past its size().
FileEnd FindFileEnd(std::string_view file_type, const ReaderInput& input);

// The reader FindFileEnd takes for file_type, named by the first type it reads ("EXE" for EXE,
// DLL and OCX; "DOC" for DOC, PPT and XLS ...); empty for a type without a reader. Types with the
// same reader get the same answer for the same data.
std::string_view ReaderOf(std::string_view file_type);

}  // namespace tumbo
