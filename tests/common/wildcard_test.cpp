/*
 * Tests WildcardMatch against a table of pattern, name and expected result, and checks that a
 * pattern with many stars fails quickly on a long name.
 */
#include "common/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace tumbo {
namespace {

// The rows show ASCII-only case folding, '?' matching exactly one character, "*.*" and "FILE.*"
// matching names without a dot, and an empty pattern matching only the empty name.
TEST(WildcardTest, Cases) {
  struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.chk", "FILE0000.CHK", true},
      {"*.CHK", "file0000.chk", true},
      {"*.chk", "FILE0000.CHK.bak", false},
      {"*.chk", ".chk", true},
      {"*.chk", "chk", false},
      {"FILE????.CHK", "FILE0001.CHK", true},
      {"FILE????.CHK", "FILE001.CHK", false},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"FILE.*", "FILE", true},
      {"FILE.*", "FILE.TXT", true},
      {"FILE.*", "FILEX", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"tumbo.ini", "TUMBO.INI", true},
      {"tumbo.ini", "tumbo.ini2", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"\xe9*.chk", "\xc9x.chk", false},  // no case folding beyond ASCII
      {"\xe9*.chk", "\xe9x.CHK", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches);
  }
}

TEST(WildcardTest, ManyStarsStayFast) {
  // A naive recursive matcher takes exponential time here; this one must answer at once.
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
  // Because the name has no 'b', the match must fail. No timer is set, so a slow matcher would
  // show only as a long test run.
  const std::string name(5000, 'a');
  EXPECT_FALSE(WildcardMatch(pattern, name));
}

}  // namespace
}  // namespace tumbo
