/*
 * Tests where the HTML reader puts a page's end, through EndOf, JoinedEndOf and ExpectSoundFile.
 * Pages are built in code: Page is a CR LF page whose script writes an early "</html>", and
 * Latin1Page is a Latin-1 page with an early tag and a chosen tail after its last tag. Cases fix
 * the end after the last closing tag that no text follows. They check that text after that tag
 * leaves the end open: kGoesOn when the text runs to the end of the data, kUnknown when zeros or
 * junk follow it. A tail of junk or zeros closed by a tag must not be confirmed as a join.
 */
#include <string>

#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::EndOf;
using file_end_testing::ExpectSoundFile;
using file_end_testing::JoinConfirmed;
using file_end_testing::JoinedEndOf;
using file_end_testing::Junk;

// A page of about 3 KB with "</html>" inside a script before its real end.
std::string Page() {
  // The script writes "</html>" long before the real end, so an end taken at the first closing tag
  // would cut the page short. The real tags are upper case, so they must be found without regard
  // to case.
  std::string page =
      "<!DOCTYPE html>\r\n<HTML>\r\n<head><title>Recovered</title>\r\n"
      "<script>document.write('</html>');</script>\r\n</head>\r\n<body>\r\n";
  // Each paragraph is about 56 bytes, so sixty of them bring the page to roughly 3.4 KB, past both
  // seams, 1024 and 2048.
  for (int i = 0; i < 60; ++i) {
    page += "<p>Paragraph " + std::to_string(i) + " of the page, with some words in it.</p>\r\n";
  }
  return page + "</body>\r\n</HTML>\r\n";
}

TEST(HtmlEndTest, PageEndsAfterItsClosingTagAndConfirmsNoJoin) {
  // A page's rest is only text, as the rest of any page is: a join is never confirmed.
  ExpectSoundFile("HTML", Page(), {1024, 2048}, /*content_checked=*/false);
}

TEST(HtmlEndTest, EndIsAfterTheLastClosingTagThatNoTextFollows) {
  const std::string zeros(300, '\0');
  struct Case {
    const char* what;
    std::string data;
    std::size_t length;
  };
  // Each length counts the closing tag and the line ends or DOS mark after it, but not the zeros
  // or junk. For example, "<html>a</html>\n" is 6 + 1 + 7 + 1 = 15 bytes, and with "\r\n\x1A"
  // after the tag it is 14 + 3 = 17. The last row ends at 31, after the second "</html>\n",
  // because the old text between the two tags is still text.
  const Case cases[] = {
      {"LF line end, then zeros", "<html>a</html>\n" + zeros, 15},
      {"CR LF and blank lines, then junk", "<html>a</Html>\r\n\r\n\r\n" + Junk(100), 20},
      {"no line end at all", "<html>a</html>" + zeros, 14},
      {"white space inside the tag", "<html>a</html >\n" + zeros, 16},
      {"the DOS end-of-text mark after it", "<html>a</html>\r\n\x1A" + zeros, 17},
      {"an old copy's tail in the slack, closed by its own tag",
       "<html>a</html>\nold text</html>\n" + zeros, 31},
  };
  // "HTM" is passed here while the other tests pass "HTML", so the HTML reader's behaviour is
  // expected under both type names.
  for (const Case& c : cases) {
    const FileEnd end = EndOf("HTM", c.data);
    EXPECT_EQ(end.kind, FileEnd::Kind::kComplete) << c.what << ": " << end;
    EXPECT_EQ(end.length, c.length) << c.what << ": " << end;
  }
}

TEST(HtmlEndTest, TextAfterTheLastClosingTagLeavesTheEndOpen) {
  struct Case {
    const char* what;
    std::string data;
    FileEnd::Kind kind;
  };
  // The kind depends on what comes after the text. Text that runs to the end of the data may go on
  // in a later cluster (kGoesOn), while text followed by zeros or junk leaves no end the reader
  // can name (kUnknown). A tag cut before its '>' does not count as closed.
  const Case cases[] = {
      {"text to the end of the data, no closing tag", "<html><p>a page cut short",
       FileEnd::Kind::kGoesOn},
      {"more text after the tag, to the end of the data", "<html>a</html>\n<!-- b -->\n",
       FileEnd::Kind::kGoesOn},
      {"more text after the tag, then zeros",
       "<html>a</html>\n<!-- b -->\n" + std::string(100, '\0'), FileEnd::Kind::kUnknown},
      {"UTF-8 text after the tag, then zeros",
       "<html>a</html>\n\xC3\x84pfel und \xC3\x96l\n" + std::string(100, '\0'),
       FileEnd::Kind::kUnknown},
      {"no closing tag, then junk", "<html><p>a page" + Junk(100), FileEnd::Kind::kUnknown},
      {"a tag never closed by '>'", "<html>a</html" + std::string(100, '\0'),
       FileEnd::Kind::kUnknown},
  };
  // EndOf is called a second time only so that the failure message can print the whole FileEnd.
  for (const Case& c : cases) {
    EXPECT_EQ(EndOf("HTML", c.data).kind, c.kind) << c.what << ": " << EndOf("HTML", c.data);
  }
}

// A page of Latin-1 text whose script writes "</html>" early, closed by an upper-case tag; what
// follows the tag is given.
std::string Latin1Page(const std::string& after_tag) {
  // Latin-1 bytes such as 0xC9 and 0xE9 follow the script's early tag, so text that is not ASCII
  // must still keep that tag from ending the page.
  std::string page = "<HTML><body><script>\nvar s=\"</html>\n\xC9t\xE9 \xE0 Paris\";\n</script>\n";
  for (int i = 0; i < 40; ++i) page += "<p>Caf\xE9 " + std::to_string(i) + "</p>\n";
  // The last tag is left without its '>', so each case chooses what closes it and what follows.
  return page + "</body></HTML" + after_tag;
}

// Only the last closing tag can end a page, and only where no text lies between it and the bytes
// that text does not hold: the page is never cut shorter than it is.
TEST(HtmlEndTest, NoPageIsCutShort) {
  const std::string zeros(500, '\0');
  const std::string page = Latin1Page(">\n");
  struct Case {
    const char* what;
    std::string data;
    FileEnd::Kind kind;
    std::size_t length;  // kComplete: where the page ends
  };
  // The lengths trace the tail. With ">\n" the page ends at page.size(). With "\n>\n" the '>'
  // comes one byte later, so the end is page.size() + 1. A second page right after the first joins
  // it, giving 2 * page.size(), but a second page past zeros is left as another file.
  const Case cases[] = {
      {"an early tag before Latin-1 text, the last one before zeros", page + zeros,
       FileEnd::Kind::kComplete, page.size()},
      {"an early tag before Latin-1 text, the last one before a comment",
       Latin1Page(">\n<!-- served in 0.02 s -->\n") + zeros, FileEnd::Kind::kUnknown, 0},
      {"the last tag's '>' on a line of its own", Latin1Page("\n>\n") + zeros,
       FileEnd::Kind::kComplete, page.size() + 1},
      {"the last tag followed by Latin-1 text, then junk",
       page + "\xA9 2004 \xC9" + "ditions de la Table Ronde" + Junk(100), FileEnd::Kind::kUnknown,
       0},
      {"the last tag followed by old data of the disk", page + "\xE7\x5B\x91\xFA\x33" + Junk(100),
       FileEnd::Kind::kComplete, page.size()},
      {"old data that begins with ASCII bytes",
       page +
           std::string("n*\x95"
                       "9\0\xA0",
                       6) +
           Junk(50),
       FileEnd::Kind::kComplete, page.size()},
      {"Latin-1 text after the last tag, to the end of the data", page + "\xC9t\xE9",
       FileEnd::Kind::kGoesOn, 0},
      {"a second page right after the first", page + page + zeros, FileEnd::Kind::kComplete,
       2 * page.size()},
      {"a second page past zero slack is another file", page + zeros + page + zeros,
       FileEnd::Kind::kComplete, page.size()},
      {"a last tag past the end of the text does not count",
       "<html>a</html>\n<p>b" + zeros + "</html>\n", FileEnd::Kind::kUnknown, 0},
  };
  // A length is compared only for kComplete rows; the other rows' lengths are never read.
  for (const Case& c : cases) {
    const FileEnd end = EndOf("HTML", c.data);
    EXPECT_EQ(end.kind, c.kind) << c.what << ": " << end;
    if (c.kind == FileEnd::Kind::kComplete) {
      EXPECT_EQ(end.length, c.length) << c.what << ": " << end;
    }
  }
}

TEST(HtmlEndTest, TailThatIsNotTextBeforeItsClosingTagIsNotConfirmed) {
  const std::string page = Page();
  const std::size_t seam = 1024;
  const std::string tail = page.substr(seam);
  // Both decoys keep the tail's exact size and end in the same 9 bytes, "</html>\r\n", so only
  // their content can show they are not the rest of the page.
  for (const std::string& decoy : {Junk(tail.size() - 9, 6) + "</html>\r\n",
                                   std::string(tail.size() - 9, '\0') + "</html>\r\n"}) {
    // 50 zero bytes after the decoy give the reader slack past the tag, as a cluster would hold.
    // JoinConfirmed must then fail for the seam at 1024.
    const FileEnd end = JoinedEndOf("HTML", page.substr(0, seam), decoy + std::string(50, '\0'));
    EXPECT_FALSE(JoinConfirmed(end, seam)) << end;
  }
}

}  // namespace
}  // namespace tumbo
