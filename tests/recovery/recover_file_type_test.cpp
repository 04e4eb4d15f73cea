// The recovery scan on an in-memory file system with a recording status window.
#include "recovery/recover_file_type.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "memory_file_services.h"
#include "platform/platform_error.h"
#include "platform/run_end.h"
#include "recording_window_services.h"

namespace tumbo {
namespace {

using testing::MemoryFileServices;
using testing::RecordingWindowServices;

constexpr char kSearching[] = "State Searching";
constexpr char kRecovering[] = "State ***** Recovering *****";

// n bytes that no signature of these tests begins with at a block start.
std::string Filler(std::size_t n) { return std::string(n, '.'); }

// base with bytes put at offset (base grown with filler where needed).
std::string Put(std::string base, std::size_t offset, const std::string& bytes) {
  if (base.size() < offset + bytes.size()) base.resize(offset + bytes.size(), '.');
  base.replace(offset, bytes.size(), bytes);
  return base;
}

const std::string kMZ = "MZ";
const std::string kZip = std::string("PK\x03\x04", 4);
const std::string kJpg = "\xFF\xD8\xFF\xE0";

struct TypeAndSignature {
  std::string type;
  std::string signature;
};

// Whether the run announces its signatures first (and so takes the noted shortcut for later
// types) or scans every type in full. Both must give the same files and status calls.
enum class Mode { kFullScans, kAnnounced };

std::vector<std::string> SignaturesOf(const std::vector<TypeAndSignature>& types) {
  std::vector<std::string> signatures;
  for (const auto& t : types) signatures.push_back(t.signature);
  return signatures;
}

// Runs every type as the run driver does; returns the run's summary.
RunSummary RunTypes(FileServices& files, WindowServices& windows, const std::string& source_spec,
                    const std::string& dest, const std::vector<TypeAndSignature>& types, Mode mode,
                    const ScanTuning& tuning = {}) {
  RecoveryRun run(files, windows, source_spec, dest);
  run.SetTuning(tuning);
  if (mode == Mode::kAnnounced) run.Announce(SignaturesOf(types));
  for (const auto& t : types) RecoverFileType(run, t.type, t.signature);
  return run.Summary();
}

// Buffers of one, two and three blocks, pulsing at every buffer: the buffer edges and the pulse
// path get exercised by small fixtures.
ScanTuning SmallBuffers(std::size_t blocks) {
  ScanTuning tuning;
  tuning.buffer_bytes = 128 * blocks;
  tuning.copy_step_bytes = 128 * blocks;
  tuning.pulse_interval = std::chrono::steady_clock::duration::zero();
  return tuning;
}

// Every copy in one kernel copy, without a pulse.
ScanTuning KernelCopies() {
  ScanTuning tuning;
  tuning.copy_step_bytes = ~std::uint64_t{0};
  tuning.pulse_interval = std::chrono::hours(24);
  return tuning;
}

struct NamedTuning {
  const char* name;
  ScanTuning tuning;
};

const NamedTuning kTunings[] = {{"defaults", ScanTuning{}},
                                {"one-block buffer", SmallBuffers(1)},
                                {"three-block buffer", SmallBuffers(3)},
                                {"kernel copies", KernelCopies()}};

// Every file below folder that is not in before, with its content.
std::map<std::string, std::string> NewFiles(const MemoryFileServices& fs,
                                            const std::map<std::string, std::string>& before) {
  std::map<std::string, std::string> result;
  for (const std::string& path : fs.AllFiles()) {
    if (before.count(path) == 0) result[path] = *fs.Contents(path);
  }
  return result;
}

// ---- What gets recovered

struct ScanCase {
  const char* name;
  std::map<std::string, std::string> chk_files;  // path -> content
  std::vector<TypeAndSignature> types;
  std::map<std::string, std::string> expected;  // recovered path -> content
  std::string source_spec = "/lost/FILE0000.CHK";
  std::vector<std::string> folders = {};  // extra folders to make
};

std::vector<ScanCase> ScanCases() {
  const std::string mz_at_2 = Put(Filler(128 * 6), 256, kMZ);
  const std::string two_mz = Put(Put(Filler(128 * 8), 128 * 2, kMZ + "first"), 128 * 5, kMZ);
  const std::string zip_jpg = Put(Put(Filler(128 * 14), 0, kZip), 128 * 10, kJpg);
  const std::string long_sig(129, 'S');
  const std::string block_sig(128, 'B');
  const std::string a1 = Put(Filler(128 * 9), 128, kJpg + "one");
  const std::string a2 = Put(Filler(128 * 3), 0, kJpg + "two");
  const std::string odd = Put(Filler(300), 256, kMZ);
  const std::string cut_sig = Put(Filler(257), 256, "M");
  return {
      {"empty signature copies every non-empty CHK file whole",
       {{"/lost/FILE0000.CHK", Filler(200)}, {"/lost/FILE0001.CHK", ""}},
       {{"ALL", ""}},
       {{"/out/FILE0000.ALL", Filler(200)}}},
      {"an empty CHK file gives nothing for any type",
       {{"/lost/FILE0000.CHK", ""}},
       {{"ALL", ""}, {"EXE", kMZ}},
       {}},
      {"a signature of 129 bytes never matches, one of 128 does",
       {{"/lost/FILE0000.CHK", long_sig + Filler(127)}, {"/lost/FILE0001.CHK", block_sig}},
       {{"LONG", long_sig}, {"BLK", block_sig}},
       {{"/out/FILE0001.BLK", block_sig}}},
      {"a signature inside a block or across a block boundary is not found",
       {{"/lost/FILE0000.CHK", Put(Filler(512), 100, kMZ)},
        {"/lost/FILE0001.CHK", Put(Filler(512), 127, kMZ)}},
       {{"EXE", kMZ}},
       {}},
      {"the first of two matching blocks starts the copy",
       {{"/lost/FILE0000.CHK", two_mz}},
       {{"EXE", kMZ}},
       {{"/out/FILE0000.EXE", two_mz.substr(256)}}},
      {"EXE, DLL and OCX share one signature and give one file each",
       {{"/lost/FILE0000.CHK", mz_at_2}},
       {{"EXE", kMZ}, {"DLL", kMZ}, {"OCX", kMZ}},
       {{"/out/FILE0000.EXE", mz_at_2.substr(256)},
        {"/out/FILE0000.DLL", mz_at_2.substr(256)},
        {"/out/FILE0000.OCX", mz_at_2.substr(256)}}},
      {"ZIP at block 0 and JPG at block 10",
       {{"/lost/FILE0000.CHK", zip_jpg}},
       {{"JPG", kJpg}, {"GIF", "GIF8"}, {"ZIP", kZip}},
       {{"/out/FILE0000.ZIP", zip_jpg}, {"/out/FILE0000.JPG", zip_jpg.substr(1280)}}},
      {"A.1.CHK and A.2.CHK: the one listed later replaces the copy whole",
       {{"/lost/A.1.CHK", a1}, {"/lost/A.2.CHK", a2}},
       {{"JPG", kJpg}},
       {{"/out/A.JPG", a2}}},
      {"the file type is used as written",
       {{"/lost/FILE0000.CHK", zip_jpg}},
       {{"jpg", kJpg}},
       {{"/out/FILE0000.jpg", zip_jpg.substr(1280)}}},
      {"a folder without CHK files", {{"/lost/notes.txt", kMZ}}, {{"EXE", kMZ}}, {}},
      {"a short last block is tested and copied as it is",
       {{"/lost/FILE0000.CHK", odd}, {"/lost/FILE0001.CHK", cut_sig}},
       {{"EXE", kMZ}},
       {{"/out/FILE0000.EXE", odd.substr(256)}}},
      {"hidden files, folders and other names are not scanned",
       {{"/lost/.hidden.chk", kMZ},
        {"/lost/FILE0000.TXT", kMZ},
        {"/lost/sub/FILE0009.CHK", kMZ},
        {"/lost/file0001.chk", kMZ + "lower"}},
       {{"EXE", kMZ}},
       {{"/out/file0001.EXE", kMZ + "lower"}},
       "/lost/FILE0000.CHK",
       {"/lost/dir.chk"}},
      {"a source path names its whole folder",
       {{"/lost/FILE0000.CHK", kMZ}, {"/lost/FILE0003.CHK", kMZ + "3"}, {"/other/X.CHK", kMZ}},
       {{"EXE", kMZ}},
       {{"/out/FILE0000.EXE", kMZ}, {"/out/FILE0003.EXE", kMZ + "3"}},
       "/lost/FILE0003.CHK"},
      {"a bare file name names the current folder",
       {{"/FILE0003.CHK", kMZ}, {"/lost/FILE0000.CHK", kMZ}},
       {{"EXE", kMZ}},
       {{"/out/FILE0003.EXE", kMZ}},
       "FILE0003.CHK"},
  };
}

TEST(RecoverFileTypeTest, RecoversWhatTheBlockTestFinds) {
  for (const ScanCase& c : ScanCases()) {
    for (Mode mode : {Mode::kFullScans, Mode::kAnnounced}) {
      for (const NamedTuning& tuning : kTunings) {
        SCOPED_TRACE(::testing::Message()
                     << c.name << (mode == Mode::kAnnounced ? ", announced" : ", full scans")
                     << ", " << tuning.name);
        MemoryFileServices fs;
        RecordingWindowServices windows(&fs);
        fs.AddFolder("/out");
        for (const auto& folder : c.folders) fs.AddFolder(folder);
        for (const auto& [path, content] : c.chk_files) fs.AddFile(path, content);
        RunTypes(fs, windows, c.source_spec, "/out/", c.types, mode, tuning.tuning);
        EXPECT_EQ(NewFiles(fs, c.chk_files), c.expected);
        for (const auto& [path, content] : c.chk_files) EXPECT_EQ(fs.Contents(path), content);
      }
    }
  }
}

TEST(RecoverFileTypeTest, ReplacesAnExistingLongerFileWhole) {
  MemoryFileServices fs;
  RecordingWindowServices windows(&fs);
  fs.AddFile("/lost/FILE0000.CHK", kMZ + "new");
  fs.AddFile("/out/FILE0000.EXE", Filler(5000));
  RunTypes(fs, windows, "/lost/FILE0000.CHK", "/out/", {{"EXE", kMZ}}, Mode::kFullScans);
  EXPECT_EQ(fs.Contents("/out/FILE0000.EXE"), kMZ + "new");
}

// ---- Status texts and yields

TEST(RecoverFileTypeTest, StatusCallsFollowTheFourYieldPoints) {
  // clang-format off
  const std::vector<std::string> first_type = {
      "Type EXE", kSearching, "Yield",
      "File /lost/A.CHK", "Yield", kRecovering, "Yield", kSearching, "Yield",
      "File /lost/B.CHK", "Yield", kSearching, "Yield",
      "File /lost/C.CHK", "Yield", kSearching, "Yield"};
  // clang-format on
  std::vector<std::string> both_types = first_type;
  std::vector<std::string> second_type = first_type;
  second_type[0] = "Type DLL";
  both_types.insert(both_types.end(), second_type.begin(), second_type.end());

  for (Mode mode : {Mode::kFullScans, Mode::kAnnounced}) {
    SCOPED_TRACE(mode == Mode::kAnnounced ? "announced" : "full scans");
    MemoryFileServices fs;
    RecordingWindowServices windows(&fs);
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", Put(Filler(128 * 4), 128, kMZ));
    fs.AddFile("/lost/B.CHK", Filler(128 * 4));
    fs.AddFile("/lost/C.CHK", "");
    RunTypes(fs, windows, "/lost/A.CHK", "/out/", {{"EXE", kMZ}, {"DLL", kMZ}}, mode,
             SmallBuffers(1));
    EXPECT_EQ(windows.calls, both_types);
    EXPECT_EQ(windows.type_line, "DLL");
    EXPECT_EQ(windows.file_line, "/lost/C.CHK");
    EXPECT_EQ(windows.state_line, "Searching");
  }
}

TEST(RecoverFileTypeTest, FolderWithoutChkFilesShowsTypeAndSearchingOnce) {
  MemoryFileServices fs;
  RecordingWindowServices windows(&fs);
  fs.AddFolder("/lost");
  RunTypes(fs, windows, "/lost/*.chk", "/out/", {{"JPG", kJpg}}, Mode::kAnnounced);
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"Type JPG", kSearching, "Yield"}));
  EXPECT_EQ(fs.AllFiles(), std::vector<std::string>{});
}

// ---- Close requests

// Carries out a close request at a pulse, once armed, as the status window does at any yield.
class ClosingAtPulse : public RecordingWindowServices {
 public:
  explicit ClosingAtPulse(FileServices* files) : RecordingWindowServices(files), files_(files) {}
  bool armed = false;
  void Pulse() override {
    RecordingWindowServices::Pulse();
    if (!armed) return;
    files_->CloseAll();
    EndRun(kExitInterrupted);
  }

 private:
  FileServices* files_;
};

TEST(RecoverFileTypeTest, CloseAtTheCopyStartLeavesAnEmptyFile) {
  const std::string chk = Put(Filler(128 * 4), 128, kMZ);
  struct Case {
    const char* name;
    Mode mode;
    int close_at_yield;  // EXE: type, file, copy start, file done; DLL: type, file, copy start
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"first type, full scan", Mode::kFullScans, 3, {{"/out/A.EXE", ""}}},
      {"first type, noting pass", Mode::kAnnounced, 3, {{"/out/A.EXE", ""}}},
      {"second type, full scan",
       Mode::kFullScans,
       7,
       {{"/out/A.EXE", chk.substr(128)}, {"/out/A.DLL", ""}}},
      {"second type, from the notes",
       Mode::kAnnounced,
       7,
       {{"/out/A.EXE", chk.substr(128)}, {"/out/A.DLL", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileServices fs;
    RecordingWindowServices windows(&fs);
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", chk);
    windows.close_at_yield = c.close_at_yield;
    try {
      RunTypes(fs, windows, "/lost/A.CHK", "/out/", {{"EXE", kMZ}, {"DLL", kMZ}}, c.mode);
      FAIL() << "the close request did not end the run";
    } catch (const RunEnded& end) {
      EXPECT_EQ(end.status, 130);
    }
    EXPECT_EQ(NewFiles(fs, {{"/lost/A.CHK", chk}}), c.expected);
    ASSERT_GE(windows.calls.size(), 2u);
    EXPECT_EQ(windows.calls[windows.calls.size() - 2], kRecovering);
  }
}

TEST(RecoverFileTypeTest, CloseDuringACopyKeepsWhatWasWritten) {
  const std::string chk = [] {
    std::string s;
    for (int i = 0; i < 8 * 128; ++i) s += static_cast<char>('a' + i % 23);
    return Put(s, 128, kMZ);
  }();
  // During the first pass, the pulse comes after the first buffer: blocks 1 of blocks 0..1.
  {
    MemoryFileServices fs;
    ClosingAtPulse windows(&fs);
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", chk);
    windows.armed = true;
    EXPECT_THROW(RunTypes(fs, windows, "/lost/A.CHK", "/out/", {{"EXE", kMZ}}, Mode::kAnnounced,
                          SmallBuffers(2)),
                 RunEnded);
    EXPECT_EQ(fs.Contents("/out/A.EXE"), chk.substr(128, 128));
  }
  // From the notes: the copy goes from block 1 in steps of two blocks.
  {
    MemoryFileServices fs;
    ClosingAtPulse windows(&fs);
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", chk);
    RecoveryRun run(fs, windows, "/lost/A.CHK", "/out/");
    run.SetTuning(SmallBuffers(2));
    run.Announce({kMZ, kMZ});
    RecoverFileType(run, "EXE", kMZ);
    windows.armed = true;
    EXPECT_THROW(RecoverFileType(run, "DLL", kMZ), RunEnded);
    EXPECT_EQ(fs.Contents("/out/A.DLL"), chk.substr(128, 256));
    EXPECT_EQ(fs.Contents("/out/A.EXE"), chk.substr(128));
  }
}

// ---- One read per CHK file

// The plain scan, written apart from the program's: the copy that one type takes from one CHK
// file, if any.
std::optional<std::string> ReferenceCopy(const std::string& chk, const std::string& signature) {
  for (std::size_t at = 0; at < chk.size(); at += 128) {
    const std::string block = chk.substr(at, 128);
    if (block.find(signature) == 0) return chk.substr(at);
  }
  return std::nullopt;
}

TEST(RecoverFileTypeTest, AnnouncedRunMatchesThePlainScanAndReadsEachFileOnce) {
  std::mt19937 random(20261213);
  const std::string alphabet("AB\0\xFF", 4);  // few bytes, so signatures match often
  auto random_text = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    MemoryFileServices fs;
    RecordingWindowServices windows(&fs);
    fs.AddFolder("/out");
    fs.AddFolder("/lost");
    std::map<std::string, std::string> chk_files;
    const int file_count = static_cast<int>(random() % 5);
    for (int f = 0; f < file_count; ++f) {
      // Sizes around block and buffer edges, and a shared base name now and then.
      const std::size_t size = random() % 4 == 0 ? 128 * (random() % 8) : random() % 1100;
      const std::string name =
          random() % 3 == 0 ? "S." + std::to_string(f) + ".CHK" : "F" + std::to_string(f) + ".CHK";
      chk_files["/lost/" + name] = random_text(size);
      fs.AddFile("/lost/" + name, chk_files["/lost/" + name]);
    }
    std::vector<TypeAndSignature> types;
    const int type_count = 1 + static_cast<int>(random() % 8);
    for (int t = 0; t < type_count; ++t) {
      std::string signature;
      switch (random() % 6) {
        case 0:
          signature = "";
          break;
        case 1:
          signature = random_text(129);
          break;
        case 2:
          signature = types.empty() ? "A" : types[random() % types.size()].signature;
          break;
        default:
          signature = random_text(1 + random() % 4);
      }
      types.push_back({"T" + std::to_string(t), signature});
    }
    const ScanTuning tuning = kTunings[random() % std::size(kTunings)].tuning;

    RunTypes(fs, windows, "/lost/*.chk", "/out/", types, Mode::kAnnounced, tuning);

    std::map<std::string, std::string> expected;
    std::map<std::string, std::uint64_t> copied_after_first_type;  // per CHK file
    for (std::size_t t = 0; t < types.size(); ++t) {
      for (const auto& [path, content] : chk_files) {  // listing order is sorted
        const std::string name = path.substr(6);
        if (auto copy = ReferenceCopy(content, types[t].signature)) {
          expected["/out/" + name.substr(0, name.find('.')) + "." + types[t].type] = *copy;
          if (t > 0) copied_after_first_type[path] += copy->size();
        }
      }
    }
    EXPECT_EQ(NewFiles(fs, chk_files), expected);
    for (const auto& [path, content] : chk_files) {
      SCOPED_TRACE(path);
      EXPECT_EQ(fs.Contents(path), content);
      const auto stats = fs.ReadStatsOf(path);
      EXPECT_EQ(stats.opens, type_count);
      // One pass over the file, then only the bytes that later types copy.
      EXPECT_LE(stats.bytes_read, content.size() + copied_after_first_type[path]);
    }
  }
}

TEST(RecoverFileTypeTest, ChangedFilesAndUnannouncedSignaturesAreScannedAfresh) {
  const std::string chk = Put(Filler(128 * 6), 128 * 2, kMZ);
  struct Case {
    const char* name;
    std::string changed;  // the CHK file's content after the first type; empty: unchanged
    TypeAndSignature second;
    bool announce_second;
    std::string expected_zip;
  };
  const std::string grown = chk + kZip + "tail";
  const std::string rewritten = Put(Filler(chk.size()), 128 * 4, kZip);
  const Case cases[] = {
      {"grown", grown, {"ZIP", kZip}, true, kZip + "tail"},
      {"rewritten in place, same size", rewritten, {"ZIP", kZip}, true, rewritten.substr(512)},
      {"signature not announced", "", {"ZIP", kZip}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileServices fs;
    RecordingWindowServices windows(&fs);
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", c.changed.empty() ? Put(chk, 128 * 5, kZip) : chk);
    RecoveryRun run(fs, windows, "/lost/A.CHK", "/out/");
    run.Announce(c.announce_second ? std::vector<std::string>{kMZ, kZip}
                                   : std::vector<std::string>{kMZ});
    RecoverFileType(run, "EXE", kMZ);
    if (!c.changed.empty()) {
      // Rewritten through the file services, so the file keeps its identity.
      fs.OpenForWriting(2, "/lost/A.CHK");
      fs.Write(2, c.changed);
      fs.Close(2);
    }
    const std::string now = *fs.Contents("/lost/A.CHK");
    const std::uint64_t read_before = fs.ReadStatsOf("/lost/A.CHK").bytes_read;
    RecoverFileType(run, c.second.type, c.second.signature);
    const std::string expected =
        c.expected_zip.empty() ? *ReferenceCopy(now, kZip) : c.expected_zip;
    EXPECT_EQ(fs.Contents("/out/A.ZIP"), expected);
    EXPECT_EQ(ReferenceCopy(now, kZip), expected);
    // Read in full: every byte before the match, and the copy.
    EXPECT_EQ(fs.ReadStatsOf("/lost/A.CHK").bytes_read - read_before, now.size());
  }
}

// ---- CHK files never change

TEST(RecoverFileTypeTest, CopiesThatWouldOverwriteAChkFileAreSkipped) {
  for (Mode mode : {Mode::kFullScans, Mode::kAnnounced}) {
    SCOPED_TRACE(mode == Mode::kAnnounced ? "announced" : "full scans");
    MemoryFileServices fs;
    RecordingWindowServices windows(&fs);
    const std::map<std::string, std::string> chk_files = {
        {"/lost/FILE0000.CHK", Put(Filler(128 * 3), 128, kMZ)}, {"/lost/FILE0001.CHK", kMZ + "x"}};
    for (const auto& [path, content] : chk_files) fs.AddFile(path, content);
    const RunSummary summary = RunTypes(fs, windows, "/lost/*.chk", "/lost/",
                                        {{"EXE", kMZ}, {"CHK", kMZ}, {"DLL", kMZ}}, mode);
    for (const auto& [path, content] : chk_files) EXPECT_EQ(fs.Contents(path), content);
    EXPECT_EQ(NewFiles(fs, chk_files),
              (std::map<std::string, std::string>{
                  {"/lost/FILE0000.EXE", chk_files.at("/lost/FILE0000.CHK").substr(128)},
                  {"/lost/FILE0001.EXE", kMZ + "x"},
                  {"/lost/FILE0000.DLL", chk_files.at("/lost/FILE0000.CHK").substr(128)},
                  {"/lost/FILE0001.DLL", kMZ + "x"}}));
    EXPECT_EQ(summary.copies_refused, 2u);
    EXPECT_EQ(summary.files_recovered, 4u);
    const std::vector<std::string> chk_type(windows.calls.begin() + 15, windows.calls.begin() + 30);
    // clang-format off
    EXPECT_EQ(chk_type, (std::vector<std::string>{
        "Type CHK", kSearching, "Yield",
        "File /lost/FILE0000.CHK", "Yield",
        "State Skipped: /lost/FILE0000.CHK would overwrite a CHK file", "Yield",
        kSearching, "Yield",
        "File /lost/FILE0001.CHK", "Yield",
        "State Skipped: /lost/FILE0001.CHK would overwrite a CHK file", "Yield",
        kSearching, "Yield"}));
    // clang-format on
  }
}

TEST(RecoverFileTypeTest, TypesThatAreNoFileNameEndTheRunBeforeAnything) {
  for (const char* type : {"a/b", ".", "..", "/"}) {
    SCOPED_TRACE(type);
    MemoryFileServices fs;
    RecordingWindowServices windows(&fs);
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", kMZ);
    RecoveryRun run(fs, windows, "/lost/A.CHK", "/out/");
    try {
      RecoverFileType(run, type, kMZ);
      FAIL() << "no error";
    } catch (const InvalidFileType& error) {
      EXPECT_EQ(error.file_type(), type);
      EXPECT_NE(std::string(error.what()).find(std::string("\"") + type + "\""), std::string::npos)
          << error.what();
    }
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_EQ(fs.AllFiles(), std::vector<std::string>{"/lost/A.CHK"});
  }
  // A backslash is an ordinary byte of a file name here.
  MemoryFileServices fs;
  RecordingWindowServices windows(&fs);
  fs.AddFolder("/out");
  fs.AddFile("/lost/A.CHK", kMZ);
  RunTypes(fs, windows, "/lost/A.CHK", "/out/", {{"E\\X", kMZ}}, Mode::kFullScans);
  EXPECT_EQ(fs.Contents("/out/A.E\\X"), kMZ);
}

TEST(RecoverFileTypeTest, DiskFullEndsTheRunNamingTheFileAndKeepsThePartialCopy) {
  const std::string chk = Put(Filler(128 * 20), 128, kMZ);
  for (Mode mode : {Mode::kFullScans, Mode::kAnnounced}) {
    SCOPED_TRACE(mode == Mode::kAnnounced ? "announced" : "full scans");
    MemoryFileServices fs;
    RecordingWindowServices windows(&fs);
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", chk);
    RecoveryRun run(fs, windows, "/lost/A.CHK", "/out/");
    if (mode == Mode::kAnnounced) run.Announce({kMZ, kMZ});
    RecoverFileType(run, "EXE", kMZ);
    fs.SetDiskBudget(1000);
    try {
      RecoverFileType(run, "DLL", kMZ);
      FAIL() << "no error";
    } catch (const PlatformError& error) {
      EXPECT_EQ(error.path(), "/out/A.DLL");
    }
    EXPECT_EQ(fs.Contents("/out/A.DLL"), chk.substr(128, 1000));
    EXPECT_EQ(fs.Contents("/lost/A.CHK"), chk);
  }
}

TEST(RecoverFileTypeTest, AChkFileThatCannotBeOpenedEndsTheRun) {
  MemoryFileServices fs;
  RecordingWindowServices windows(&fs);
  fs.AddFolder("/out");
  fs.AddFile("/lost/A.CHK", kMZ);
  fs.AddFile("/lost/B.CHK", kMZ);
  fs.VanishAfterListing("/lost/B.CHK");
  try {
    RunTypes(fs, windows, "/lost/A.CHK", "/out/", {{"EXE", kMZ}}, Mode::kAnnounced);
    FAIL() << "no error";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.path(), "/lost/B.CHK");
  }
  EXPECT_EQ(fs.Contents("/out/A.EXE"), kMZ);
}

// ---- Progress and summary

TEST(RecoverFileTypeTest, ProgressAndSummaryCoverTheWholeRun) {
  MemoryFileServices fs;
  RecordingWindowServices windows(&fs);
  fs.AddFolder("/out");
  fs.AddFile("/lost/A.CHK", Put(Filler(1000), 0, kMZ));
  fs.AddFile("/lost/B.CHK", Put(Filler(3000), 256, kZip));
  const RunSummary summary =
      RunTypes(fs, windows, "/lost/A.CHK", "/out/", {{"EXE", kMZ}, {"ZIP", kZip}, {"DLL", kMZ}},
               Mode::kAnnounced, SmallBuffers(2));
  ASSERT_FALSE(windows.progress.empty());
  std::uint64_t done = 0;
  for (const RunProgress& p : windows.progress) {
    EXPECT_GE(p.run_bytes_done, done);
    EXPECT_LE(p.run_bytes_done, p.run_bytes_total);
    EXPECT_LE(p.file_bytes_done, p.file_bytes_total);
    EXPECT_EQ(p.types_total, 3);
    done = p.run_bytes_done;
  }
  EXPECT_GT(windows.pulses, 0);
  const RunProgress& last = windows.progress.back();
  EXPECT_EQ(last.run_bytes_done, 3u * 4000u);
  EXPECT_EQ(last.run_bytes_total, 3u * 4000u);
  EXPECT_EQ(last.types_done, 2);

  EXPECT_EQ(summary.files_recovered, 3u);
  EXPECT_EQ(summary.bytes_recovered, 1000u + 2744u + 1000u);
  EXPECT_EQ(summary.chk_files_read, 2u);
  EXPECT_EQ(summary.copies_refused, 0u);
  EXPECT_EQ(summary.destination, "/out/");
}

}  // namespace
}  // namespace tumbo
