// End-to-end runs of the built program (its terminal form) on real file systems: a destination
// that fills up or is read-only (small tmpfs mounts of the test's own, skipped where mounting is
// not allowed), settings files and program folders that cannot be written, ten thousand CHK
// files, names with spaces, non-UTF-8 bytes and leading dashes, and two runs at once on one
// settings file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

const std::string kJpgSignature = "\xFF\xD8\xFF\xE0";

// n bytes of a fixed pattern that no built-in signature begins with at a block start.
std::string Filler(std::size_t n, char c = '.') { return std::string(n, c); }

struct Result {
  int status = -1;
  std::string out, err;
};

// A program folder with a copy of the built program (its settings file lies beside it), a CHK
// folder and a destination, in a fresh temporary folder.
class ProgramFaultsTest : public ::testing::Test {
 protected:
  ProgramFaultsTest() {
    char name[] = "/tmp/tumbo-hardening-XXXXXX";
    root_ = ::mkdtemp(name);
    for (const char* sub : {"prog", "home", "config", "lost", "out", "io"}) {
      fs::create_directories(At(sub));
    }
    fs::copy_file(TUMBO_PROGRAM, At("prog/tumbo"));
    fs::permissions(At("prog/tumbo"), fs::perms::owner_all);
  }
  ~ProgramFaultsTest() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string At(const std::string& relative) const { return root_ + "/" + relative; }
  std::string Program() const { return At("prog/tumbo"); }
  std::string Settings() const { return At("prog/tumbo.ini"); }

  // Starts the program with one argument (none when arg is null) and input as its standard
  // input, in folder cwd; gives its process id. Output goes to files under io/.
  pid_t Start(const char* arg, const std::string& input, const std::string& cwd = "/",
              const std::string& program = "") {
    const std::string tag = std::to_string(started_++);
    WriteAll(At("io/in" + tag), input);
    const std::string exe = program.empty() ? Program() : program;
    const std::string in = At("io/in" + tag), out = At("io/out" + tag), err = At("io/err" + tag);
    const std::string home = "HOME=" + At("home"), config = "XDG_CONFIG_HOME=" + At("config");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      const int fd_in = ::open(in.c_str(), O_RDONLY);
      const int fd_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int fd_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd_in, 0);
      ::dup2(fd_out, 1);
      ::dup2(fd_err, 2);
      if (::chdir(cwd.c_str()) != 0) std::_Exit(126);
      char* env[] = {const_cast<char*>(home.c_str()), const_cast<char*>(config.c_str()),
                     const_cast<char*>("LC_ALL=C"), const_cast<char*>("PATH=/usr/bin:/bin"),
                     nullptr};
      char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(arg), nullptr};
      ::execve(exe.c_str(), argv, env);
      std::_Exit(127);
    }
    tags_[pid] = tag;
    return pid;
  }

  Result Wait(pid_t pid) {
    Result result;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = ReadAll(At("io/out" + tags_[pid]));
    result.err = ReadAll(At("io/err" + tags_[pid]));
    return result;
  }

  Result Run(const char* arg, const std::string& input, const std::string& cwd = "/") {
    return Wait(Start(arg, input, cwd));
  }

  Result Recover(const std::string& dest) {
    const std::string chk = At("lost/FILE0000.CHK");
    return Run(chk.c_str(), dest + "\n");
  }

  // Mounts a tmpfs of the test's own at relative; false where mounting is not allowed.
  bool MountTmpfs(const std::string& relative, const char* options) {
    fs::create_directories(At(relative));
    if (::mount("tmpfs", At(relative).c_str(), "tmpfs", 0, options) != 0) return false;
    mounts_.push_back(At(relative));
    return true;
  }
  bool RemountReadOnly(const std::string& relative) {
    return ::mount(nullptr, At(relative).c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

  // Every regular file below relative with its content.
  std::map<std::string, std::string> FilesIn(const std::string& relative) const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(At(relative))) {
      if (entry.is_regular_file()) found[entry.path().filename()] = ReadAll(entry.path());
    }
    return found;
  }

  // The standard CHK folder: a JPG, a ZIP in the second block, an "MZ" file and one without
  // any signature.
  void MakeChkFiles() {
    WriteAll(At("lost/FILE0000.CHK"), kJpgSignature + Filler(252, 'j'));
    WriteAll(At("lost/FILE0001.CHK"), Filler(128, '-') + "PK" + Filler(126, 'z'));
    WriteAll(At("lost/FILE0002.CHK"), "MZ" + Filler(126, 'm'));
    WriteAll(At("lost/FILE0003.CHK"), Filler(300, 'x'));
    chk_before_ = FilesIn("lost");
  }
  std::map<std::string, std::string> Expected() const {
    return {{"FILE0000.JPG", chk_before_.at("FILE0000.CHK")},
            {"FILE0001.ZIP", chk_before_.at("FILE0001.CHK").substr(128)},
            {"FILE0002.EXE", chk_before_.at("FILE0002.CHK")},
            {"FILE0002.DLL", chk_before_.at("FILE0002.CHK")},
            {"FILE0002.OCX", chk_before_.at("FILE0002.CHK")}};
  }
  void ExpectChkFilesUnchanged() { EXPECT_EQ(FilesIn("lost"), chk_before_); }

  std::string root_;
  std::vector<std::string> mounts_;
  std::map<pid_t, std::string> tags_;
  std::map<std::string, std::string> chk_before_;
  int started_ = 0;
};

// ---- A destination that fills up or cannot be written

TEST_F(ProgramFaultsTest, FullDiskEndsWithAReportNamingTheFileAndKeepsThePartialCopy) {
  if (!MountTmpfs("small", "size=1m")) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  const std::string chk = kJpgSignature + Filler(3 * 1024 * 1024 - 4, 'j');
  WriteAll(At("lost/FILE0000.CHK"), chk);

  const Result result = Recover(At("small"));

  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("tumbo: Cannot write " + At("small/FILE0000.JPG") +
                            ": No space left on device"),
            std::string::npos)
      << result.err;
  const std::string partial = ReadAll(At("small/FILE0000.JPG"));
  EXPECT_GT(partial.size(), 0u);
  EXPECT_LT(partial.size(), chk.size());
  EXPECT_TRUE(chk.compare(0, partial.size(), partial) == 0) << "the partial copy is no prefix";
  EXPECT_TRUE(ReadAll(At("lost/FILE0000.CHK")) == chk);
}

TEST_F(ProgramFaultsTest, ReadOnlyDestinationEndsWithAReportNamingTheFile) {
  if (!MountTmpfs("ro", "size=1m")) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  ASSERT_TRUE(RemountReadOnly("ro"));
  MakeChkFiles();

  const Result result = Recover(At("ro"));

  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("tumbo: Cannot open " + At("ro/FILE0000.JPG") +
                            " for writing: Read-only file system"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(FilesIn("ro").empty());
  ExpectChkFilesUnchanged();
}

// ---- Settings that cannot be written

TEST_F(ProgramFaultsTest, ReadOnlySettingsFileIsUsedAndNeverChanged) {
  MakeChkFiles();
  ASSERT_EQ(Recover(At("out")).status, 0);  // first start: writes the settings file
  fs::remove_all(At("out"));
  fs::create_directory(At("out"));
  std::string settings = ReadAll(Settings());
  // A hand-made type, so that the run has something only this file can tell it.
  settings += "TXT=xxx\r\n";
  WriteAll(Settings(), settings);
  ::chmod(Settings().c_str(), 0444);

  const Result recovery = Recover(At("out"));
  EXPECT_EQ(recovery.status, 0) << recovery.err;
  auto expected = Expected();
  expected["FILE0003.TXT"] = chk_before_["FILE0003.CHK"];
  EXPECT_EQ(FilesIn("out"), expected);

  WriteAll(At("io/song.ogg"), "OggS");
  const Result learning = Run(At("io/song.ogg").c_str(), "");
  EXPECT_EQ(learning.status, 1);
  EXPECT_NE(learning.out.find("could not be added"), std::string::npos) << learning.out;
  EXPECT_EQ(ReadAll(Settings()), settings);
  ExpectChkFilesUnchanged();
}

TEST_F(ProgramFaultsTest, ReadOnlyProgramFolder) {
  if (!MountTmpfs("ro-prog", "size=256m")) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  MakeChkFiles();
  fs::copy_file(Program(), At("ro-prog/tumbo"));
  // With a settings file of its own: read, never changed.
  {
    ASSERT_EQ(Recover(At("out")).status, 0);
    // Without its IniFile line (which names the other program folder's file), so that the
    // seeding wants to write and cannot.
    std::string settings = ReadAll(Settings());
    const std::size_t line = settings.find("IniFile=");
    settings.erase(line, settings.find('\n', line) + 1 - line);
    settings += "TXT=xxx\r\n";
    WriteAll(At("ro-prog/tumbo.ini"), settings);
    ASSERT_TRUE(RemountReadOnly("ro-prog"));
    fs::remove_all(At("out"));
    fs::create_directory(At("out"));
    const std::string chk = At("lost/FILE0000.CHK");
    const Result result = Wait(Start(chk.c_str(), At("out") + "\n", "/", At("ro-prog/tumbo")));
    EXPECT_EQ(result.status, 0) << result.err;
    auto expected = Expected();
    expected["FILE0003.TXT"] = chk_before_["FILE0003.CHK"];
    EXPECT_EQ(FilesIn("out"), expected);
    EXPECT_EQ(ReadAll(At("ro-prog/tumbo.ini")), settings);
    EXPECT_FALSE(fs::exists(At("config/tumbo")));
  }
  // Without one: the settings go to the user's configuration folder.
  {
    ::umount2(At("ro-prog").c_str(), MNT_DETACH);
    mounts_.pop_back();
    ASSERT_TRUE(MountTmpfs("ro-prog", "size=256m"));
    fs::copy_file(Program(), At("ro-prog/tumbo"));
    ASSERT_TRUE(RemountReadOnly("ro-prog"));
    fs::remove_all(At("out"));
    fs::create_directory(At("out"));
    const std::string chk = At("lost/FILE0000.CHK");
    const Result result = Wait(Start(chk.c_str(), At("out") + "\n", "/", At("ro-prog/tumbo")));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FilesIn("out"), Expected());
    EXPECT_NE(ReadAll(At("config/tumbo/tumbo.ini")).find("JPG="), std::string::npos);
  }
  ExpectChkFilesUnchanged();
}

// ---- Many files, odd names

TEST_F(ProgramFaultsTest, TenThousandChkFilesInOneFolder) {
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 10000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FILE%04d", i);
    // Every tenth file holds a JPG in its second block.
    const std::string content =
        i % 10 == 0 ? Filler(128) + kJpgSignature + Filler(124) : Filler(256);
    WriteAll(At("lost/") + name + ".CHK", content);
    if (i % 10 == 0) expected[std::string(name) + ".JPG"] = content.substr(128);
  }
  const Result result = Recover(At("out"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(FilesIn("out"), expected);
  EXPECT_NE(result.err.find("Recovered 1,000 files (128,000 bytes) from 10,000 CHK files into " +
                            At("out") + "/"),
            std::string::npos);
}

TEST_F(ProgramFaultsTest, NamesWithSpacesNonUtf8BytesAndLeadingDashes) {
  const std::string odd = "-x \xFF\xFE name";
  fs::create_directories(At("lost/" + odd));
  fs::create_directories(At("out/" + odd));
  const std::string chk = At("lost/" + odd + "/");
  WriteAll(chk + odd + ".CHK", kJpgSignature + Filler(124));
  WriteAll(chk + "--help.CHK", "MZ" + Filler(126));
  WriteAll(chk + " .CHK", "PK" + Filler(126));

  // As CHK files and as the destination.
  const std::string arg = chk + "--help.CHK";
  const Result result = Run(arg.c_str(), At("out/" + odd) + "\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(FilesIn("out/" + odd),
            (std::map<std::string, std::string>{{odd + ".JPG", kJpgSignature + Filler(124)},
                                                {"--help.EXE", "MZ" + Filler(126)},
                                                {"--help.DLL", "MZ" + Filler(126)},
                                                {"--help.OCX", "MZ" + Filler(126)},
                                                {" .ZIP", "PK" + Filler(126)}}));

  // As a learning sample: the argument is used as it is, also when it begins with a dash.
  WriteAll(At("io/-x y\xFF.ogg"), "Og");
  WriteAll(At("io/-v.wma"), "Wm");
  WriteAll(At("io/--version.mkv"), "\x1A\x45");
  const struct {
    const char* arg;
    const char* cwd;
    const char* line;
  } samples[] = {
      {"./-x y\xFF.ogg", "io", "OGG=Og"},
      {"-v.wma", "io", "WMA=Wm"},
      {"--version.mkv", "io", "MKV=\x1A\x45"},
  };
  for (const auto& s : samples) {
    SCOPED_TRACE(s.arg);
    const Result learned = Run(s.arg, "", At(s.cwd));
    EXPECT_EQ(learned.status, 0) << learned.out << learned.err;
    EXPECT_NE(ReadAll(Settings()).find(std::string(s.line) + "\r\n"), std::string::npos);
  }
  const std::string absolute = At("io/-x y\xFF.ogg");
  WriteAll(absolute, "OG");
  EXPECT_EQ(Run(absolute.c_str(), "").status, 0);
  EXPECT_NE(ReadAll(Settings()).find("OGG=OG\r\n"), std::string::npos);
}

// ---- Two runs at once on one settings file

// The lines of a settings file, line ends taken off.
std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

const std::vector<std::string> kBuiltInKeys = {"JPG", "GIF", "ZIP", "CAB", "EXE", "DLL", "OCX",
                                               "WRI", "BMP", "DOC", "PPT", "XLS", "PDF", "HTML",
                                               "HTM", "WAV", "MID", "AVI", "RAR", "TIF", "MP3"};

// The key names of the one section, in order; fails the test on anything else.
std::vector<std::string> KeysOf(const std::string& content) {
  const std::vector<std::string> lines = Lines(content);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return {};
  EXPECT_EQ(lines[0], "[tumbo]");
  std::vector<std::string> keys;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t equals = lines[i].find('=');
    EXPECT_NE(equals, std::string::npos) << "damaged line " << i;
    keys.push_back(lines[i].substr(0, equals));
  }
  return keys;
}

// Two learning runs of different types, started together on a program folder without settings
// file, so that both seed it from nothing at the same time: each run's key must be there, and
// every built-in key once.
TEST_F(ProgramFaultsTest, TwoLearningRunsAtOnceLoseNoUpdate) {
  WriteAll(At("io/a.ogg"), "Og");
  WriteAll(At("io/b.wma"), "Wm");
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    fs::remove(Settings());
    const std::string a = At("io/a.ogg"), b = At("io/b.wma");
    const pid_t first = Start(a.c_str(), "");
    const pid_t second = Start(b.c_str(), "");
    EXPECT_EQ(Wait(first).status, 0);
    EXPECT_EQ(Wait(second).status, 0);
    const std::string settings = ReadAll(Settings());
    std::vector<std::string> keys = KeysOf(settings);
    ASSERT_EQ(keys.size(), 25u) << settings;
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 2),
              (std::vector<std::string>{"Program", "IniFile"}));
    std::vector<std::string> signatures(keys.begin() + 2, keys.end());
    std::erase(signatures, "OGG");
    std::erase(signatures, "WMA");
    EXPECT_EQ(signatures, kBuiltInKeys);
    EXPECT_NE(settings.find("\r\nOGG=Og\r\n"), std::string::npos);
    EXPECT_NE(settings.find("\r\nWMA=Wm\r\n"), std::string::npos);
    if (HasFailure()) break;
  }
}

// A learning run beside a recovery run, both on a program folder without settings file: the
// learned JPG signature must stay (the recovery run's seeding must not put the built-in one back
// over it), and the recovery finds what one of the two JPG signatures finds.
TEST_F(ProgramFaultsTest, LearningBesideARecoveryRunLosesNoUpdate) {
  MakeChkFiles();
  WriteAll(At("io/photo.jpg"), "\xFF\xD8 and more");
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    fs::remove(Settings());
    fs::remove_all(At("out"));
    fs::create_directory(At("out"));
    const std::string chk = At("lost/FILE0000.CHK"), sample = At("io/photo.jpg");
    const pid_t recovery = Start(chk.c_str(), At("out") + "\n");
    const pid_t learning = Start(sample.c_str(), "");
    const Result recovered = Wait(recovery);
    EXPECT_EQ(recovered.status, 0) << recovered.err;
    EXPECT_EQ(Wait(learning).status, 0);
    const std::string settings = ReadAll(Settings());
    std::vector<std::string> keys = KeysOf(settings);
    ASSERT_EQ(keys.size(), 23u) << settings;
    EXPECT_EQ(std::vector<std::string>(keys.begin() + 2, keys.end()), kBuiltInKeys);
    EXPECT_NE(settings.find("\r\nJPG=\xFF\xD8\r\n"), std::string::npos)
        << "the learned value is lost";
    EXPECT_EQ(FilesIn("out"), Expected());  // FILE0000.CHK begins with both JPG signatures
    ExpectChkFilesUnchanged();
    if (HasFailure()) break;
  }
}

}  // namespace
