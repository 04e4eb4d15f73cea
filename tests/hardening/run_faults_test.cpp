// Faults around a run, on the in-memory file services: a destination that cannot be written, CHK
// files that cannot be read or vanish, settings files that cannot be written or are damaged,
// huge or full of keys, and a settings write of another run that lands in the middle of the
// seeding. What must hold: the error report names the file, what was recovered stays, the CHK
// files and the settings file are never damaged, and a run over a strange settings file still
// recovers what its key list names.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fakes/forwarding_file_services.h"
#include "run/run_fixture.h"
#include "run/run_program.h"
#include "settings/profile_store.h"
#include "settings/settings_file.h"

namespace tumbo::testing {
namespace {

const std::string kJpg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(4092, 'j');
const std::string kZip = std::string(128, '-') + "PK" + std::string(126, 'z');
const std::string kExe = "MZ" + std::string(126, 'm');

class RunFaultsTest : public RunFixture {
 protected:
  RunFaultsTest() {
    files.AddFile("/lost/FILE0000.CHK", kJpg);
    files.AddFile("/lost/FILE0001.CHK", kZip);
    files.AddFile("/lost/FILE0002.CHK", kExe);
  }

  int Recover() {
    windows.dest_answers = {"/out"};
    process.command_line = "/lost/FILE0000.CHK";
    return RunProgram(files, process, windows);
  }

  // Every file under /out with its content.
  std::map<std::string, std::string> Recovered() const {
    std::map<std::string, std::string> found;
    for (const std::string& path : files.AllFiles()) {
      if (path.rfind("/out/", 0) == 0) found[path] = *files.Contents(path);
    }
    return found;
  }

  // The settings file with its Program line replaced by line.
  std::string WithProgramLine(const std::string& line) const {
    std::string content = Settings();
    const std::size_t begin = content.find("Program=");
    const std::size_t end = content.find_first_of("\r\n", begin);
    return content.replace(begin, end - begin, line);
  }

  void ExpectChkFilesUnchanged() {
    EXPECT_EQ(files.Contents("/lost/FILE0000.CHK"), kJpg);
    EXPECT_EQ(files.Contents("/lost/FILE0001.CHK"), kZip);
    EXPECT_EQ(files.Contents("/lost/FILE0002.CHK"), kExe);
  }

  // What the three CHK files give under the built-in signatures.
  static std::map<std::string, std::string> AllRecovered() {
    return {{"/out/FILE0000.JPG", kJpg},
            {"/out/FILE0001.ZIP", kZip.substr(128)},
            {"/out/FILE0002.EXE", kExe},
            {"/out/FILE0002.DLL", kExe},
            {"/out/FILE0002.OCX", kExe}};
  }
};

// ---- Files that cannot be read or written during the recovery

TEST_F(RunFaultsTest, UnwritableDestinationAndUnreadableChkFilesEndWithAReportNamingTheFile) {
  const struct {
    const char* what;
    std::function<void(MemoryFileServices&)> fault;
    std::string named;                             // the path the error report names
    std::map<std::string, std::string> recovered;  // what stays in /out
  } cases[] = {
      {"destination folder cannot be written",
       [](MemoryFileServices& fs) { fs.MakeReadOnly("/out"); },
       "/out/FILE0000.JPG",
       {}},
      {"a CHK file that cannot be read",
       [](MemoryFileServices& fs) { fs.MakeUnreadable("/lost/FILE0001.CHK"); },
       "/lost/FILE0001.CHK",
       {{"/out/FILE0000.JPG", kJpg}}},
      {"a CHK file that vanishes after it was listed",
       [](MemoryFileServices& fs) { fs.VanishAfterListing("/lost/FILE0001.CHK"); },
       "/lost/FILE0001.CHK",
       {{"/out/FILE0000.JPG", kJpg}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& path : files.AllFiles()) {
      if (path.rfind("/out/", 0) == 0) files.Remove(path);
    }
    Seed();
    windows.calls.clear();
    c.fault(files);

    EXPECT_EQ(Recover(), kExitErrorReport);
    const std::vector<std::string> errors = CallsOf("Error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.named), std::string::npos) << errors[0];
    EXPECT_EQ(Recovered(), c.recovered);
    if (std::string(c.what).find("vanishes") == std::string::npos) ExpectChkFilesUnchanged();

    // Undo the fault for the next case.
    files.Remove("/out");
    files.AddFolder("/out");
    files.AddFile("/lost/FILE0001.CHK", kZip);
  }
}

// ---- Settings files that cannot be written, or hold strange things

std::string Garbage(std::size_t size) {
  std::mt19937 random(20261213);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST_F(RunFaultsTest, RecoveryIsRightWhateverTheSettingsFileIsLike) {
  const std::string moved = "Program=/old/place/tumbo";  // makes the seeding want to write
  const struct {
    const char* what;
    std::function<void()> prepare;
    bool file_must_stay;  // whether the run may not change a byte of the settings file
  } cases[] = {
      {"settings file read-only",
       [&] {
         files.AddFile(kSettings, WithProgramLine(moved));
         files.MakeReadOnly(kSettings);
       },
       true},
      {"settings folder read-only",
       [&] {
         files.AddFile(kSettings, WithProgramLine(moved));
         files.MakeReadOnly("/opt/tumbo");
       },
       true},
      {"binary garbage before any section", [&] { files.AddFile(kSettings, Garbage(64 * 1024)); },
       false},
      {"a line of 1 MB, and a key whose value is 1 MB",
       [&] {
         const std::string end = LineEnd();
         std::string content = WithProgramLine(moved);
         const std::size_t jpg = content.find("JPG=");
         content.insert(
             jpg, ";" + std::string(1 << 20, 'c') + end + "BIG=" + std::string(1 << 20, 'B') + end);
         files.AddFile(kSettings, content);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files.Remove("/opt/tumbo");
    files.AddFile(kProgram,
                  "\x7f"
                  "ELF");
    files.Remove("/out");
    files.AddFolder("/out");
    Seed();
    c.prepare();
    const std::string before = Settings();
    windows.calls.clear();

    EXPECT_EQ(Recover(), kExitDone);
    EXPECT_TRUE(CallsOf("Error").empty());
    EXPECT_EQ(Recovered(), AllRecovered());
    ExpectChkFilesUnchanged();
    const std::string after = Settings();
    if (c.file_must_stay) {
      EXPECT_TRUE(after == before) << "the settings file changed";
    } else {
      // Only the Program line changed or lines were added: every line of the old file is
      // still there, in order.
      std::size_t at = 0;
      std::size_t start = 0;
      while (start < before.size()) {
        std::size_t end = before.find('\n', start);
        end = end == std::string::npos ? before.size() : end + 1;
        const std::string line = before.substr(start, end - start);
        if (line.rfind("Program=", 0) != 0) {
          const std::size_t found = after.find(line, at);
          ASSERT_NE(found, std::string::npos) << "an old line is gone at byte " << start;
          at = found + line.size();
        }
        start = end;
      }
    }
    files.Remove("/opt/tumbo");  // read-only marks go with it
  }
}

TEST_F(RunFaultsTest, FiftyThousandKeysAreCutAtTheKeyListLimitAndTheRunFollowsTheList) {
  Seed();
  const std::string end = LineEnd();
  std::string content = Settings();
  for (int i = 0; i < 50000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "K%05d", i);
    // K00010 lies well inside the cut list, K49000 far behind it; both would find something.
    const std::string value = i == 10 ? "MZ" : i == 49000 ? "PK" : "\x01\x02 nothing";
    content += name + std::string("=") + value + end;
  }
  files.AddFile(kSettings, content);
  const ProfileKeyList names = ProfileKeyNames(content, "tumbo");
  std::string list;  // as the platform's buffer holds it
  for (const std::string& name : names.names) list.append(name).push_back('\0');
  if (names.last_name_cut) list.pop_back();
  ASSERT_EQ(list.size(), kProfileKeyListLimit);

  EXPECT_EQ(Recover(), kExitDone);

  // Exactly the types of the cut list are scanned, in order, the cut last name among them.
  std::vector<std::string> expected;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t zero = list.find('\0', start);
    if (zero == std::string::npos) zero = list.size();
    const std::string name = list.substr(start, zero - start);
    if (name != "Program" && name != "IniFile") expected.push_back(name);
    start = zero + 1;
  }
  EXPECT_EQ(CallsOf("Type"), expected);
  std::map<std::string, std::string> recovered = AllRecovered();
  recovered["/out/FILE0002.K00010"] = kExe;
  // The list ends in a name cut short, which names no key: it reads empty, and the empty
  // signature copies every CHK file whole.
  ASSERT_NE(list.back(), '\0');
  const std::string cut_name = expected.back();
  ASSERT_EQ(ProfileReadValue(content, "tumbo", cut_name), "");
  recovered["/out/FILE0000." + cut_name] = kJpg;
  recovered["/out/FILE0001." + cut_name] = kZip;
  recovered["/out/FILE0002." + cut_name] = kExe;
  EXPECT_EQ(Recovered(), recovered);
  EXPECT_EQ(Settings(), content);
}

// ---- Another run's write in the middle of the seeding

// File services that let a test run something of its own just before the n-th update lock is
// taken, as another process could do between a read and the write it leads to.
class InterleavingFileServices : public ForwardingFileServices {
 public:
  using ForwardingFileServices::ForwardingFileServices;

  int lock_number = 0;  // run `between` before this lock (1 = the first)
  std::function<void()> between;
  int locks = 0;

  Result<std::unique_ptr<FileLock>> LockForUpdate(const std::string& path) override {
    if (++locks == lock_number && between) between();
    return ForwardingFileServices::LockForUpdate(path);
  }
};

// A first start seeds JPG while another run learns a JPG signature: the learned value was read
// as missing by the seeding, but is written before the seeding takes the lock for its own write.
// The seeding must look again under the lock and leave the learned value alone.
TEST_F(RunFaultsTest, SeedingDoesNotOverwriteAValueLearnedBetweenItsReadAndItsWrite) {
  InterleavingFileServices interleaved(files);
  interleaved.lock_number = 3;  // Program, IniFile, then JPG
  interleaved.between = [this] {
    EXPECT_TRUE(SettingsFile(files, process).Write("JPG", "\xFF\xD8"));
  };
  EXPECT_TRUE(SettingsFile(interleaved, process).SeedDefaults());
  const SettingsFile settings(files, process);
  EXPECT_EQ(settings.Read("JPG"), "\xFF\xD8");
  EXPECT_EQ(settings.Read("GIF"), "GIF8");
}

}  // namespace
}  // namespace tumbo::testing
