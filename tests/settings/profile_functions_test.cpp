// The profile store against the Windows profile functions it stands in for: every hand-edited
// file of the tables below is read (values and key lists) and written through both, and the
// answers must agree. Built for Windows only (cmake/windows.cmake) and run under Wine.
//
// Where the functions as this system gives them and their documentation disagree, the store
// follows the documentation. Such a case carries the file as the documentation reads it (the
// lines it does not count as keys taken out): the store's answers on the file as written must
// equal the functions' answers on that file, and what the functions give on the file as written
// is only printed.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "key_list_bytes.h"
#include "settings/profile_store.h"

namespace tumbo {
namespace {

using namespace std::string_literals;
using testing::KeyListBytes;

// A folder of its own under the temporary folder, one new file for every file a case writes
// (the functions may keep a file they have read in a cache, so no name is used twice).
class ProfileFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
    folder_ = std::string(temp) + "tumbo-profile-" + std::to_string(GetCurrentProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
  }

  void TearDown() override {
    for (const std::string& path : made_) DeleteFileA(path.c_str());
    RemoveDirectoryA(folder_.c_str());
  }

  // A new file holding bytes; its path.
  std::string FileOf(const std::string& bytes) {
    const std::string path = folder_ + "\\f" + std::to_string(made_.size()) + ".ini";
    made_.push_back(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    EXPECT_TRUE(out) << "cannot write " << path;
    return path;
  }

  static std::string BytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // One value through a buffer of the size the store's readers see: the limit and its 0.
  static std::string FunctionsValue(const std::string& path, const std::string& section,
                                    const std::string& key) {
    char buffer[kProfileValueLimit + 1];
    const DWORD size = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer,
                                                sizeof buffer, path.c_str());
    return std::string(buffer, size);
  }

  // The key list, each name followed by its 0 (the list's closing second 0 left off).
  static std::string FunctionsKeyNames(const std::string& path, const std::string& section) {
    std::vector<char> buffer(kProfileKeyListLimit + 2);
    const DWORD size = GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(),
                                                static_cast<DWORD>(buffer.size()), path.c_str());
    return std::string(buffer.data(), size);
  }

 private:
  std::string folder_;
  std::vector<std::string> made_;
};

std::string Shown(const std::string& bytes) { return ::testing::PrintToString(bytes); }

struct ReadCase {
  const char* what;
  std::string file;
  std::vector<std::string> sections;  // each asked for its key list and for every key below
  std::vector<std::string> keys;
  // Set where the store follows the documentation against what the functions give here: the
  // file as the documentation reads it.
  const char* documented_as = nullptr;
};

TEST_F(ProfileFunctionsTest, ReadsOfHandEditedFilesAgree) {
  const ReadCase cases[] = {
      {"plain keys, CR LF",
       "[tumbo]\r\nJPG=abc\r\nGIF=GIF8\r\n",
       {"tumbo", "missing"},
       {"JPG", "GIF", "PNG"}},
      {"plain keys, LF", "[tumbo]\nJPG=abc\nGIF=GIF8\n", {"tumbo"}, {"JPG", "GIF"}},
      {"last line without its end", "[tumbo]\r\nA=1\r\nB=last", {"tumbo"}, {"A", "B"}},
      {"names in other letter case",
       "[TUMBO]\r\njPg=abc\r\nGif=x\r\n",
       {"tumbo", "Tumbo"},
       {"JPG", "jpg", "GIF"}},
      {"blanks around names and values",
       "  [ tumbo ]  \r\n \t JPG \t=\t a b \t\r\nK =v\r\n",
       {"tumbo"},
       {"JPG", "K"}},
      {"values in double quotes",
       "[tumbo]\r\nK=\"a b\"\r\nL=\" padded \"\r\nM=\"\"x\"\"\r\nN=\"open\r\nO=\"\r\nP=\"\"\r\n",
       {"tumbo"},
       {"K", "L", "M", "N", "O", "P"}},
      // Documented: a value enclosed in single or double quotation marks reads without them.
      {"values in single quotes",
       "[tumbo]\r\nK='a b'\r\nL=' padded '\r\nM=''x''\r\nN='open\r\nO='\r\nP='x\"\r\nQ=\"'x'\"\r\n",
       {"tumbo"},
       {"K", "L", "M", "N", "O", "P", "Q"}},
      {"long values",
       "[tumbo]\r\nV=" + std::string(300, 'v') + "\r\nW=" + std::string(254, 'w') +
           "\r\nX=" + std::string(255, 'x') + "\r\nQ=\"" + std::string(260, 'q') + "\"\r\n",
       {"tumbo"},
       {"V", "W", "X", "Q"}},
      {"duplicate sections and keys",
       "[tumbo]\r\nK=1\r\nk=2\r\n[x]\r\nK=x\r\n[TUMBO]\r\nK=3\r\nL=4\r\n",
       {"tumbo", "x"},
       {"K", "L"}},
      {"comments and lines without '='",
       "[tumbo]\r\n;K=commented\r\n  ; L=also\r\nnoequals\r\nK=real\r\n",
       {"tumbo"},
       {"K", "L", "noequals"}},
      // Documented: a key is "key=string" under a "[section]" line; a line with no name before
      // its '=' names no key.
      {"a line with an empty key name",
       "[tumbo]\r\n=empty\r\nK=1\r\n",
       {"tumbo"},
       {"K", ""},
       "[tumbo]\r\nK=1\r\n"},
      // Documented: keys are read from under their section's heading; lines above the first
      // heading are under none.
      {"key lines above the first section",
       "A=top\r\nB=also\r\n[tumbo]\r\nK=1\r\n",
       {"tumbo", ""},
       {"A", "B", "K"},
       "[tumbo]\r\nK=1\r\n"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = FileOf(c.file);
    const std::string documented_path = c.documented_as ? FileOf(c.documented_as) : path;
    for (const std::string& section : c.sections) {
      SCOPED_TRACE("section " + Shown(section));
      const std::string list = KeyListBytes(ProfileKeyNames(c.file, section));
      EXPECT_EQ(list, FunctionsKeyNames(documented_path, section)) << "the key list";
      if (c.documented_as && list != FunctionsKeyNames(path, section)) {
        std::printf(
            "  %s, [%s]: the key list follows the documentation; here the functions "
            "give %s\n",
            c.what, section.c_str(), Shown(FunctionsKeyNames(path, section)).c_str());
      }
      for (const std::string& key : c.keys) {
        SCOPED_TRACE("key " + Shown(key));
        const std::string value = ProfileReadValue(c.file, section, key);
        EXPECT_EQ(value, FunctionsValue(documented_path, section, key));
        if (c.documented_as && value != FunctionsValue(path, section, key)) {
          std::printf(
              "  %s, [%s] %s: the value follows the documentation; here the functions "
              "give %s\n",
              c.what, section.c_str(), key.c_str(),
              Shown(FunctionsValue(path, section, key)).c_str());
        }
      }
    }
  }
}

// A buffer of the store's limit plus one for the 0 holds the first kProfileValueLimit bytes of a
// longer value: the functions cut where the store does, not a byte earlier or later.
TEST_F(ProfileFunctionsTest, LongValueIsCutWhereTheStoreCutsIt) {
  const std::string file = "[tumbo]\r\nV=" + std::string(300, 'v') + "\r\n";
  const std::string path = FileOf(file);
  char buffer[kProfileValueLimit + 1];
  const DWORD size =
      GetPrivateProfileStringA("tumbo", "V", "", buffer, sizeof buffer, path.c_str());
  EXPECT_EQ(size, kProfileValueLimit);
  EXPECT_EQ(ProfileReadValue(file, "tumbo", "V").size(), size);
  EXPECT_EQ(ProfileWholeValue(file, "tumbo", "V").size(), 300u);
}

struct WriteCase {
  const char* what;
  std::string file;
  std::string section;
  std::string key;
  std::string value;
  // Asked after the write, with the written key: their values and their sections' key lists.
  std::vector<std::string> sections;
  std::vector<std::string> keys;
};

// Each write goes through the store (on the bytes) and through the functions (on a file); then
// both results are read by both: the store's bytes by the functions too, the functions' file's
// bytes by the store too.
TEST_F(ProfileFunctionsTest, WritesReadBackAlike) {
  const WriteCase cases[] = {
      {"a new key into an existing section",
       "[tumbo]\r\nA=1\r\n\r\n[other]\r\nB=2\r\n",
       "tumbo",
       "N",
       "new",
       {"tumbo", "other"},
       {"A", "B", "N"}},
      {"a new key, LF file", "[tumbo]\nA=1\n; note\n", "tumbo", "N", "new", {"tumbo"}, {"A", "N"}},
      {"a new key after a last line without its end",
       "[tumbo]\r\nA=1",
       "tumbo",
       "B",
       "2",
       {"tumbo"},
       {"A", "B"}},
      {"a new section", "[tumbo]\r\nA=1\r\n", "added", "K", "v", {"tumbo", "added"}, {"A", "K"}},
      {"a new section after a last line without its end",
       "[tumbo]\nA=1",
       "added",
       "K",
       "v",
       {"tumbo", "added"},
       {"A", "K"}},
      {"a new section into an empty file", "", "tumbo", "K", "v", {"tumbo"}, {"K"}},
      {"an existing key named in other letter case",
       "[TUMBO]\r\njpg=old\r\nB=2\r\n",
       "tumbo",
       "JPG",
       "new",
       {"tumbo"},
       {"JPG", "B"}},
      {"an existing key with blanks around it",
       "[tumbo]\r\n  A  =  old  \r\nB=2\r\n",
       "tumbo",
       "A",
       "new",
       {"tumbo"},
       {"A", "B"}},
      {"the first of duplicate sections and keys",
       "[tumbo]\r\nK=1\r\nk=2\r\n[x]\r\nK=x\r\n[tumbo]\r\nK=3\r\nL=4\r\n",
       "tumbo",
       "K",
       "9",
       {"tumbo", "x"},
       {"K", "L"}},
      {"a new key beside comments and lines without '='",
       "[tumbo]\r\n;K=commented\r\nnoequals\r\nA=1\r\n",
       "tumbo",
       "K",
       "set",
       {"tumbo"},
       {"A", "K"}},
      {"an empty value", "[tumbo]\r\nA=1\r\nB=2\r\n", "tumbo", "A", "", {"tumbo"}, {"A", "B"}},
      {"a long value",
       "[tumbo]\r\nA=1\r\n",
       "tumbo",
       "L",
       std::string(300, 'z'),
       {"tumbo"},
       {"A", "L"}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string by_store = ProfileSetValue(c.file, c.section, c.key, c.value);
    const std::string by_store_path = FileOf(by_store);
    const std::string by_functions_path = FileOf(c.file);
    ASSERT_TRUE(WritePrivateProfileStringA(c.section.c_str(), c.key.c_str(), c.value.c_str(),
                                           by_functions_path.c_str()));
    const std::string by_functions = BytesOf(by_functions_path);
    SCOPED_TRACE("written by the store " + Shown(by_store) + ", by the functions " +
                 Shown(by_functions));

    for (const std::string& section : c.sections) {
      SCOPED_TRACE("section " + Shown(section));
      const std::string list = FunctionsKeyNames(by_functions_path, section);
      EXPECT_EQ(KeyListBytes(ProfileKeyNames(by_store, section)), list) << "the store's key list";
      EXPECT_EQ(FunctionsKeyNames(by_store_path, section), list)
          << "the key list of the store's bytes, read by the functions";
      EXPECT_EQ(KeyListBytes(ProfileKeyNames(by_functions, section)), list)
          << "the key list of the functions' bytes, read by the store";
      for (const std::string& key : c.keys) {
        SCOPED_TRACE("key " + key);
        const std::string value = FunctionsValue(by_functions_path, section, key);
        EXPECT_EQ(ProfileReadValue(by_store, section, key), value) << "the store's value";
        EXPECT_EQ(FunctionsValue(by_store_path, section, key), value)
            << "the value of the store's bytes, read by the functions";
        EXPECT_EQ(ProfileReadValue(by_functions, section, key), value)
            << "the value of the functions' bytes, read by the store";
      }
    }
  }
}

// Values on the edge of the store's quoting (blanks at an end, pairs of quotes of either kind,
// quotes that do not pair, bytes with a meaning at a line's start): whether or not the store puts
// them in quotes, the functions must read its bytes back as the value (cut to the read limit),
// as the store itself does.
TEST_F(ProfileFunctionsTest, ValuesTheStoreQuotesReadBackUnderTheFunctions) {
  const std::string values[] = {
      " lead",      "trail ", "\t",      "\"q\"", "\"\"",
      "'s'",        "''",     "\"'s'\"", "'\"",   "\t\"\t",
      "' padded '", "a=b",    ";x",      "[s]",   "\"" + std::string(300, 'q') + "\"",
  };
  for (const std::string& file : {"[tumbo]\r\nA=1\r\n"s, "[tumbo]\nK=old\n"s}) {
    for (const std::string& value : values) {
      SCOPED_TRACE(Shown(file) + " K=" + Shown(value));
      const std::string after = ProfileSetValue(file, "tumbo", "K", value);
      const std::string expected = value.substr(0, kProfileValueLimit);
      EXPECT_EQ(ProfileReadValue(after, "tumbo", "K"), expected);
      EXPECT_EQ(FunctionsValue(FileOf(after), "tumbo", "K"), expected)
          << "the functions read " << Shown(after);
    }
  }
}

}  // namespace
}  // namespace tumbo
