// The recovery scan with FileEnds=cut, on an in-memory file system: files cut where their format
// ends, joined with the rest from another CHK file where the format confirms it, several files of
// one type in one CHK file, and what the scan says about each.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "memory_file_services.h"
#include "recording_window_services.h"
#include "recovery/file_end_step.h"
#include "recovery/recover_file_type.h"
#include "recovery/status_texts.h"

namespace tumbo {
namespace {

using testing::MemoryFileServices;
using testing::RecordingWindowServices;

// A sample file of the format readers' tests.
std::string Sample(const std::string& name) {
  std::ifstream in(std::string(TUMBO_FILE_ENDS_DATA_DIR) + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) ADD_FAILURE() << "sample " << name << " is missing or empty";
  return bytes;
}

// Bytes that begin no signature of these tests at any block start and are no file's content.
std::string Junk(std::size_t n) {
  std::string junk(n, '\0');
  for (std::size_t i = 0; i < n; ++i) junk[i] = static_cast<char>('a' + (i * 7 + i / 13) % 23);
  return junk;
}

// bytes followed by junk up to the next multiple of 2048 (a cluster): a CHK file holds whole
// clusters.
std::string Clusters(const std::string& bytes) {
  return bytes + Junk((2048 - bytes.size() % 2048) % 2048);
}

// bytes followed by junk up to the next 128-byte block.
std::string ToBlock(const std::string& bytes) {
  return bytes + Junk((128 - bytes.size() % 128) % 128);
}

struct TypeAndSignature {
  std::string type;
  std::string signature;
};

struct CutCase {
  const char* name;
  std::vector<std::string> chk_files;  // FILE0000.CHK, FILE0001.CHK ... in /lost/
  std::vector<TypeAndSignature> types;
  std::map<std::string, std::string> expected;  // recovered name in /out/ -> content
  std::vector<std::string> notices;             // the notices, in order
  FileEndsSummary ends;
};

std::vector<CutCase> CutCases() {
  const std::string zip = Sample("zip_mixed.zip");  // 3,926 bytes
  const std::string zip2 = Sample("zip_streamed.zip");
  const std::string exe = Sample("pe_console.exe");  // 14,848 bytes
  const std::string zip_head = zip.substr(0, 2048);
  const std::string zip_tail = Clusters(zip.substr(2048));
  // Fits the tail by size, but a cluster of another file stands in place of its first bytes.
  const std::string decoy = Junk(128) + zip_tail.substr(128);
  const TypeAndSignature kZip{"ZIP", "PK"};
  const TypeAndSignature kNoReader{"XYZ", "XY"};
  const std::string n = std::to_string(zip.size());
  return {
      {"complete: cut at its end, the junk after it left out",
       {Clusters(zip)},
       {kZip},
       {{"FILE0000.ZIP", zip}},
       {"/out/FILE0000.ZIP: " + n + " bytes, cut at its end"},
       {1, 0, 0, {}}},
      {"unknown: a type without a reader is copied to the end",
       {Clusters("XY" + Junk(300))},
       {kNoReader},
       {{"FILE0000.XYZ", Clusters("XY" + Junk(300))}},
       {"/out/FILE0000.XYZ: 2048 bytes, copied to the end of FILE0000.CHK"},
       {0, 0, 1, {}}},
      {"goes on: joined with the next CHK file",
       {zip_head, zip_tail},
       {kZip},
       {{"FILE0000.ZIP", zip}},
       {"/out/FILE0000.ZIP: " + n + " bytes, joined from FILE0000.CHK+FILE0001.CHK"},
       {0, 1, 0, {"FILE0000.CHK+FILE0001.CHK"}}},
      {"goes on: a decoy next is rejected, the rest found further on",
       {zip_head, decoy, zip_tail},
       {kZip},
       {{"FILE0000.ZIP", zip}},
       {"/out/FILE0000.ZIP: " + n + " bytes, joined from FILE0000.CHK+FILE0002.CHK"},
       {0, 1, 0, {"FILE0000.CHK+FILE0002.CHK"}}},
      {"goes on: only a decoy, so copied to the end",
       {zip_head, decoy},
       {kZip},
       {{"FILE0000.ZIP", zip_head}},
       {"/out/FILE0000.ZIP: 2048 bytes, copied to the end of FILE0000.CHK"},
       {0, 0, 1, {}}},
      {"goes on: the rest found before the head",
       {zip_tail, zip_head},
       {kZip},
       {{"FILE0001.ZIP", zip}},
       {"/out/FILE0001.ZIP: " + n + " bytes, joined from FILE0001.CHK+FILE0000.CHK"},
       {0, 1, 0, {"FILE0001.CHK+FILE0000.CHK"}}},
      {"a CHK file that begins with a signature is no rest",
       {zip_head, Clusters("PK" + zip_tail.substr(2))},
       {kZip},
       {{"FILE0000.ZIP", zip_head}, {"FILE0001.ZIP", Clusters("PK" + zip_tail.substr(2))}},
       {"/out/FILE0000.ZIP: 2048 bytes, copied to the end of FILE0000.CHK",
        "/out/FILE0001.ZIP: 2048 bytes, copied to the end of FILE0001.CHK"},
       {0, 0, 2, {}}},
      {"a rest already joined is not used again",
       {zip_head, zip_head, zip_tail},
       {kZip},
       {{"FILE0000.ZIP", zip}, {"FILE0001.ZIP", zip_head}},
       {"/out/FILE0000.ZIP: " + n + " bytes, joined from FILE0000.CHK+FILE0002.CHK",
        "/out/FILE0001.ZIP: 2048 bytes, copied to the end of FILE0001.CHK"},
       {0, 1, 1, {"FILE0000.CHK+FILE0002.CHK"}}},
      {"two types of one signature join the same rest",
       {exe.substr(0, 8192), Clusters(exe.substr(8192))},
       {{"EXE", "MZ"}, {"DLL", "MZ"}},
       {{"FILE0000.EXE", exe}, {"FILE0000.DLL", exe}},
       {"/out/FILE0000.EXE: 14848 bytes, joined from FILE0000.CHK+FILE0001.CHK",
        "/out/FILE0000.DLL: 14848 bytes, joined from FILE0000.CHK+FILE0001.CHK"},
       {0, 2, 0, {"FILE0000.CHK+FILE0001.CHK"}}},
      {"two files of a type in one CHK file, the second at the first block after the first",
       {Clusters(ToBlock(zip) + zip2)},
       {kZip},
       {{"FILE0000.ZIP", zip}, {"FILE0000-2.ZIP", zip2}},
       {"/out/FILE0000.ZIP: " + n + " bytes, cut at its end",
        "/out/FILE0000-2.ZIP: " + std::to_string(zip2.size()) + " bytes, cut at its end"},
       {2, 0, 0, {}}},
      {"after a file's end, a later block, and a file copied to the end last",
       {ToBlock(zip) + Junk(256) + ToBlock(zip2) + Junk(128) + "PK" + Junk(200)},
       {kZip},
       {{"FILE0000.ZIP", zip}, {"FILE0000-2.ZIP", zip2}, {"FILE0000-3.ZIP", "PK" + Junk(200)}},
       {"/out/FILE0000.ZIP: " + n + " bytes, cut at its end",
        "/out/FILE0000-2.ZIP: " + std::to_string(zip2.size()) + " bytes, cut at its end",
        "/out/FILE0000-3.ZIP: 202 bytes, copied to the end of FILE0000.CHK"},
       {2, 0, 1, {}}},
  };
}

class FileEndsScanTest : public ::testing::TestWithParam<bool> {};

TEST_P(FileEndsScanTest, RecoversEachFileToItsEnd) {
  const bool announced = GetParam();
  for (const CutCase& c : CutCases()) {
    SCOPED_TRACE(c.name);
    MemoryFileServices files;
    files.AddFolder("/out");
    for (std::size_t i = 0; i < c.chk_files.size(); ++i) {
      std::string number = std::to_string(i);
      number.insert(0, 4 - std::min<std::size_t>(4, number.size()), '0');
      files.AddFile("/lost/FILE" + number + ".CHK", c.chk_files[i]);
    }
    RecordingWindowServices windows;
    StatusTexts status(windows);
    RecoveryRun run(files, status, {"/lost/FILE0000.CHK", "/out/"});
    run.SetFileEnds(FileEndsMode::kCut);
    if (announced) {
      std::vector<std::string> signatures;
      for (const auto& t : c.types) signatures.push_back(t.signature);
      run.Announce(signatures);
    }
    for (const auto& t : c.types)
      ASSERT_EQ(run.RecoverFileType(t.type, t.signature), ScanEnd::kDone);

    std::map<std::string, std::string> recovered;
    std::uint64_t bytes = 0;
    for (const std::string& path : files.AllFiles()) {
      if (path.rfind("/out/", 0) != 0) continue;
      recovered[path.substr(5)] = *files.Contents(path);
      bytes += files.Contents(path)->size();
    }
    EXPECT_EQ(recovered.size(), c.expected.size());
    for (const auto& [name, content] : c.expected) {
      ASSERT_TRUE(recovered.count(name)) << name << " is missing";
      EXPECT_EQ(recovered[name].size(), content.size()) << name;
      EXPECT_TRUE(recovered[name] == content) << name << " differs";
    }
    std::vector<std::string> notices;
    for (const std::string& call : windows.calls) {
      if (call.rfind("Notice ", 0) == 0) notices.push_back(call.substr(7));
    }
    EXPECT_EQ(notices, c.notices);
    const RunSummary summary = run.Summary();
    EXPECT_EQ(summary.files_recovered, c.expected.size());
    EXPECT_EQ(summary.bytes_recovered, bytes);
    const FileEndsSummary ends = run.FileEnds();
    EXPECT_EQ(ends.cut, c.ends.cut);
    EXPECT_EQ(ends.joined, c.ends.joined);
    EXPECT_EQ(ends.copied_to_end, c.ends.copied_to_end);
    EXPECT_EQ(ends.joins, c.ends.joins);
  }
}

INSTANTIATE_TEST_SUITE_P(FullScansAndAnnounced, FileEndsScanTest, ::testing::Bool());

TEST(FileEndsLineTest, CountsEachWayAFileEndedAndNamesTheJoins) {
  const struct {
    FileEndsSummary ends;
    std::string line;
  } cases[] = {
      {{0, 0, 0, {}}, "files cut at their end: 0, joined: 0, copied to the end: 0"},
      {{3, 3, 1, {"FILE0003.CHK+FILE0004.CHK", "FILE0009.CHK+FILE0001.CHK"}},
       "files cut at their end: 3, joined: 3 (FILE0003.CHK+FILE0004.CHK, "
       "FILE0009.CHK+FILE0001.CHK), copied to the end: 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileEndsLine(c.ends), c.line);
}

TEST(FileEndsModeTest, OnlyCutTurnsItOn) {
  const struct {
    const char* value;
    FileEndsMode mode;
  } cases[] = {{"cut", FileEndsMode::kCut},   {"CUT", FileEndsMode::kCut},
               {"copy", FileEndsMode::kCopy}, {"", FileEndsMode::kCopy},
               {"cuts", FileEndsMode::kCopy}, {"cut;", FileEndsMode::kCopy}};
  for (const auto& c : cases) {
    EXPECT_EQ(FileEndsModeOf(c.value), c.mode) << "\"" << c.value << "\"";
  }
}

// A close request while a file is written to its planned end: the notice gives the length the
// plan gave it, not the rest of its CHK file.
class ClosingAtAPulseOfACopy : public RecordingWindowServices {
 public:
  bool Pulse() override {
    return RecordingWindowServices::Pulse() && state_line != "***** Recovering *****";
  }
};

TEST(FileEndsScanCloseTest, StoppedFileIsNamedWithItsPlannedLength) {
  const std::string zip = Sample("zip_mixed.zip");  // 3,926 bytes
  const struct {
    const char* name;
    std::vector<std::string> chk_files;
  } cases[] = {
      {"cut inside its CHK file", {Clusters(zip)}},
      {"joined with the next CHK file", {zip.substr(0, 2048), Clusters(zip.substr(2048))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileServices files;
    files.AddFolder("/out");
    for (std::size_t i = 0; i < c.chk_files.size(); ++i) {
      files.AddFile("/lost/FILE000" + std::to_string(i) + ".CHK", c.chk_files[i]);
    }
    ClosingAtAPulseOfACopy windows;
    StatusTexts status(windows);
    RecoveryRun run(files, status, {"/lost/FILE0000.CHK", "/out/"});
    run.SetFileEnds(FileEndsMode::kCut);
    ScanTuning tuning;
    tuning.copy_step_bytes = 1024;
    tuning.pulse_interval = std::chrono::steady_clock::duration::zero();
    run.SetTuning(tuning);
    EXPECT_EQ(run.RecoverFileType("ZIP", "PK"), ScanEnd::kCloseRequested);
    EXPECT_EQ(files.Contents("/out/FILE0000.ZIP"), zip.substr(0, 1024));
    EXPECT_EQ(windows.calls.back(), "Notice /out/FILE0000.ZIP is incomplete: 1,024 of 3,926 bytes");
    EXPECT_EQ(files.OpenFileCount(), 0);
  }
}

}  // namespace
}  // namespace tumbo
