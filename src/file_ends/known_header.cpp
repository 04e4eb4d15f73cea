#include "file_ends/known_header.h"

#include <algorithm>
#include <cstddef>

#include "common/paths.h"

namespace tumbo {

namespace {

using namespace std::string_view_literals;

// Magic numbers that text and the middle of other data hardly ever begin with. Two-letter ones
// ("MZ", "BM") have checks of their own below.
constexpr std::string_view kHeaders[] = {
    "\xFF\xD8\xFF"sv,                      // JPEG
    "\x89PNG\r\n\x1A\n"sv,                 // PNG
    "%PDF-"sv,                             // PDF
    "PK\x03\x04"sv,                        // ZIP: a local record
    "PK\x05\x06"sv,                        // ZIP: an empty archive's end record
    "GIF87a"sv,                            // GIF
    "GIF89a"sv,                            //
    "RIFF"sv,                              // WAV, AVI, RIFF MIDI
    "MThd"sv,                              // standard MIDI
    "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv,  // compound file (DOC, XLS, PPT)
    "Rar!\x1A\x07"sv,                      // RAR
    "7z\xBC\xAF\x27\x1C"sv,                // 7z
    "MSCF\0\0\0\0"sv,                      // cabinet
    "II*\0"sv,                             // TIFF, little-endian
    "MM\0*"sv,                             // TIFF, big-endian
    "\x31\xBE\0\0\0\xAB"sv,                // Write
    "\x32\xBE\0\0\0\xAB"sv,                //
    "OggS"sv,                              // Ogg
    "fLaC"sv,                              // FLAC
    "ID3"sv,                               // MP3 with an ID3v2 tag
    "\x1F\x8B\x08"sv,                      // gzip
    "\xFD\x37\x7A\x58\x5A\0"sv,            // xz
    "\x7F\x45\x4C\x46"sv,                  // ELF program
};

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

// "MZ" alone is two letters that text may begin with; a DOS header's counts make it sure: the
// bytes in the last page (0 to 511), a page count, and a header size in paragraphs.
bool BeginsWithDosHeader(std::string_view bytes) {
  if (!StartsWith(bytes, "MZ") || bytes.size() < 28) return StartsWith(bytes, "MZ\x90\0");
  const auto word = [&](std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
  };
  return word(2) < 512 && word(4) > 0 && word(8) > 0;
}

// "BM" alone is two letters as well; a bitmap's file header has reserved words of zero and an
// info header of a known size.
bool BeginsWithBitmapHeader(std::string_view bytes) {
  if (!StartsWith(bytes, "BM") || bytes.size() < 18) return false;
  if (bytes.substr(6, 4) != "\0\0\0\0"sv) return false;
  const unsigned info =
      static_cast<unsigned char>(bytes[14]) | static_cast<unsigned char>(bytes[15]) << 8;
  return bytes.substr(16, 2) == "\0\0"sv &&
         (info == 12 || info == 16 || info == 40 || info == 52 || info == 56 || info == 64 ||
          info == 108 || info == 124);
}

bool BeginsWithHtml(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::size_t text = bytes.find_first_not_of(" \t\r\n\f");
  if (text == std::string_view::npos) return false;
  const std::string lower = AsciiLower(std::string(bytes.substr(text, 9)));
  return StartsWith(lower, "<html") || StartsWith(lower, "<!doctype");
}

}  // namespace

bool BeginsWithKnownHeader(std::string_view first_bytes) {
  return std::any_of(std::begin(kHeaders), std::end(kHeaders),
                     [&](std::string_view h) { return StartsWith(first_bytes, h); }) ||
         BeginsWithDosHeader(first_bytes) || BeginsWithBitmapHeader(first_bytes) ||
         BeginsWithHtml(first_bytes);
}

}  // namespace tumbo
