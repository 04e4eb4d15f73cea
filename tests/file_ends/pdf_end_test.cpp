/*
 * Checks where the PDF end finder puts a file's end, using sample files and the sample_files.h
 * helpers. Sound samples are split at seams and must join again. Edited copies, whose startxref,
 * table entry or keyword no longer hold, must give an unknown end. Other tests append data after
 * the end, cut a linearized file short, or join decoy tails after a real head, and each is judged
 * by the kind and length in the FileEnd.
 */
#include <string>

#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::Decoy;
using file_end_testing::EndOf;
using file_end_testing::ExpectDecoysRejected;
using file_end_testing::ExpectSoundFile;
using file_end_testing::Junk;
using file_end_testing::Sample;

TEST(PdfEndTest, RealFilesEndAtTheirLastEndMarkerAndJoinAcrossSeams) {
  struct SampleCase {
    const char* name;
    const char* shows;
    // Byte offsets at which ExpectSoundFile splits the sample into a head and a tail to be joined.
    std::initializer_list<std::uint64_t> seams;
  };
  const SampleCase samples[] = {
      {"pdf_plain.pdf", "one cross-reference table", {1024, 2048}},
      {"pdf_linearized.pdf", "a first-page trailer whose startxref is 0, and /L", {1024, 3000}},
      {"pdf_xref_stream.pdf", "a cross-reference stream instead of a table", {1024, 2048}},
      {"pdf_updated.pdf", "an incremental update with its own table and %%EOF", {1024, 2800}},
  };
  for (const SampleCase& sample : samples) {
    SCOPED_TRACE(std::string(sample.name) + ": " + sample.shows);
    ExpectSoundFile("PDF", Sample(sample.name), sample.seams, /*content_checked=*/true);
  }
}

// Replaces the number after the last "startxref" of the file.
std::string WithStartxref(std::string file, const std::string& number) {
  // The search starts at the last "startxref", so digits from any earlier update's startxref are
  // never touched.
  const std::size_t keyword = file.rfind("startxref");
  const std::size_t begin = file.find_first_of("0123456789", keyword);
  // The whole digit run is replaced, so the new number may be longer or shorter than the old one.
  const std::size_t end = file.find_first_not_of("0123456789", begin);
  return file.replace(begin, end - begin, number);
}

TEST(PdfEndTest, EndMarkerThatDoesNotHoldIsUnknown) {
  const std::string file = Sample("pdf_plain.pdf");
  // Starting the search one byte before "startxref" keeps rfind from matching the "xref\n" inside
  // "startxref\n" itself.
  const std::size_t table = file.rfind("xref\n", file.rfind("startxref") - 1);
  ASSERT_NE(table, std::string::npos);
  std::string shifted_entry = file;
  // A table entry is a 10-digit offset, a space, a 5-digit generation and " n", so 10 bytes back
  // from " 00000 n" is the offset's first digit.
  const std::size_t entry = file.find(" 00000 n", table) - 10;
  const std::string moved = std::to_string(std::stoul(file.substr(entry, 10)) + 2);
  // The offset is padded back to 10 digits, so the entry length stays the same: 17 becomes
  // "0000000019", two bytes beside its object.
  shifted_entry.replace(entry, 10, std::string(10 - moved.size(), '0') + moved);
  std::string no_keyword = file;
  // Same length as "startxref", so no other offset in the file shifts.
  no_keyword.replace(file.rfind("startxref"), 9, "startxrex");
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"startxref pointing into an object", WithStartxref(file, std::to_string(table + 40))},
      {"startxref pointing past the marker", WithStartxref(file, std::to_string(file.size()))},
      {"a table entry pointing beside its object", shifted_entry},
      {"no startxref before the marker", no_keyword},
  };
  for (const Case& c : cases) {
    // Junk after the marker means the end cannot rest on the data simply running out.
    EXPECT_EQ(EndOf("PDF", c.file + Junk(500)).kind, FileEnd::Kind::kUnknown) << c.what;
  }
}

TEST(PdfEndTest, WhatFollowsTheEnd) {
  const std::string file = Sample("pdf_plain.pdf");
  const std::string other = Sample("pdf_xref_stream.pdf");
  struct Case {
    const char* what;
    std::string after;
    FileEnd::Kind kind;
  };
  const Case cases[] = {
      {"another whole PDF file", other, FileEnd::Kind::kComplete},
      {"another PDF file's second half, whose marker cannot be placed",
       other.substr(other.size() / 2), FileEnd::Kind::kUnknown},
      {"objects of an update that the data cuts", "9 0 obj\n<< /Title (x) >>\nendobj\n",
       FileEnd::Kind::kGoesOn},
  };
  for (const Case& c : cases) {
    const FileEnd end = EndOf("PDF", file + c.after);
    EXPECT_EQ(end.kind, c.kind) << c.what << ": " << end;
    // Only a complete end has a length to check, and it must stop after the first file, not the
    // appended one.
    if (c.kind == FileEnd::Kind::kComplete) {
      EXPECT_EQ(end.length, file.size()) << c.what;
    }
  }
}

TEST(PdfEndTest, LinearizedFileCutShortGoesOnWithItsDeclaredLength) {
  const std::string file = Sample("pdf_linearized.pdf");
  const std::size_t first_marker = file.find("%%EOF");
  ASSERT_LT(first_marker, file.size() / 2);
  // Cut 100 bytes past the first-page marker; the end must come from /L, the declared full length.
  const FileEnd end = EndOf("PDF", file.substr(0, first_marker + 100));
  EXPECT_EQ(end.kind, FileEnd::Kind::kGoesOn) << end;
  EXPECT_EQ(end.length, file.size()) << end;
}

TEST(PdfEndTest, DecoyTailsAreNotConfirmed) {
  const std::string file = Sample("pdf_plain.pdf");
  const std::string other = Sample("pdf_linearized.pdf");
  for (const std::size_t seam : {std::size_t{1024}, std::size_t{2048}}) {
    const std::string tail = file.substr(seam);
    // The closing runs from the tail's last startxref to its end; the first decoy pads junk ahead
    // of it to the tail's size.
    const std::string closing = tail.substr(tail.rfind("startxref"));
    const Decoy decoys[] = {
        {"junk closed by the file's own startxref and marker",
         Junk(tail.size() - closing.size(), 8) + closing},
        {"another file's tail", other.substr(other.size() - tail.size())},
        {"the tail less its first cluster", tail.substr(512)},
    };
    SCOPED_TRACE(seam);
    ExpectDecoysRejected("PDF", file.substr(0, seam), decoys, Junk(300));
  }
}

}  // namespace
}  // namespace tumbo
