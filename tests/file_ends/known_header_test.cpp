// The recogniser of file headers: the starts of the formats that the readers read and of other
// common formats, and the lookalikes that begin with the same letters but are no header.
#include "file_ends/known_header.h"

#include <gtest/gtest.h>

#include <optional>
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

// The format each header begins, and the signature that finds it: the shortest one that every
// file of the format (or of that kind of header) shares, with no zero byte in it.
TEST(KnownHeaderTest, NamesTheFormatAndTheSignatureThatFindsIt) {
  const struct {
    const char* what;
    std::string bytes;
    const char* format;  // nullptr: no header
    std::string signature;
  } cases[] = {
      {"JFIF", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "a JPEG picture", "\xFF\xD8\xFF"},
      {"EXIF",
       "\xFF\xD8\xFF\xE1\x1C\x45"
       "Exif\0\0"s,
       "a JPEG picture", "\xFF\xD8\xFF"},
      {"Adobe JPEG", "\xFF\xD8\xFF\xEE\x00\x0E"s, "a JPEG picture", "\xFF\xD8\xFF"},
      {"PNG", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "a PNG picture", "\x89PNG\r\n\x1A\n"},
      {"WAV", "RIFF\x24\0\0\0WAVEfmt "s, "a WAV sound", "RIFF"},
      {"AVI", "RIFF\x24\0\0\0AVI LIST"s, "an AVI video", "RIFF"},
      {"RIFF MIDI", "RIFF\x24\0\0\0RMIDdata"s, "a RIFF MIDI tune", "RIFF"},
      {"another RIFF form", "RIFF\x24\0\0\0ACONanih"s, "a RIFF file", "RIFF"},
      {"little-endian TIFF: the zero byte is left out", "II*\0\x08\0\0\0"s,
       "a little-endian TIFF picture", "II*"},
      {"xz: the zero byte is left out", "\xFD\x37\x7A\x58\x5A\0\0\x04"s, "an xz file",
       "\xFD\x37\x7A\x58\x5A"},
      {"7z", "7z\xBC\xAF\x27\x1C\0\x04"s, "a 7z archive", "7z\xBC\xAF\x27\x1C"},
      {"Ogg", "OggS\0\x02"s, "an Ogg file", "OggS"},
      {"FLAC", "fLaC\0\0\0\x22"s, "a FLAC sound", "fLaC"},
      {"a DOS header", Sample("pe_console.exe").substr(0, 128), "a program (EXE or DLL)", "MZ"},
      // A page is found by its own first bytes, as signatures match byte for byte.
      {"HTML, lower case", "<html><head>", "an HTML page", "<html"},
      {"HTML, upper case", "<HTML><HEAD>", "an HTML page", "<HTML"},
      {"a document type in lower case", "<!doctype html>\n<html>", "an HTML page", "<!doctype"},
      {"HTML after a byte order mark and a line end", "\xEF\xBB\xBF\r\n<html>", "an HTML page",
       "\xEF\xBB\xBF\r\n<html"},
      {"XHTML", "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">",
       "an XHTML page", "<?xml"},
      // No signature can find these.
      {"MP4",
       "\0\0\0\x20"
       "ftypisom\0\0\x02\0"s,
       "an MP4 video", ""},
      {"QuickTime",
       "\0\0\0\x14"
       "ftypqt  \0\0\0\0"s,
       "a QuickTime video", ""},
      {"PDF after other bytes", "\r\n\r\n%PDF-1.4\n%\xE2\xE3"s, "a PDF document after other bytes",
       ""},
      // Lookalikes of the recognisers that look past the first bytes.
      {"XML that is no page", "<?xml version=\"1.0\"?>\n<svg>", nullptr, ""},
      {"ftyp after a size no box has",
       "\x7F\0\0\x20"
       "ftypisom\0\0\x02\0"s,
       nullptr, ""},
      {"ftyp after a box too small", "\0\0\0\x04ftypisom\0\0\x02\0"s, nullptr, ""},
      {"a word about PDF in text", "The file type %PDF-x is not what", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<KnownHeader> header = KnownHeaderOf(c.bytes);
    ASSERT_EQ(header.has_value(), c.format != nullptr);
    if (!header) continue;
    EXPECT_EQ(header->format, c.format);
    EXPECT_EQ(header->signature, c.signature);
    // A file that begins so begins with the signature itself, unless none can find it.
    if (!c.signature.empty()) {
      EXPECT_EQ(c.bytes.substr(0, c.signature.size()), c.signature);
    } else {
      EXPECT_FALSE(header->finds.empty());
    }
    EXPECT_EQ(c.signature.find('\0'), std::string::npos);
  }
}

}  // namespace
}  // namespace tumbo
