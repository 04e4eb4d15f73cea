// A settings write killed at a random point: the file is always either the old or the new
// content, never a mix or a cut, since the new content goes to a temporary file that is renamed
// over the old one only when it is complete. A killed write may leave its hidden temporary file,
// which no listing of normal files shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/posix_file_services.h"
#include "settings/profile_store.h"

namespace tumbo {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SettingsKillTest, AKilledWriteLeavesTheOldOrTheNewFileNeverAMix) {
  char name[] = "/tmp/tumbo-kill-XXXXXX";
  const std::string folder = ::mkdtemp(name);
  const std::string path = folder + "/tumbo.ini";

  // About 1 MB, so that writing it takes long enough to be killed half-way.
  std::string old_content = "[tumbo]\r\n";
  for (int i = 0; i < 50000; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "K%05d=%012d\r\n", i, i);
    old_content += line;
  }
  const std::string new_content = ProfileSetValue(old_content, "tumbo", "K25000", "new value");
  ASSERT_NE(new_content, old_content);

  PosixFileServices files;
  auto write_old = [&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << old_content; };
  // How long one whole write takes here; the kills fall anywhere from before it starts to after
  // it ends.
  write_old();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ProfileWriteString(files, "tumbo", "K25000", "new value", path));
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  ASSERT_EQ(ReadAll(path), new_content);

  std::mt19937 random(12);
  std::uniform_int_distribution<long> delay(0, took * 3 / 2 + 100);
  int killed = 0, saw_old = 0, saw_new = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    write_old();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      PosixFileServices child_files;
      std::_Exit(ProfileWriteString(child_files, "tumbo", "K25000", "new value", path) ? 0 : 1);
    }
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) ++killed;

    const std::string now = ReadAll(path);
    ASSERT_TRUE(now == old_content || now == new_content)
        << "a mix of " << now.size() << " bytes after a kill";
    (now == old_content ? saw_old : saw_new)++;
    // Only the settings file is listed; a left-over temporary file is hidden. Clear it away.
    EXPECT_EQ(files.ListNormalFiles(folder + "/*"), std::vector<std::string>{"tumbo.ini"});
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename() != "tumbo.ini") fs::remove(entry.path());
    }
  }
  EXPECT_GT(killed, 0);
  RecordProperty("killed", killed);
  RecordProperty("old", saw_old);
  RecordProperty("new", saw_new);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tumbo
