#include "file_ends/known_header.h"

#include <cstddef>

#include "common/paths.h"

namespace tumbo {

namespace {

using namespace std::string_view_literals;

// A magic number that text and the middle of other data hardly ever begin with, the format it
// begins, and the signature that finds files beginning so. Two-letter ones ("MZ", "BM") have
// checks of their own below.
struct Magic {
  std::string_view header;
  std::string_view format;
  std::string_view file_types;
  std::string_view signature;
  std::string_view finds;
};

constexpr Magic kMagics[] = {
    {"\xFF\xD8\xFF"sv, "a JPEG picture", "JPG JPEG", "\xFF\xD8\xFF"sv, "every JPEG picture"},
    {"\x89PNG\r\n\x1A\n"sv, "a PNG picture", "PNG", "\x89PNG\r\n\x1A\n"sv, "every PNG picture"},
    {"%PDF-"sv, "a PDF document", "PDF", "%PDF"sv, "every PDF document"},
    {"PK\x03\x04"sv, "a ZIP archive", "ZIP", "PK"sv, "every ZIP archive"},
    {"PK\x05\x06"sv, "an empty ZIP archive", "ZIP", "PK"sv, "every ZIP archive"},
    {"GIF87a"sv, "a GIF picture", "GIF", "GIF8"sv, "every GIF picture"},
    {"GIF89a"sv, "a GIF picture", "GIF", "GIF8"sv, "every GIF picture"},
    // RIFF: the form type at byte 8 tells which.
    {"RIFF"sv, "a RIFF file", "RIFF", "RIFF"sv, "every RIFF file"},
    {"MThd"sv, "a MIDI tune", "MID MIDI", "MThd"sv, "every standard MIDI tune"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "a compound document (DOC, XLS or PPT)", "DOC",
     "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "every compound document"},
    {"Rar!\x1A\x07"sv, "a RAR archive", "RAR", "Rar!\x1A\x07"sv, "every RAR archive"},
    {"7z\xBC\xAF\x27\x1C"sv, "a 7z archive", "7Z", "7z\xBC\xAF\x27\x1C"sv, "every 7z archive"},
    {"MSCF\0\0\0\0"sv, "a cabinet", "CAB", "MSCF"sv, "every cabinet"},
    {"II*\0"sv, "a little-endian TIFF picture", "TIF TIFF", "II*"sv,
     "every little-endian TIFF picture"},
    {"MM\0*"sv, "a big-endian TIFF picture", "TIF TIFF", "MM"sv, "every big-endian TIFF picture"},
    {"\x31\xBE\0\0\0\xAB"sv, "a Write document", "WRI", "\x31\xBE"sv, ""},
    {"\x32\xBE\0\0\0\xAB"sv, "a Write document with pictures", "WRI", "\x32\xBE"sv, ""},
    {"OggS"sv, "an Ogg file", "OGG", "OggS"sv, "every Ogg file"},
    {"fLaC"sv, "a FLAC sound", "FLAC", "fLaC"sv, "every FLAC sound"},
    {"ID3"sv, "an MP3 sound with an ID3 tag", "MP3", "ID3"sv, "every MP3 sound with an ID3 tag"},
    {"\x1F\x8B\x08"sv, "a gzip file", "GZ", "\x1F\x8B\x08"sv, "every gzip file"},
    {"\xFD\x37\x7A\x58\x5A\0"sv, "an xz file", "XZ", "\xFD\x37\x7A\x58\x5A"sv, "every xz file"},
    {"\x7F\x45\x4C\x46"sv, "an ELF program", "ELF", "\x7F\x45\x4C\x46"sv, "every ELF program"},
};

// The forms of RIFF files, by the form type at byte 8.
constexpr Magic kRiffForms[] = {
    {"WAVE"sv, "a WAV sound", "WAV", "RIFF"sv, "every WAV sound (and other RIFF files)"},
    {"AVI "sv, "an AVI video", "AVI", "RIFF"sv, "every AVI video (and other RIFF files)"},
    {"RMID"sv, "a RIFF MIDI tune", "MID RMI", "RIFF"sv,
     "every RIFF MIDI tune (and other RIFF files)"},
    {"WEBP"sv, "a WebP picture", "WEBP", "RIFF"sv, "every WebP picture (and other RIFF files)"},
};

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

KnownHeader HeaderOf(const Magic& magic) {
  return {magic.format, magic.file_types, std::string(magic.signature), magic.finds};
}

std::optional<KnownHeader> MagicHeader(std::string_view bytes) {
  for (const Magic& magic : kMagics) {
    if (!StartsWith(bytes, magic.header)) continue;
    if (magic.header == "RIFF"sv && bytes.size() >= 12) {
      for (const Magic& form : kRiffForms) {
        if (bytes.substr(8, 4) == form.header) return HeaderOf(form);
      }
    }
    return HeaderOf(magic);
  }
  return std::nullopt;
}

unsigned Word(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// "MZ" alone is two letters that text may begin with; a DOS header's counts make it sure: the
// bytes in the last page (0 to 511), a page count, and a header size in paragraphs.
bool BeginsWithDosHeader(std::string_view bytes) {
  if (!StartsWith(bytes, "MZ") || bytes.size() < 28) return StartsWith(bytes, "MZ\x90\0");
  return Word(bytes, 2) < 512 && Word(bytes, 4) > 0 && Word(bytes, 8) > 0;
}

// "BM" alone is two letters as well; a bitmap's file header has reserved words of zero and an
// info header of a known size.
bool BeginsWithBitmapHeader(std::string_view bytes) {
  if (!StartsWith(bytes, "BM") || bytes.size() < 18) return false;
  if (bytes.substr(6, 4) != "\0\0\0\0"sv) return false;
  const unsigned info = Word(bytes, 14);
  return bytes.substr(16, 2) == "\0\0"sv &&
         (info == 12 || info == 16 || info == 40 || info == 52 || info == 56 || info == 64 ||
          info == 108 || info == 124);
}

// A page that begins with "<html" or "<!doctype", in any letter case, after white space and a
// byte order mark. Signatures match byte for byte, so the one that finds it is its own first
// bytes up to the tag's name.
std::optional<KnownHeader> HtmlHeader(std::string_view bytes) {
  const std::size_t bom = StartsWith(bytes, "\xEF\xBB\xBF") ? 3 : 0;
  const std::size_t text = bytes.find_first_not_of(" \t\r\n\f", bom);
  if (text == std::string_view::npos) return std::nullopt;
  const std::string lower = AsciiLower(std::string(bytes.substr(text, 9)));
  std::size_t tag = 0;
  if (StartsWith(lower, "<html")) tag = 5;
  if (StartsWith(lower, "<!doctype")) tag = 9;
  if (tag == 0) return std::nullopt;
  return KnownHeader{"an HTML page", "HTML HTM SHTML", std::string(bytes.substr(0, text + tag)),
                     ""};
}

// An XHTML page: an XML declaration, and the html element within the first bytes.
std::optional<KnownHeader> XhtmlHeader(std::string_view bytes) {
  if (!StartsWith(bytes, "<?xml") || bytes.find("<html") == std::string_view::npos) {
    return std::nullopt;
  }
  return KnownHeader{"an XHTML page", "XHTML XHT", "<?xml",
                     "every XHTML page that begins so, and every other XML document too"};
}

// An ISO media file (MP4, MOV): the size of its first box, then "ftyp" and a brand of four
// letters.
std::optional<KnownHeader> IsoMediaHeader(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(4, 4) != "ftyp"sv) return std::nullopt;
  const std::string_view size = bytes.substr(0, 4);
  const unsigned box =
      static_cast<unsigned char>(size[2]) << 8 | static_cast<unsigned char>(size[3]);
  if (size.substr(0, 2) != "\0\0"sv || box < 12 || box > 512 || box % 4 != 0) return std::nullopt;
  if (bytes.substr(8, 4) == "qt  "sv) {
    return KnownHeader{"a QuickTime video", "MOV", "",
                       "QuickTime videos begin with the size of their first box, which holds a "
                       "zero byte, and the settings file cannot store a signature holding one, "
                       "so they cannot be found by their first bytes"};
  }
  return KnownHeader{"an MP4 video", "MP4", "",
                     "MP4 videos begin with the size of their first box, which holds a zero "
                     "byte, and the settings file cannot store a signature holding one, so they "
                     "cannot be found by their first bytes"};
}

// A PDF document whose "%PDF-1." or "%PDF-2." follows a few other bytes (readers accept them in
// the first kilobyte).
std::optional<KnownHeader> LatePdfHeader(std::string_view bytes) {
  const std::size_t at = bytes.find("%PDF-");
  if (at == 0 || at == std::string_view::npos || bytes.size() < at + 7) return std::nullopt;
  if ((bytes[at + 5] != '1' && bytes[at + 5] != '2') || bytes[at + 6] != '.') return std::nullopt;
  return KnownHeader{"a PDF document after other bytes", "PDF", "",
                     "the bytes before \"%PDF-\" differ from file to file, so such documents "
                     "cannot be found by their first bytes"};
}

}  // namespace

std::optional<KnownHeader> KnownHeaderOf(std::string_view first_bytes) {
  if (std::optional<KnownHeader> magic = MagicHeader(first_bytes)) return magic;
  if (BeginsWithDosHeader(first_bytes)) {
    return KnownHeader{"a program (EXE or DLL)", "EXE", "MZ", "every program"};
  }
  if (BeginsWithBitmapHeader(first_bytes)) {
    return KnownHeader{"a BMP picture", "BMP", "BM", "every BMP picture"};
  }
  for (auto recogniser : {HtmlHeader, XhtmlHeader, IsoMediaHeader, LatePdfHeader}) {
    if (std::optional<KnownHeader> header = recogniser(first_bytes)) return header;
  }
  return std::nullopt;
}

}  // namespace tumbo
