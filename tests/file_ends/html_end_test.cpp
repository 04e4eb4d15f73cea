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
  std::string page =
      "<!DOCTYPE html>\r\n<HTML>\r\n<head><title>Recovered</title>\r\n"
      "<script>document.write('</html>');</script>\r\n</head>\r\n<body>\r\n";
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
  const Case cases[] = {
      {"LF line end, then zeros", "<html>a</html>\n" + zeros, 15},
      {"CR LF and blank lines, then junk", "<html>a</Html>\r\n\r\n\r\n" + Junk(100), 20},
      {"no line end at all", "<html>a</html>" + zeros, 14},
      {"white space inside the tag", "<html>a</html >\n" + zeros, 16},
      {"the DOS end-of-text mark after it", "<html>a</html>\r\n\x1A" + zeros, 17},
      {"an old copy's tail in the slack, closed by its own tag",
       "<html>a</html>\nold text</html>\n" + zeros, 31},
  };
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
  for (const Case& c : cases) {
    EXPECT_EQ(EndOf("HTML", c.data).kind, c.kind) << c.what << ": " << EndOf("HTML", c.data);
  }
}

TEST(HtmlEndTest, TailThatIsNotTextBeforeItsClosingTagIsNotConfirmed) {
  const std::string page = Page();
  const std::size_t seam = 1024;
  const std::string tail = page.substr(seam);
  for (const std::string& decoy : {Junk(tail.size() - 9, 6) + "</html>\r\n",
                                   std::string(tail.size() - 9, '\0') + "</html>\r\n"}) {
    const FileEnd end = JoinedEndOf("HTML", page.substr(0, seam), decoy + std::string(50, '\0'));
    EXPECT_FALSE(JoinConfirmed(end, seam)) << end;
  }
}

}  // namespace
}  // namespace tumbo
