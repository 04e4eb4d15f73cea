// The recogniser of file headers: the starts of the formats that the readers read and of other
// common formats, and the lookalikes that begin with the same letters but are no header.
#include "file_ends/known_header.h"

#include <gtest/gtest.h>

#include <string>

#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::Sample;
using namespace std::string_literals;

TEST(KnownHeaderTest, TellsTheStartOfAFileFromOtherBytes) {
  const struct {
    const char* what;
    std::string bytes;
    bool header;
  } cases[] = {
      // The sample files of the readers, each from its first byte.
      {"JPEG", Sample("jpeg_baseline.jpg").substr(0, 128), true},
      {"GIF", Sample("gif_still.gif").substr(0, 128), true},
      {"ZIP", Sample("zip_mixed.zip").substr(0, 128), true},
      {"PE program", Sample("pe_console.exe").substr(0, 128), true},
      {"BMP", Sample("bmp_rgb24.bmp").substr(0, 128), true},
      {"BMP, core header", Sample("bmp_core.bmp").substr(0, 128), true},
      {"compound file", Sample("compound_gsf.doc").substr(0, 128), true},
      {"PDF", Sample("pdf_plain.pdf").substr(0, 128), true},
      {"WAV", Sample("wav_tone.wav").substr(0, 128), true},
      {"TIFF", Sample("tiff_strips.tif").substr(0, 128), true},
      {"cabinet", Sample("cabinet_stored.cab").substr(0, 128), true},
      {"MP3 with ID3", Sample("mp3_tagged.mp3").substr(0, 128), true},
      {"Write", Sample("wri_letter.wri").substr(0, 128), true},
      {"MIDI", Sample("mid_tune.mid").substr(0, 128), true},
      // Formats no reader reads, and a JPEG start that no table entry holds.
      {"JPEG with a quantization table first", "\xFF\xD8\xFF\xDB\x00\x43"s, true},
      {"PNG", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, true},
      {"RAR", "Rar!\x1A\x07\x00"s, true},
      {"7z", "7z\xBC\xAF\x27\x1C\0\x04"s, true},
      {"Ogg", "OggS\0\x02"s, true},
      {"FLAC", "fLaC\0\0\0\x22"s, true},
      {"HTML, upper case", "<HTML><HEAD>", true},
      {"HTML after a byte order mark and white space", "\xEF\xBB\xBF\r\n  <html lang=en>", true},
      {"a document type in mixed case", "<!DocType html>\n<html>", true},
      // Lookalikes.
      {"the rest of a page", "<p>more text</p></body></html>\n", false},
      {"text beginning with MZ", "MZ is a short name for a town\r\n", false},
      {"text beginning with BM", "BMX racing, chapter two: the first ride", false},
      {"a JPEG's entropy data", "\xFF\x00\xD8\x12\x34\xFF\xD9"s, false},
      {"zeros", std::string(128, '\0'), false},
      {"nothing", "", false},
      {"a cut header", "GIF8", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BeginsWithKnownHeader(c.bytes), c.header) << c.what;
  }
}

}  // namespace
}  // namespace tumbo
