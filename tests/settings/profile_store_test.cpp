// The profile store's core, on file bytes alone.
#include "settings/profile_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/paths.h"
#include "golden.h"
#include "key_list_bytes.h"

namespace tumbo {
namespace {

using namespace std::string_literals;
using testing::Golden;
using testing::KeyListBytes;

// ---- Reading one value

struct ReadCase {
  // Label passed to SCOPED_TRACE, so a failing expectation names the case it came from.
  const char* what;
  // Raw file bytes handed to ProfileReadValue unchanged; cases put CR, a byte order mark or bytes
  // that are not UTF-8 here.
  std::string file;
  std::string section;
  std::string key;
  // An empty string here covers both an empty value and a key that is not found, because the read
  // returns the same for each.
  std::string expected;
};

// Each case reads one key from a small file, covering line ends, case, blanks, quotes, comments
// and duplicates. Only the first section of a name counts, so a key found only in a later
// duplicate section reads as empty.
TEST(ProfileReadValue, ReadsWhatWindowsAndTextEditorsWrite) {
  const ReadCase cases[] = {
      {"CR LF ends", "[tumbo]\r\nJPG=abc\r\nGIF=GIF8\r\n", "tumbo", "GIF", "GIF8"},
      {"LF ends", "[tumbo]\nJPG=abc\nGIF=GIF8\n", "tumbo", "JPG", "abc"},
      {"last line without its end", "[tumbo]\nJPG=abc", "tumbo", "JPG", "abc"},
      {"section name in other case", "[TUMBO]\nJPG=abc\n", "tumbo", "JPG", "abc"},
      {"key name in other case", "[tumbo]\njPg=abc\n", "tumbo", "JPG", "abc"},
      {"blanks around names, '=' and value", "  [ tumbo ]  \n \t JPG \t=\t abc \t\n", "tumbo",
       "JPG", "abc"},
      {"blanks inside a value stay", "[tumbo]\nK=a b\n", "tumbo", "K", "a b"},
      {"names given with blanks", "[tumbo]\nJPG=abc\n", " tumbo ", " JPG ", "abc"},
      {"matching quotes dropped", "[tumbo]\nK=\" a \"\n", "tumbo", "K", " a "},
      {"only the outer quotes dropped", "[tumbo]\nK=\"\"a\"\"\n", "tumbo", "K", "\"a\""},
      {"matching single quotes dropped", "[tumbo]\nK=' a '\n", "tumbo", "K", " a "},
      {"single quotes inside double ones stay", "[tumbo]\nK=\"'a'\"\n", "tumbo", "K", "'a'"},
      {"a single and a double quote do not pair", "[tumbo]\nK='a\"\n", "tumbo", "K", "'a\""},
      {"a lone single quote stays", "[tumbo]\nK='\n", "tumbo", "K", "'"},
      {"a lone quote stays", "[tumbo]\nK=\"\n", "tumbo", "K", "\""},
      {"unmatched quotes stay", "[tumbo]\nK=\"abc\n", "tumbo", "K", "\"abc"},
      {"value up to the line end, '=' inside", "[tumbo]\nK=a=b\n", "tumbo", "K", "a=b"},
      {"empty value", "[tumbo]\nK=\nL=x\n", "tumbo", "K", ""},
      {"';' comment is no key", "[tumbo]\n;K=commented\n  ; K=also\n", "tumbo", "K", ""},
      {"';' comment is skipped", "[tumbo]\n;K=commented\nK=real\n", "tumbo", "K", "real"},
      {"'#' begins a key name", "[tumbo]\n#K=hash\n", "tumbo", "#K", "hash"},
      {"line without '=' is no key", "[tumbo]\nK\nK=x\n", "tumbo", "K", "x"},
      {"blank lines", "\n\n[tumbo]\n\n\nK=x\n\n", "tumbo", "K", "x"},
      {"first of duplicate keys", "[tumbo]\nK=first\nk=second\n", "tumbo", "K", "first"},
      {"first of duplicate sections", "[tumbo]\nA=1\n[other]\nB=2\n[Tumbo]\nA=3\nC=4\n", "tumbo",
       "A", "1"},
      {"key only in a later duplicate section", "[tumbo]\nA=1\n[tumbo]\nC=4\n", "tumbo", "C", ""},
      {"key of another section", "[other]\nK=x\n[tumbo]\nL=y\n", "tumbo", "K", ""},
      {"key above the first section", "K=x\n[tumbo]\nL=y\n", "tumbo", "K", ""},
      {"text after ']' ignored", "[tumbo] ; note\nK=x\n", "tumbo", "K", "x"},
      {"section name runs to the last ']'", "[a]b]\nK=x\n", "a]b", "K", "x"},
      {"byte order mark before the first line", "\xEF\xBB\xBF[tumbo]\r\nK=x\r\n", "tumbo", "K",
       "x"},
      {"bytes that are not UTF-8 pass through", "[tumbo]\n\xC3K\xFF=\xFF\xD8\xA0\x80\n", "tumbo",
       "\xC3K\xFF", "\xFF\xD8\xA0\x80"},
      {"non-ASCII letters match exactly only", "[tumbo]\n\xC4X=1\n", "tumbo", "\xE4X", ""},
      {"missing section", "[other]\nK=x\n", "tumbo", "K", ""},
      {"empty file", "", "tumbo", "K", ""},
      {"stray CR before the line end", "[tumbo]\nK=x\r\r\n", "tumbo", "K", "x"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The lookup is expected to ignore ASCII case and outer blanks in both names, while other
    // bytes must match exactly.
    EXPECT_EQ(ProfileReadValue(c.file, c.section, c.key), c.expected);
  }
}

// K is cut to 254 bytes, and L, at exactly 254 bytes, comes back whole. Q holds 260 bytes inside
// quotes and reads as 254 'q' with no leading quote. Had the 262 bytes been cut first, the value
// would start with an unmatched quote that stays, giving a quote plus 253 'q'. So quotes are
// dropped before the cut.
TEST(ProfileReadValue, ReadsAtMost254Bytes) {
  const std::string long_value(300, 'v');
  const std::string file = "[tumbo]\r\nK=" + long_value + "\r\nL=" + std::string(254, 'w') +
                           "\r\nQ=\"" + std::string(260, 'q') + "\"\r\n";
  EXPECT_EQ(ProfileReadValue(file, "tumbo", "K"), std::string(254, 'v'));
  EXPECT_EQ(ProfileReadValue(file, "tumbo", "L"), std::string(254, 'w'));
  EXPECT_EQ(ProfileReadValue(file, "tumbo", "Q"), std::string(254, 'q'));
}

// The golden file spells one key "jpg", yet reading "JPG" finds it, while the key list gives that
// name as the file writes it.
TEST(ProfileReadValue, HandWrittenGoldenFile) {
  const std::string file = Golden("hand_written.ini");
  EXPECT_EQ(ProfileReadValue(file, "tumbo", "Program"), "/opt/tumbo/tumbo");
  EXPECT_EQ(ProfileReadValue(file, "tumbo", "JPG"), "\xFF\xD8\xFF\xE0");
  EXPECT_EQ(ProfileReadValue(file, "tumbo", "GIF"), "GIF8");
  EXPECT_EQ(ProfileReadValue(file, "tumbo", "ZIP"), "PK");
  EXPECT_EQ(ProfileReadValue(file, "tumbo", "PNG"), "");
  EXPECT_EQ(ProfileReadValue(file, "other", "jpg"), "not this one");
  EXPECT_EQ(ProfileKeyNames(file, "tumbo").names,
            (std::vector<std::string>{"Program", "jpg", "GIF", "ZIP"}));
}

// ---- The key list

struct KeyListCase {
  const char* what;
  std::string file;
  // The bytes KeyListBytes makes of the list: each name followed by a 0, in file order.
  std::string expected;
};

// Lines that are comments, have no '=' or have an empty name before '=' are not listed, and only
// the first section named tumbo is listed.
TEST(ProfileKeyNames, NamesEveryKeyLineAsWritten) {
  const KeyListCase cases[] = {
      {"names in file order, each with its 0", "[tumbo]\r\nProgram=x\r\njpg=1\r\nGIF=2\r\n",
       "Program\0jpg\0GIF\0"s},
      {"a key with an empty value is named", "[tumbo]\nK=\nL=1\n", "K\0L\0"s},
      {"duplicate key lines each named", "[tumbo]\nK=1\nk=2\n", "K\0k\0"s},
      {"comments, notes and empty names left out", "[tumbo]\n;C=1\nnote\n=x\nK=1\n", "K\0"s},
      {"only the first of duplicate sections", "[tumbo]\nA=1\n[x]\nB=2\n[TUMBO]\nC=3\n", "A\0"s},
      {"section without keys", "[tumbo]\n; nothing yet\n[x]\nB=2\n", ""},
      {"missing section", "[x]\nB=2\n", ""},
      {"empty file", "", ""},
  };
  for (const KeyListCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KeyListBytes(ProfileKeyNames(c.file, "tumbo")), c.expected);
  }
}

// The platform's list ends a name at every 0, so a key name holding one is two names there (the
// second one empty where the 0 ends the name), and a cut just behind such a 0 cuts no name.
TEST(ProfileKeyNames, ZeroInsideANameEndsANameThere) {
  // Each 0 inside a name ends a name. So "A\0B" gives "A" and "B", "C\0" gives "C" and an empty
  // name, and "\0D" gives an empty name and "D".
  const ProfileKeyList list = ProfileKeyNames("[tumbo]\nA\0B=1\nC\0=2\n\0D=3\n"s, "tumbo");
  EXPECT_EQ(list.names, (std::vector<std::string>{"A", "B", "C", "", "", "D"}));
  EXPECT_FALSE(list.last_name_cut);

  // The filler name has limit-4 characters and takes limit-3 bytes with its 0, leaving 3 bytes.
  // "Program" is therefore cut to "Pro" and flagged as cut.
  const std::string filler = "F" + std::string(kProfileKeyListLimit - 5, 'f');  // 3 characters left
  const ProfileKeyList cut =
      ProfileKeyNames("[tumbo]\n" + filler + "=1\nProgram=2\nIni\0File=3\nZ=4\n"s, "tumbo");
  EXPECT_EQ(cut.names, (std::vector<std::string>{filler, "Pro"}));
  EXPECT_TRUE(cut.last_name_cut);
  // "AB" fills two of the three bytes and the 0 inside the name fills the last, so the list ends
  // on a 0 and no name counts as cut.
  const ProfileKeyList at_zero =
      ProfileKeyNames("[tumbo]\n" + filler + "=1\nAB\0CD=2\nZ=4\n"s, "tumbo");
  EXPECT_EQ(at_zero.names, (std::vector<std::string>{filler, "AB"}));
  EXPECT_FALSE(at_zero.last_name_cut) << "the list is full just behind the 0 inside the name";
}

// A section whose key list, with every name's 0, comes to `total` bytes: names of ten bytes
// ("K00000001" and its 0) and one last name that makes up the rest.
std::string SectionWithListOf(std::size_t total, std::string* full_list) {
  // Each name is "K" plus an 8-digit number padded with zeros, which makes 9 characters and 10
  // bytes with its 0.
  std::string file = "[tumbo]\r\n";
  full_list->clear();
  int n = 0;
  // The loop stops once at most 10 bytes remain. For a total of 32765 it stops at 32760, leaving 5
  // bytes for the last name.
  while (full_list->size() + 10 < total) {
    const std::string name =
        "K" + std::string(8 - std::to_string(n).size(), '0') + std::to_string(n);
    ++n;
    file += name + "=v\r\n";
    *full_list += name + '\0';
  }
  // The last name is "L" plus total-size-2 'x', so with its 0 it takes exactly the bytes left. For
  // 32765 that is "Lxxx" plus a 0, 5 bytes.
  const std::string last = "L" + std::string(total - full_list->size() - 2, 'x');
  file += last + "=v\r\n";
  *full_list += last + '\0';
  return file;
}

// In every case the list must equal the full list's first kProfileKeyListLimit bytes, whether the
// cut lands at a 0, inside a name or falls beyond the list.
TEST(ProfileKeyNames, CutAtExactly32765Bytes) {
  struct CutCase {
    const char* what;
    std::size_t full_size;  // the list's size uncut
  };
  const CutCase cases[] = {
      {"fits exactly", 32765},
      {"cut just before the last name's 0", 32766},
      {"cut inside the last name", 32770},
      {"cut far inside a long name", 40000},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string full;
    const std::string file = SectionWithListOf(c.full_size, &full);
    // The helper must build exactly the size asked for, or the comparison below would test the
    // wrong place.
    ASSERT_EQ(full.size(), c.full_size);
    EXPECT_EQ(KeyListBytes(ProfileKeyNames(file, "tumbo")), full.substr(0, kProfileKeyListLimit));
  }
  std::string full;
  // For 32766, the last name "Lxxxx" starts at byte 32760. The limit keeps its five characters but
  // drops its 0, so the list ends on 'x'.
  const std::string list = KeyListBytes(ProfileKeyNames(SectionWithListOf(32766, &full), "tumbo"));
  EXPECT_NE(list.back(), '\0') << "a name cut before its 0 comes without it";
}

// The key list fills up long before 50000 keys, yet setting a new key still places it after the
// last key line of the whole section. That key is then found with a lookup that ignores case.
TEST(ProfileKeyNames, FiftyThousandKeys) {
  std::string file = "[tumbo]\n";
  for (int i = 0; i < 50000; ++i) file += "KEY" + std::to_string(i) + "=x\n";
  const std::string list = KeyListBytes(ProfileKeyNames(file, "tumbo"));
  ASSERT_EQ(list.size(), kProfileKeyListLimit);
  EXPECT_TRUE(list.starts_with("KEY0\0KEY1\0"s));
  const std::string with_new = ProfileSetValue(file, "tumbo", "NEW", "y");
  EXPECT_TRUE(with_new.ends_with("KEY49999=x\nNEW=y\n"));
  EXPECT_EQ(ProfileReadValue(with_new, "tumbo", "new"), "y");
}

// ---- Setting one value

struct SetCase {
  const char* what;
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  // The whole file expected after the write, compared byte for byte.
  std::string after;
};

// The cases show a new line taking the end of the file's first line: LF in a file whose first line
// ends in LF, CR LF in an empty file or one with no line end. A new key goes after the section's
// last key line, before any trailing comments and blanks.
TEST(ProfileSetValue, ChangesOnlyWhatTheWriteConcerns) {
  const SetCase cases[] = {
      {"new file gets CR LF", "", "tumbo", "JPG", "x", "[tumbo]\r\nJPG=x\r\n"},
      {"existing key keeps its case and place", "[tumbo]\r\njPg=old\r\nGIF=g\r\n", "TUMBO", "JPG",
       "new", "[tumbo]\r\njPg=new\r\nGIF=g\r\n"},
      {"spacing up to the value kept", "[tumbo]\n  K \t=  old value  \nL=1\n", "tumbo", "k", "new",
       "[tumbo]\n  K \t=  new\nL=1\n"},
      {"new key after the last key line", "[tumbo]\r\nA=1\r\nB=2\r\n[x]\r\nC=3\r\n", "tumbo", "N",
       "n", "[tumbo]\r\nA=1\r\nB=2\r\nN=n\r\n[x]\r\nC=3\r\n"},
      {"new key before trailing blank and comment lines", "[tumbo]\nA=1\n; comment\nnote\n\n[x]\n",
       "tumbo", "N", "n", "[tumbo]\nA=1\nN=n\n; comment\nnote\n\n[x]\n"},
      {"new key in a section without keys", "[tumbo]\n; none yet\n\n[x]\nC=3\n", "tumbo", "N", "n",
       "[tumbo]\nN=n\n; none yet\n\n[x]\nC=3\n"},
      {"new section at the end", "[x]\r\nC=3\r\n", "tumbo", "N", "n",
       "[x]\r\nC=3\r\n[tumbo]\r\nN=n\r\n"},
      {"new section after a last line without its end", "[x]\nC=3", "tumbo", "N", "n",
       "[x]\nC=3\n[tumbo]\nN=n\n"},
      {"new key after a section line without its end", "[tumbo]", "tumbo", "N", "n",
       "[tumbo]\r\nN=n\r\n"},
      {"existing LF file keeps LF", "; hi\n[tumbo]\r\nA=1\r\n", "tumbo", "B", "2",
       "; hi\n[tumbo]\r\nA=1\r\nB=2\n"},
      {"existing key in the last line without its end", "[tumbo]\nA=1", "tumbo", "A", "2",
       "[tumbo]\nA=2"},
      {"empty value gives 'key='", "[tumbo]\r\nA=1\r\n", "tumbo", "A", "", "[tumbo]\r\nA=\r\n"},
      {"value cut at its first 0", "[tumbo]\r\n", "tumbo", "A", "x\0y"s, "[tumbo]\r\nA=x\r\n"},
      {"value cut at CR", "[tumbo]\r\n", "tumbo", "A", "x\ry", "[tumbo]\r\nA=x\r\n"},
      {"value cut at LF", "[tumbo]\r\nB=2\r\n", "tumbo", "A", "\nB=evil",
       "[tumbo]\r\nB=2\r\nA=\r\n"},
      {"value with blanks at its ends quoted", "[tumbo]\n", "tumbo", "A", " a\t",
       "[tumbo]\nA=\" a\t\"\n"},
      {"value in quotes quoted again", "[tumbo]\n", "tumbo", "A", "\"q\"",
       "[tumbo]\nA=\"\"q\"\"\n"},
      {"value in single quotes put in double ones", "[tumbo]\n", "tumbo", "A", "'s'",
       "[tumbo]\nA=\"'s'\"\n"},
      {"value with a single quote at one end only stays bare", "[tumbo]\n", "tumbo", "A", "'s",
       "[tumbo]\nA='s\n"},
      {"first of duplicate keys changed", "[tumbo]\nK=1\nk=2\n", "tumbo", "K", "3",
       "[tumbo]\nK=3\nk=2\n"},
      {"first of duplicate sections gets the new key", "[tumbo]\nA=1\n[x]\n[tumbo]\nB=2\n", "tumbo",
       "C", "3", "[tumbo]\nA=1\nC=3\n[x]\n[tumbo]\nB=2\n"},
      {"names trimmed", "[tumbo]\n", " tumbo ", "  N\t", "n", "[tumbo]\nN=n\n"},
      {"byte order mark kept", "\xEF\xBB\xBF[tumbo]\r\nA=1\r\n", "tumbo", "A", "2",
       "\xEF\xBB\xBF[tumbo]\r\nA=2\r\n"},
      {"bytes that are not UTF-8 pass through", "[tumbo]\n\xFF\xFE=\x80\n[\xE9]\n", "tumbo",
       "\xFF\xFE", "\xD0\xCF", "[tumbo]\n\xFF\xFE=\xD0\xCF\n[\xE9]\n"},
      {"key of another section untouched", "[x]\nA=1\n[tumbo]\nB=2\n", "tumbo", "A", "9",
       "[x]\nA=1\n[tumbo]\nB=2\nA=9\n"},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A value is cut at its first 0, CR or LF, so "\nB=evil" is stored as an empty A and adds no
    // key. A value with blanks at its ends, or with the same quote at both ends, is put in double
    // quotes, so the read, which drops one outer pair, gives it back.
    EXPECT_EQ(ProfileSetValue(c.before, c.section, c.key, c.value), c.after);
  }
}

TEST(ProfileSetValue, GoldenFiles) {
  struct GoldenCase {
    const char* before;
    const char* key;
    std::string value;
    const char* after;
  };
  const GoldenCase cases[] = {
      {"hand_written.ini", "JPG", "NEW", "hand_written.set_jpg.ini"},
      {"hand_written.ini", "PNG", "\x89PNG", "hand_written.add_png.ini"},
      {"no_final_line_end.ini", "GIF", "GIF8", "no_final_line_end.add_gif.ini"},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.after);
    // Each golden pair is a file before and after one write to the tumbo section.
    EXPECT_EQ(ProfileSetValue(Golden(c.before), "tumbo", c.key, c.value), Golden(c.after));
  }
}

// For each refused name, ProfileNameProblem must give some text and ProfileSetValue must return
// the file unchanged.
TEST(ProfileSetValue, RefusedNamesChangeNothing) {
  struct NameCase {
    const char* what;
    std::string section;
    std::string key;
  };
  const NameCase cases[] = {
      {"empty key", "tumbo", ""},
      {"blank key", "tumbo", " \t"},
      {"key with '='", "tumbo", "A=B"},
      {"key that reads as a comment", "tumbo", ";AB"},
      {"key that reads as a section line", "tumbo", "[AB]"},
      {"key with LF", "tumbo", "A\nB"},
      {"key with CR", "tumbo", "A\rB"},
      {"key with 0", "tumbo", "A\0B"s},
      {"section with LF", "tum\nbo", "A"},
  };
  const std::string file = "[tumbo]\r\nA=1\r\n";
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(ProfileNameProblem(c.section, c.key), "");
    EXPECT_EQ(ProfileSetValue(file, c.section, c.key, "x"), file);
  }
  // Only a leading ';' or '[' makes a line read as a comment or section, and '#' begins an
  // ordinary key name, so these names pass.
  EXPECT_EQ(ProfileNameProblem("tumbo", "#AB"), "");
  EXPECT_EQ(ProfileNameProblem("tumbo", "A;B]"), "");
}

// Whatever the value and however odd the file, a write reads back as the value (up to its first
// 0, CR or LF and 254 bytes), and every other key keeps its value.
TEST(ProfileSetValue, ReadsBackAndLeavesOtherKeys) {
  // The files cover an empty file, a quoted value with blanks, a duplicate section in other case,
  // and a byte order mark with no final line end.
  const std::string files[] = {
      "",
      "[tumbo]\r\nA=1\r\nB= \"2\" \r\n",
      "[TUMBO]\nb=x\n; c\n\n[other]\nK=o\n[tumbo]\nK=dup\n",
      "\xEF\xBB\xBF[tumbo]\nA=1",
  };
  const std::string values[] = {
      "",        "plain",
      " lead",   "trail ",
      "\"q\"",   "\"",
      "\"open",  "a\0b"s,
      "\r\n",    "x\ny=z",
      "=",       ";not a note",
      "[s]",     "\xFF\xD8\xFF\xE0",
      "\t\"\t",  "\"\"",
      "'q'",     "''",
      "'",       "'\"",
      "\"'q'\"", std::string(300, 'z'),
  };
  const std::string keys[] = {"A", "K", "new key", "#x"};
  // "b" matches none of the keys, while the rest are skipped when they equal the key being set,
  // ignoring ASCII case.
  const std::string others[] = {"A", "b", "K", "new key", "#x"};
  for (const std::string& file : files) {
    for (const std::string& key : keys) {
      for (const std::string& value : values) {
        SCOPED_TRACE(::testing::PrintToString(file) + " " + key + "=" +
                     ::testing::PrintToString(value));
        const std::string after = ProfileSetValue(file, "tumbo", key, value);
        // The "s" suffix keeps the 0 in the set of stop bytes. A plain literal would end at its
        // first byte and find nothing.
        std::string expected = value.substr(0, value.find_first_of("\0\r\n"s));
        // The read caps values at kProfileValueLimit, so the 300-byte value is expected back as
        // 254 bytes.
        expected.resize(std::min(expected.size(), kProfileValueLimit));
        EXPECT_EQ(ProfileReadValue(after, "tumbo", key), expected);
        for (const std::string& other : others) {
          if (EqualsIgnoringAsciiCase(other, key)) continue;
          EXPECT_EQ(ProfileReadValue(after, "tumbo", other),
                    ProfileReadValue(file, "tumbo", other));
        }
        // A write to tumbo must leave the other section's K as it was, even when the same key is
        // set.
        EXPECT_EQ(ProfileReadValue(after, "other", "K"), ProfileReadValue(file, "other", "K"));
      }
    }
  }
}

// A 1 MiB line reads as 254 bytes. Setting A keeps that line byte for byte, and setting BIG
// replaces its whole value.
TEST(ProfileSetValue, OneMegabyteLine) {
  const std::string big(1 << 20, 'B');
  const std::string file = "[tumbo]\nBIG=" + big + "\nA=1\n";
  EXPECT_EQ(ProfileReadValue(file, "tumbo", "BIG"), std::string(254, 'B'));
  EXPECT_EQ(ProfileSetValue(file, "tumbo", "A", "2"), "[tumbo]\nBIG=" + big + "\nA=2\n");
  EXPECT_EQ(ProfileSetValue(file, "tumbo", "BIG", "s"), "[tumbo]\nBIG=s\nA=1\n");
}

}  // namespace
}  // namespace tumbo
