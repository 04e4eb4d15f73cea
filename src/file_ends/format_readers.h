// The readers of the single formats, each in a file of its own (jpeg_end.cpp ...). Each takes the
// data from the file's first byte on and keeps FindFileEnd's contract (file_end.h).
#pragma once

#include "file_ends/file_end.h"

namespace tumbo {

FileEnd FindJpegEnd(const ByteSource& data);      // JPG
FileEnd FindGifEnd(const ByteSource& data);       // GIF
FileEnd FindBmpEnd(const ByteSource& data);       // BMP
FileEnd FindWriteEnd(const ByteSource& data);     // WRI
FileEnd FindRiffEnd(const ByteSource& data);      // WAV, AVI, MID
FileEnd FindMp3End(const ByteSource& data);       // MP3
FileEnd FindHtmlEnd(const ByteSource& data);      // HTML, HTM
FileEnd FindPdfEnd(const ByteSource& data);       // PDF
FileEnd FindZipEnd(const ByteSource& data);       // ZIP
FileEnd FindCabinetEnd(const ByteSource& data);   // CAB
FileEnd FindPeEnd(const ByteSource& data);        // EXE, DLL, OCX
FileEnd FindCompoundEnd(const ByteSource& data);  // DOC, PPT, XLS
FileEnd FindRarEnd(const ByteSource& data);       // RAR
FileEnd FindTiffEnd(const ByteSource& data);      // TIF

}  // namespace tumbo
