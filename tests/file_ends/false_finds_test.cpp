// Bytes that begin with a signature inside other data: where the header around the signature
// fails its format's own checks, the reader says the bytes are no file of the format at all,
// which a damaged or cut file of the format never is.
#include <gtest/gtest.h>

#include <string>

#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::EndOf;
using file_end_testing::Junk;
using file_end_testing::Sample;
using Kind = FileEnd::Kind;

struct FindCase {
  const char* what;
  const char* type;
  std::string bytes;
  bool not_this_format;
};

// Takes the string by value, so the sample passed in stays whole. The caller must keep `at` below
// the size, since operator[] does no bounds check. For example, WithByte(zip, 200, '\x55') damages
// byte 200 of a copy of the ZIP sample.
std::string WithByte(std::string bytes, std::size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

TEST(FalseFindTest, HeaderThatFailsItsOwnChecksIsNoFileOfTheFormat) {
  const std::string zip = Sample("zip_mixed.zip");
  const std::string exe = Sample("pe_console.exe");
  const std::string bmp = Sample("bmp_rgb24.bmp");
  const std::string mp3 = Sample("mp3_tagged.mp3");
  const std::string wri = Sample("wri_letter.wri");
  const std::string wav = Sample("wav_tone.wav");
  const std::string xls = Sample("compound_workbook.xls");
  // Shared filler after each lookalike signature, so the reader always has plenty of bytes past
  // the fake header to look at.
  const std::string data = Junk(4000, 9);
  const FindCase kCases[] = {
      {"PK inside text", "ZIP", "PK, the letters" + data, true},
      {"PK and a mark of no ZIP record", "ZIP", std::string("PK\x03\x05", 4) + data, true},
      {"a ZIP archive", "ZIP", zip, false},
      {"a ZIP archive cut after its first record's mark", "ZIP", zip.substr(0, 40), false},
      {"a ZIP archive with its first entry's data damaged", "ZIP", WithByte(zip, 200, '\x55'),
       false},
      {"MZ with no pages", "EXE", std::string("MZ\x10\0\0\0", 6) + data, true},
      {"MZ with a last page over 512 bytes", "EXE", std::string("MZ\xFF\x7F\x02\0", 6) + data,
       true},
      {"a program whose PE header is damaged", "EXE", WithByte(exe, 0x80, 'X'), false},
      {"a PE image whose MS-DOS counts are zero", "EXE",
       exe.substr(0, 2) + std::string(6, '\0') + exe.substr(8), false},
      {"BM with no bitmap's header size", "BMP", "BM" + data, true},
      {"a bitmap", "BMP", bmp, false},
      {"ID3 of no tag version", "MP3", "ID3\x09" + data, true},
      {"ID3 of revision 0xFF", "MP3", std::string("ID3\x03\xFF", 5) + data, true},
      {"an ID3 tag whose size is damaged", "MP3",
       std::string("ID3\x03\0\0\x80\x80\x80\x80", 10) + data, false},
      {"an MP3 file", "MP3", mp3, false},
      {"1 BE without the rest of the mark", "WRI", "1\xBE" + data, true},
      {"a Write document", "WRI", wri, false},
      {"RIFF with no form", "WAV", "RIFF" + std::string("\x10\0\0\0\x01\x02\x03\x04", 8) + data,
       true},
      {"RIFF too short for its form", "WAV", std::string("RIFF\x02\0\0\0WAVE", 12) + data, true},
      {"a WAV file", "WAV", wav, false},
      {"a WAV file with a damaged chunk size", "WAV", WithByte(wav, 16, '\x7F'), false},
      {"D0 CF and no compound file's mark", "DOC", "\xD0\xCF" + data, true},
      {"a compound file's mark with another byte order", "XLS", WithByte(xls, 0x1C, '\xFF'), true},
      {"a compound file", "XLS", xls, false},
      {"a compound file with its FAT damaged", "XLS", WithByte(xls, 0x200, '\x7F'), false},
  };
  // Only the kNotThisFormat kind is compared. kUnknown, kGoesOn and kComplete all count as "of the
  // format", so the test does not fix what a damaged real file yields. The message prints the
  // row's label and the whole FileEnd.
  for (const FindCase& c : kCases) {
    const FileEnd end = EndOf(c.type, c.bytes);
    EXPECT_EQ(end.kind == Kind::kNotThisFormat, c.not_this_format) << c.what << ": " << end;
  }
}

}  // namespace
}  // namespace tumbo
