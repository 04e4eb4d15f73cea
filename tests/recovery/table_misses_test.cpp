// What the signature table misses: the CHK files whose first block begins a known format that no
// signature begins, counted per header, and the notice that says how to find them.
#include "recovery/table_misses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tumbo {
namespace {

using namespace std::string_literals;

// Both kJfif and kExif count as a JPEG header in the expectations below; only kJfif is found by
// the JPG signature of kSignatures.
const std::string kJfif = "\xFF\xD8\xFF\xE0\x00\x10JFIF\0"s;
const std::string kExif =
    "\xFF\xD8\xFF\xE1\x1C\x45"
    "Exif\0\0"s;
const std::string kPng = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;

// Parallel to kSignatures: each type's signature sits at the same index.
const std::vector<std::string> kTypes = {"JPG", "ZIP", "EXE", "HTML", "HTM", "MID"};
const std::vector<std::string> kSignatures = {
    "\xFF\xD8\xFF\xE0", "PK", "MZ", "<HTML", "<!D", "RIFF"};

// The counts trace as follows. JPEG misses files 0 and 1: file 0 is seen twice but counted once,
// and file 2 is found. "<html" misses files 3 and 10, because the table's "<HTML" does not match
// lower case and file 7 is found by "<!D". PNG misses file 5 only, since file 4 is found by its
// own type's signature.
TEST(TableMissesTest, CountsEachChkFileOnceUnderTheHeaderItsFirstBlockBegins) {
  const SignatureSet announced(kSignatures);
  TableMisses misses;
  // Each record is one call of See: the CHK file's number, its first block and the signature of
  // the type being scanned.
  const struct {
    std::size_t file;
    std::string first_block;
    std::string own_signature;
  } seen[] = {
      {0, kExif, "PK"},
      {1, kExif + std::string(200, 'x'), "PK"},
      {0, kExif, "MZ"},  // the same CHK file at a later type's scan
      {2, kJfif, "PK"},  // the table finds it
      {3, "<html><body>", "PK"},
      {4, kPng, "\x89PNG"},  // the scanned type's own signature finds it
      {5, kPng, "PK"},
      {6, "plain text, no header", "PK"},
      {7, "<!DOCTYPE html>", "PK"},                 // "<!D" finds it
      {8, std::string(128, ' ') + "<html>", "PK"},  // past the first block
      {9, "", "PK"},                                // an empty CHK file
      {10, "<html lang=en>", "PK"},
  };
  for (const auto& s : seen) misses.See(s.file, s.first_block, announced, s.own_signature);

  // The misses come in the order of each header's first miss: JPEG at file 0, html at file 3, PNG
  // at file 5.
  ASSERT_EQ(misses.misses().size(), 3u);
  EXPECT_EQ(misses.misses()[0].header.format, "a JPEG picture");
  EXPECT_EQ(misses.misses()[0].chk_files, 2u);
  EXPECT_EQ(misses.misses()[1].header.signature, "<html");
  EXPECT_EQ(misses.misses()[1].chk_files, 2u);
  EXPECT_EQ(misses.misses()[2].header.format, "a PNG picture");
  EXPECT_EQ(misses.misses()[2].chk_files, 1u);
  // File 8 counts as seen even though its header lies past the first block and nothing is missed;
  // the empty file 9 does not.
  EXPECT_TRUE(misses.Seen(8));
  EXPECT_FALSE(misses.Seen(9));

  // An empty signature begins every block: nothing is missed.
  TableMisses with_empty;
  // The empty signature sits beside "PK" in the set, and its presence alone keeps the miss list
  // empty.
  with_empty.See(0, kExif, SignatureSet({"PK", ""}), "PK");
  EXPECT_TRUE(with_empty.misses().empty());
}

// The bytes note ends only the JPEG and PNG notices, whose signatures are given as hex digits; the
// HTML and MIDI notices, whose signatures are plain text, end without it.
TEST(TableMissesTest, NoticeSaysWhichLineToChangeOrAdd) {
  const std::string kBytes =
      " (the settings file holds a signature's bytes themselves, not their hex digits: see "
      "\"Teaching Tumbo new types\" in README)";
  // Each case feeds one header with its CHK file count to TableMissNotices, against a table of
  // types and parallel signatures.
  const struct {
    const char* what;
    std::string first_block;
    std::uint64_t chk_files;
    std::vector<std::string> types;
    std::vector<std::string> signatures;
    // The count is written with thousands separators and a singular noun for 1, as "1,234 CHK
    // files" and "1 CHK file" show.
    std::string notice;
  } cases[] = {
      {"a type held under a longer signature is changed", kExif, 3, kTypes, kSignatures,
       "3 CHK files begin with a JPEG picture that no signature of the table finds: change "
       "JPG=FF D8 FF E0 in the settings file to JPG=FF D8 FF, which finds every JPEG picture" +
           kBytes},
      {"the key as the table spells it",
       kExif,
       1,
       {"jpg"},
       {"\xFF\xD8\xFF\xDB"},
       "1 CHK file begins with a JPEG picture that no signature of the table finds: change "
       "jpg=FF D8 FF DB in the settings file to jpg=FF D8 FF, which finds every JPEG picture" +
           kBytes},
      {"a type the table lacks is added", kPng, 1, kTypes, kSignatures,
       "1 CHK file begins with a PNG picture that no signature of the table finds: add the line "
       "PNG=89 50 4E 47 0D 0A 1A 0A to the settings file, which finds every PNG picture" +
           kBytes},
      {"a type held under another signature is added under another name", "<html><head>", 1'234,
       kTypes, kSignatures,
       "1,234 CHK files begin with an HTML page that no signature of the table finds: add the "
       "line SHTML=<html to the settings file, which finds files that begin so"},
      {"the usual name where it is free",
       "<html><head>",
       2,
       {"JPG"},
       {"\xFF\xD8\xFF\xE0"},
       "2 CHK files begin with an HTML page that no signature of the table finds: add the line "
       "HTML=<html to the settings file, which finds files that begin so"},
      {"MIDI held as RIFF", "MThd\0\0\0\x06"s, 1, kTypes, kSignatures,
       "1 CHK file begins with a MIDI tune that no signature of the table finds: add the line "
       "MIDI=MThd to the settings file, which finds every standard MIDI tune"},
      {"no signature can find it",
       "\0\0\0\x20"
       "ftypisom\0\0\x02\0"s,
       2, kTypes, kSignatures,
       "2 CHK files begin with an MP4 video that no signature of the table finds: MP4 videos begin "
       "with the size of their first box, which holds a zero byte, and the settings file cannot "
       "store a signature holding one, so they cannot be found by their first bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // KnownHeaderOf must recognise every first block; ASSERT_TRUE returns from the whole test on
    // failure, so the later cases do not run.
    const std::optional<KnownHeader> header = KnownHeaderOf(c.first_block);
    ASSERT_TRUE(header);
    // The key keeps the table's spelling, so lower-case "jpg" stays lower case. HTML is offered as
    // SHTML when kTypes already holds HTML, and as HTML where the table lacks it.
    EXPECT_EQ(TableMissNotices({{*header, c.chk_files}}, c.types, c.signatures),
              std::vector<std::string>{c.notice});
  }
}

}  // namespace
}  // namespace tumbo
