// The readers of the single formats, each in a file of its own (jpeg_end.cpp ...). Each takes the
// input from the file's first byte on and keeps FindFileEnd's contract (file_end.h).
//
// A reader has one shape:
//   1. Read the header into a struct: `std::optional<XHeader> ReadXHeader(const ByteSource&)`
//      reads the fixed fields and checks them against each other; nothing where they fail the
//      format's own checks, which the reader answers with FileEnd::NotThisFormat() (or Unknown
//      where the bytes could still be a damaged file of the format).
//   2. Walk the structure from the header with a file_ends::WalkCursor (byte_reader.h), in named
//      steps (a record, a block, a table); each step that finds content sound moves the cursor's
//      checked_to on, and the answer comes from the cursor (cursor.Complete, cursor.GoesOn), so
//      that how far the content was checked travels with the walk, not through out-parameters.
// A declared size or count is a claim to check against the data, never a loop bound on its own.
// The reader reads only through input.data; where the data is a head joined with a rest, the
// input says where the seam is, and MemoOf(input) gives the memo of the checks on the head.
#pragma once

#include "file_ends/file_end.h"

namespace tumbo {

FileEnd FindJpegEnd(const ReaderInput& input);      // JPG
FileEnd FindGifEnd(const ReaderInput& input);       // GIF
FileEnd FindBmpEnd(const ReaderInput& input);       // BMP
FileEnd FindWriteEnd(const ReaderInput& input);     // WRI
FileEnd FindRiffEnd(const ReaderInput& input);      // WAV, AVI, MID
FileEnd FindMp3End(const ReaderInput& input);       // MP3
FileEnd FindHtmlEnd(const ReaderInput& input);      // HTML, HTM
FileEnd FindPdfEnd(const ReaderInput& input);       // PDF
FileEnd FindZipEnd(const ReaderInput& input);       // ZIP
FileEnd FindCabinetEnd(const ReaderInput& input);   // CAB
FileEnd FindPeEnd(const ReaderInput& input);        // EXE, DLL, OCX
FileEnd FindCompoundEnd(const ReaderInput& input);  // DOC, PPT, XLS
FileEnd FindRarEnd(const ReaderInput& input);       // RAR
FileEnd FindTiffEnd(const ReaderInput& input);      // TIF

}  // namespace tumbo
