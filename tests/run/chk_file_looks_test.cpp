// A run lists its CHK files once and looks at each of them by its path once, however many file
// types it scans and however its files end: the settings file's protection, every type's scan and
// the end planner take what they need from the one set that the run driver made.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/forwarding_file_services.h"
#include "run/run_fixture.h"

namespace tumbo::testing {
namespace {

// Counts the listings of each pattern and the looks at each path.
class CountingLooks : public ForwardingFileServices {
 public:
  using ForwardingFileServices::ForwardingFileServices;
  Result<std::vector<std::string>> ListNormalFiles(const std::string& pattern) override {
    ++listings[pattern];
    return ForwardingFileServices::ListNormalFiles(pattern);
  }
  Result<std::optional<FileInfo>> InfoOfPath(const std::string& path) override {
    ++looks[path];
    return ForwardingFileServices::InfoOfPath(path);
  }
  std::map<std::string, int> listings;
  std::map<std::string, int> looks;
};

class ChkFileLooksTest : public RunFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ChkFileLooksTest, EachChkFileIsLookedAtOnce) {
  const bool cut = GetParam();
  Seed();
  if (cut) {
    files.AddFile(kSettings, Settings() + "[options]" + LineEnd() + "FileEnds=cut" + LineEnd());
  }
  // A picture whose end is not in its CHK file (with FileEnds=cut the planner looks for its rest
  // among the others), the start of a program and files of no type.
  const std::map<std::string, std::string> chk_files = {
      {"/lost/FILE0000.CHK", "\xFF\xD8\xFF\xE0" + std::string(2044, 'j')},
      {"/lost/FILE0001.CHK", "MZ" + std::string(1022, 'm')},
      {"/lost/FILE0002.CHK", std::string(1024, 'm')},
      {"/lost/FILE0003.CHK", std::string(512, '.')},
  };
  for (const auto& [path, content] : chk_files) files.AddFile(path, content);
  windows.dest_answers = {"/out"};
  process.command_line = "/lost/FILE0002.CHK";
  CountingLooks counting(files);

  EXPECT_EQ(DriveRun(counting, process, windows), kExitDone);

  EXPECT_EQ(counting.listings["/lost/*.chk"], 1);
  for (const auto& [path, content] : chk_files) EXPECT_EQ(counting.looks[path], 1) << path;
  EXPECT_TRUE(files.Exists("/out/FILE0000.JPG"));
}

INSTANTIATE_TEST_SUITE_P(CopyAndCut, ChkFileLooksTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Cut" : "Copy"; });

}  // namespace
}  // namespace tumbo::testing
