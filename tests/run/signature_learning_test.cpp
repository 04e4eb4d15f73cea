// Signature learning: what a sample adds to the settings file, and the samples it refuses.
#include <string>
#include <vector>

#include "platform/error.h"
#include "run_fixture.h"
#include "settings/settings_file.h"

namespace tumbo::testing {
namespace {

// Each test drives whole runs on the fixture's in-memory files, with a sample path as the command
// line and the settings file beside kProgram.
class SignatureLearningTest : public RunFixture {
 protected:
  // Reads through a fresh SettingsFile on the same fake files and process, so it sees what the
  // last run wrote.
  std::string ReadKey(const std::string& key) {
    return SettingsFile(files, process).Read(key).value();
  }
  // The one window call a learning run makes when the key is stored; type is the upper-case
  // extension.
  std::string Added(const std::string& type) {
    return "Message Best-guess file header information for " + type +
           " file types has been added to the INI file.";
  }
};

TEST_F(SignatureLearningTest, StoresTheUpperCaseExtensionWithTheFirstTwoBytes) {
  const struct {
    const char* path;
    std::string content;
    const char* type;
    std::string signature;
  } cases[] = {
      {"/data/song.ogg", "\x4F\x67\x67\x53 rest", "OGG", "\x4F\x67"},
      {"/data/photo.Jpeg", "\xFF\xD8\xFF\xE1", "JPEG", "\xFF\xD8"},
      {"/data/archive.tar.gz", "\x1F\x8B\x08", "GZ", "\x1F\x8B"},
      {"/data/Old.Data/notes.txt", "Hi", "TXT", "Hi"},
      {"/data/blank.txt", "A ", "TXT", "A "},
  };
  // The cases share one settings file, so each run adds its own key. The calls are cleared so each
  // run's single message is checked alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    files.AddFile(c.path, c.content);
    windows.calls.clear();

    EXPECT_EQ(Drive(c.path), kExitDone);

    EXPECT_EQ(windows.calls, std::vector<std::string>{Added(c.type)});
    EXPECT_EQ(ReadKey(c.type), c.signature);
  }
  // A .jpeg sample is a type of its own; JPG keeps its built-in signature.
  EXPECT_EQ(ReadKey("JPG"), std::string("\xFF\xD8\xFF\xE0", 4));
}

// The learned two-byte JPG value replaces the four-byte built-in. The later seeding must keep it
// rather than restore the built-in.
TEST_F(SignatureLearningTest, LearnedSignatureReplacesABuiltInOneAndSurvivesTheNextSeeding) {
  files.AddFile("/data/photo.jpg", "\xFF\xD8\xFF\xDB");
  EXPECT_EQ(Drive("/data/photo.jpg"), kExitDone);
  EXPECT_EQ(ReadKey("JPG"), "\xFF\xD8");

  Seed();
  EXPECT_EQ(ReadKey("JPG"), "\xFF\xD8");
  // Replaced in its own line, not added again.
  EXPECT_EQ(Settings().find("JPG="), Settings().rfind("JPG="));
}

// Every refused argument is quoted verbatim in the message, so a quoted path shows doubled quotes.
// A folder, a hidden file, a missing file and an unmatched wildcard are all treated alike.
TEST_F(SignatureLearningTest, ArgumentThatIsNoNormalFileGetsTheIsntAFileMessage) {
  files.AddFile("/data/song.ogg", "OggS");
  files.AddFile("/data/.hidden.ogg", "OggS");
  files.AddFolder("/data/Music");
  Seed();
  const std::string seeded = Settings();
  const struct {
    const char* argument;
    const char* message;
  } cases[] = {
      {"\"/data/song.ogg\"", "\"\"/data/song.ogg\"\" isn't a file"},
      {"/data/Music", "\"/data/Music\" isn't a file"},
      {"/data/.hidden.ogg", "\"/data/.hidden.ogg\" isn't a file"},
      {"/data/missing.ogg", "\"/data/missing.ogg\" isn't a file"},
      {"/data/*.xyz", "\"/data/*.xyz\" isn't a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    windows.calls.clear();
    EXPECT_EQ(Drive(c.argument), kExitExpected);
    EXPECT_EQ(windows.calls, std::vector<std::string>{std::string("Message ") + c.message});
    EXPECT_EQ(Settings(), seeded);
  }
}

// Refusal rules: fewer than two bytes; a first byte of zero or line feed; a second byte of zero,
// carriage return or line feed; no extension; or an extension naming a bookkeeping key in any
// letter case. Trailing spaces are dropped from the extension, so "x.program " still gives
// PROGRAM, while "FILE. " has none.
TEST_F(SignatureLearningTest, RefusedSamplesLeaveTheSettingsFileByteIdentical) {
  const std::string nothing = " Nothing has been added to the INI file.";
  const struct {
    const char* path;
    std::string content;
    std::string message;
  } cases[] = {
      {"/data/one.ogg", "O",
       "\"/data/one.ogg\" is too short: a file needs at least two bytes of file header "
       "information." +
           nothing},
      {"/data/empty.ogg", "",
       "\"/data/empty.ogg\" is too short: a file needs at least two bytes of file header "
       "information." +
           nothing},
      {"/data/zero.dat", std::string("\0\x01", 2),
       "\"/data/zero.dat\" begins with a byte that the INI file cannot hold as file header "
       "information." +
           nothing},
      {"/data/line.dat", "\nX",
       "\"/data/line.dat\" begins with a byte that the INI file cannot hold as file header "
       "information." +
           nothing},
      // Stored, they would be cut to the first byte, which begins far more blocks than the type.
      {"/data/half.lnk", std::string("L\0\0\0", 4),
       "\"/data/half.lnk\" has a second byte that the INI file cannot hold as file header "
       "information." +
           nothing},
      {"/data/cr.dat", "A\rB",
       "\"/data/cr.dat\" has a second byte that the INI file cannot hold as file header "
       "information." +
           nothing},
      {"/data/lf.dat", "A\n",
       "\"/data/lf.dat\" has a second byte that the INI file cannot hold as file header "
       "information." +
           nothing},
      {"/data/README", "Hello",
       "\"/data/README\" has no file extension to use as a file type." + nothing},
      {"/data/FILE.", "Hello",
       "\"/data/FILE.\" has no file extension to use as a file type." + nothing},
      {"/data/FILE. ", "Hello",
       "\"/data/FILE. \" has no file extension to use as a file type." + nothing},
      {"/data/x.program ", "MZ",
       "PROGRAM names a setting of the INI file itself and cannot be used as a file type." +
           nothing},
      {"/data/x.program", "MZ",
       "PROGRAM names a setting of the INI file itself and cannot be used as a file type." +
           nothing},
      {"/data/x.IniFile", "/etc/passwd",
       "INIFILE names a setting of the INI file itself and cannot be used as a file type." +
           nothing},
  };
  // The samples exist before the seeding, so the snapshot taken next is the baseline that every
  // refused run must leave byte-identical.
  for (const auto& c : cases) files.AddFile(c.path, c.content);
  Seed();
  const std::string seeded = Settings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    windows.calls.clear();
    EXPECT_EQ(Drive(c.path), kExitExpected);
    EXPECT_EQ(windows.calls, std::vector<std::string>{"Message " + c.message});
    EXPECT_EQ(Settings(), seeded);
  }
}

// A type holding '=' and a read-only settings file both end in the "could not be added" message.
// Its head ends in a CRLF before the reason, and the file is unchanged.
TEST_F(SignatureLearningTest, WriteThatDidNotTakeEffectIsReportedAsNotStored) {
  files.AddFile("/data/song.ogg", "OggS");
  files.AddFile("/data/odd.a=b", "OggS");
  Seed();
  const std::string seeded = Settings();
  const struct {
    const char* path;
    const char* type;
    bool read_only;
    const char* reason;
  } cases[] = {
      {"/data/odd.a=b", "A=B", false, "'='"},
      {"/data/song.ogg", "OGG", true, "Permission denied"},
  };
  // The order of the cases matters: MakeReadOnly is never undone, so the A=B case must run while
  // the file is still writable.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.read_only) files.MakeReadOnly(kSettings);
    windows.calls.clear();

    EXPECT_EQ(Drive(c.path), kExitExpected);

    const std::vector<std::string> messages = CallsOf("Message");
    ASSERT_EQ(messages.size(), 1u);
    const std::string head = "File header information for " + std::string(c.type) +
                             " file types could not be added to the INI file " + kSettings +
                             ".\r\n";
    EXPECT_EQ(messages[0].substr(0, head.size()), head);
    EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    EXPECT_EQ(messages[0].find("has been added"), std::string::npos);
    EXPECT_EQ(Settings(), seeded);
  }
}

// The wildcard matches song.ogg yet names no file. The run gives a false result with no window
// call, no file left open and the settings untouched.
TEST_F(SignatureLearningTest, WildcardThatMatchesButNamesNoFileFailsAtTheOpen) {
  files.AddFile("/data/song.ogg", "OggS");
  Seed();
  const std::string seeded = Settings();

  process.command_line = "/data/*.ogg";
  EXPECT_FALSE(DriveRun(files, process, windows));
  EXPECT_EQ(files.OpenFileCount(), 0);

  EXPECT_TRUE(windows.calls.empty());
  EXPECT_EQ(Settings(), seeded);
}

}  // namespace
}  // namespace tumbo::testing
