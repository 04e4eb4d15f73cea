// The recovery scan on an in-memory file system with a recording status window.
#include "recovery/recover_file_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "error_of.h"
#include "memory_file_services.h"
#include "platform/error.h"
#include "recording_window_services.h"
#include "status_showing_run.h"
#include "ui_port/status_texts.h"

namespace tumbo {
namespace {

using testing::MemoryFileServices;
using testing::RecordingWindowServices;
using testing::StatusShowingRun;

// Status calls are recorded as a kind word followed by its text, so these are the two state-line
// calls in recorded form: the one shown while blocks are tested, and the one shown while a copy is
// written.
constexpr char kSearching[] = "State Searching";
constexpr char kRecovering[] = "State ***** Recovering *****";

// n bytes that no signature of these tests begins with at a block start.
std::string Filler(std::size_t n) { return std::string(n, '.'); }

// base with bytes put at offset (base grown with filler where needed).
std::string Put(std::string base, std::size_t offset, const std::string& bytes) {
  // When the bytes reach past the end, base is first grown with '.' filler so that replace never
  // writes out of range. For example, Put("", 0, kZip) gives the four signature bytes alone, and
  // Put(Filler(300), 256, kMZ) keeps 300 bytes with "MZ" at 256.
  if (base.size() < offset + bytes.size()) base.resize(offset + bytes.size(), '.');
  base.replace(offset, bytes.size(), bytes);
  return base;
}

// Signatures the tests place at 128-byte block starts. A file type matches a CHK file only when
// one of its blocks begins with these bytes.
const std::string kMZ = "MZ";
// Built from an explicit length of four bytes rather than from the literal's terminator.
const std::string kZip = std::string("PK\x03\x04", 4);
const std::string kJpg = "\xFF\xD8\xFF\xE0";

// One file type of a run. type becomes the extension of every copy, as in /out/FILE0000.EXE.
// signature is the byte string a block must start with for the copy to begin there.
struct TypeAndSignature {
  std::string type;
  std::string signature;
};

// Whether the run announces its signatures first (and so takes the noted shortcut for later
// types) or scans every type in full. Both must give the same files and status calls.
enum class Mode { kFullScans, kAnnounced };

// Keeps the types' order and any duplicates, so Announce gets one signature per type, exactly as
// RecoverFileType will later be called.
std::vector<std::string> SignaturesOf(const std::vector<TypeAndSignature>& types) {
  std::vector<std::string> signatures;
  for (const auto& t : types) signatures.push_back(t.signature);
  return signatures;
}

// end stays kDone when every type ran through or the list was empty. error is set only when a scan
// returned an error; end then still holds the previous scan's value.
struct RunResult {
  ScanEnd end = ScanEnd::kDone;  // of the last scan
  RecoveryTotals summary;
  std::optional<Error> error;  // that ended the last scan
};

// Runs every type as the run driver does, with the status texts on the window services, until a
// scan does not end kDone.
RunResult RunTypes(FileServices& files, WindowServices& windows, const std::string& source_spec,
                   const std::string& dest, const std::vector<TypeAndSignature>& types, Mode mode,
                   const ScanTuning& tuning = {}) {
  // Tuning is set on the run before any announcement or scan, so every type of the run is scanned
  // with the same buffer, copy step and pulse interval.
  StatusShowingRun run(files, windows, {source_spec, dest});
  run.SetTuning(tuning);
  // Announcing the whole list up front is what lets later types take the noted shortcut.
  // kFullScans skips it so that each type scans every file itself.
  if (mode == Mode::kAnnounced) run.Announce(SignaturesOf(types));
  RunResult result;
  for (const auto& t : types) {
    // An error stops the loop before end is updated, so the types after it are never scanned.
    const Result<ScanEnd> scanned = run.RecoverFileType(t.type, t.signature);
    if (!scanned) {
      result.error = scanned.error();
      break;
    }
    result.end = *scanned;
    // A close request or an invalid type also stops the loop, as the run driver would.
    if (result.end != ScanEnd::kDone) break;
  }
  // The summary is read even after an early stop, so it covers only the scans that ran.
  result.summary = run.Summary();
  return result;
}

// Buffers of one, two and three blocks, pulsing at every buffer: the buffer edges and the pulse
// path get exercised by small fixtures.
ScanTuning SmallBuffers(std::size_t blocks) {
  // Sizes are whole multiples of the 128-byte block. SmallBuffers(3), for example, reads and
  // copies 384 bytes at a time, so three-block files cross exactly one buffer edge.
  ScanTuning tuning;
  tuning.buffer_bytes = 128 * blocks;
  tuning.copy_step_bytes = 128 * blocks;
  // A zero interval has always elapsed when it is checked, which is how the pulse comes at every
  // buffer.
  tuning.pulse_interval = std::chrono::steady_clock::duration::zero();
  return tuning;
}

// Every copy in one kernel copy, without a pulse.
ScanTuning KernelCopies() {
  ScanTuning tuning;
  // The largest uint64_t value is bigger than any fixture, so each copy goes in one step.
  tuning.copy_step_bytes = ~std::uint64_t{0};
  // One day never passes within a test, so no pulse is reached.
  tuning.pulse_interval = std::chrono::hours(24);
  return tuning;
}

struct NamedTuning {
  const char* name;
  ScanTuning tuning;
};

// Every scan case runs under each of these four tunings. The random test picks one per round, so
// results must not depend on buffer or copy-step size.
const NamedTuning kTunings[] = {{"defaults", ScanTuning{}},
                                {"one-block buffer", SmallBuffers(1)},
                                {"three-block buffer", SmallBuffers(3)},
                                {"kernel copies", KernelCopies()}};

// Every file below folder that is not in before, with its content.
std::map<std::string, std::string> NewFiles(const MemoryFileServices& fs,
                                            const std::map<std::string, std::string>& before) {
  // Compares paths only: a file from before that the run rewrote does not show up here. That is
  // why callers check the CHK contents on their own.
  std::map<std::string, std::string> result;
  for (const std::string& path : fs.AllFiles()) {
    // AllFiles lists only existing paths, so dereferencing Contents is expected to find each of
    // them.
    if (before.count(path) == 0) result[path] = *fs.Contents(path);
  }
  return result;
}

// ---- What gets recovered

struct ScanCase {
  // Also serves as the SCOPED_TRACE label, so a failure names the case, mode and tuning together.
  const char* name;
  std::map<std::string, std::string> chk_files;  // path -> content
  std::vector<TypeAndSignature> types;
  std::map<std::string, std::string> expected;  // recovered path -> content
  // Names the CHK folder by one of its files, so every CHK file in /lost is scanned, not just this
  // one.
  std::string source_spec = "/lost/FILE0000.CHK";
  // Made before the files. A folder whose name ends in .chk checks that only normal files are
  // scanned.
  std::vector<std::string> folders = {};  // extra folders to make
};

std::vector<ScanCase> ScanCases() {
  // 768 bytes with MZ at block 2 (offset 256), so each of EXE, DLL and OCX gets the last 512
  // bytes.
  const std::string mz_at_2 = Put(Filler(128 * 6), 256, kMZ);
  // 1024 bytes with MZ at blocks 2 and 5. The copy starts at offset 256 and runs to the end,
  // taking the second match along with it.
  const std::string two_mz = Put(Put(Filler(128 * 8), 128 * 2, kMZ + "first"), 128 * 5, kMZ);
  // 1792 bytes: ZIP at block 0 gives the whole file, and JPG at block 10 (offset 1280) gives the
  // last 512 bytes. GIF finds nothing and writes no file.
  const std::string zip_jpg = Put(Put(Filler(128 * 14), 0, kZip), 128 * 10, kJpg);
  // A 129-byte signature cannot fit inside one 128-byte block, so it never matches. A 128-byte one
  // fills a block exactly and does match.
  const std::string long_sig(129, 'S');
  const std::string block_sig(128, 'B');
  // a1 is 1152 bytes with JPG at block 1, and a2 is 384 bytes with JPG at block 0. Both map to
  // A.JPG, and a2's whole file wins.
  const std::string a1 = Put(Filler(128 * 9), 128, kJpg + "one");
  const std::string a2 = Put(Filler(128 * 3), 0, kJpg + "two");
  // odd is 300 bytes, so its last block, at offset 256, holds only 44 bytes. It still starts with
  // MZ, and those 44 bytes are copied.
  const std::string odd = Put(Filler(300), 256, kMZ);
  // cut_sig is 257 bytes whose last block is the single byte "M". The signature runs past the end
  // of the file there, so nothing matches.
  const std::string cut_sig = Put(Filler(257), 256, "M");
  // Expected paths follow from the cases: the name before its first '.' plus the type as written.
  // A lower-case .chk file is scanned, while hidden files, subfolders, other extensions and
  // folders are not.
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

// Each case runs in both modes under all four tunings. The new files must be exactly the expected
// copies in every combination.
TEST(RecoverFileTypeTest, RecoversWhatTheBlockTestFinds) {
  for (const ScanCase& c : ScanCases()) {
    for (Mode mode : {Mode::kFullScans, Mode::kAnnounced}) {
      for (const NamedTuning& tuning : kTunings) {
        SCOPED_TRACE(::testing::Message()
                     << c.name << (mode == Mode::kAnnounced ? ", announced" : ", full scans")
                     << ", " << tuning.name);
        MemoryFileServices fs;
        RecordingWindowServices windows;
        fs.AddFolder("/out");
        for (const auto& folder : c.folders) fs.AddFolder(folder);
        for (const auto& [path, content] : c.chk_files) fs.AddFile(path, content);
        RunTypes(fs, windows, c.source_spec, "/out/", c.types, mode, tuning.tuning);
        EXPECT_EQ(NewFiles(fs, c.chk_files), c.expected);
        // The CHK files must come out of every run byte for byte unchanged.
        for (const auto& [path, content] : c.chk_files) EXPECT_EQ(fs.Contents(path), content);
      }
    }
  }
}

// A 5000-byte file already at the destination must be replaced whole, leaving no tail of filler
// after the five bytes of the copy.
TEST(RecoverFileTypeTest, ReplacesAnExistingLongerFileWhole) {
  MemoryFileServices fs;
  RecordingWindowServices windows;
  fs.AddFile("/lost/FILE0000.CHK", kMZ + "new");
  fs.AddFile("/out/FILE0000.EXE", Filler(5000));
  RunTypes(fs, windows, "/lost/FILE0000.CHK", "/out/", {{"EXE", kMZ}}, Mode::kFullScans);
  EXPECT_EQ(fs.Contents("/out/FILE0000.EXE"), kMZ + "new");
}

// Every file under /out/ with its content.
std::map<std::string, std::string> FilesInOut(const MemoryFileServices& fs) {
  std::map<std::string, std::string> result;
  for (const std::string& path : fs.AllFiles()) {
    // rfind at position 0 is a prefix test. Unlike NewFiles, this keeps files that were in /out
    // before the run.
    if (path.rfind("/out/", 0) == 0) result[path] = *fs.Contents(path);
  }
  return result;
}

// The calls of one kind ("Notice", "File"...), without the kind.
std::vector<std::string> CallsOf(const RecordingWindowServices& windows, const std::string& kind) {
  std::vector<std::string> found;
  for (const std::string& call : windows.calls) {
    // Recorded calls read "Kind text". For example, "Notice /out/A.JPG ..." yields "/out/A.JPG
    // ..." for the kind "Notice".
    if (call.rfind(kind + " ", 0) == 0) found.push_back(call.substr(kind.size() + 1));
  }
  return found;
}

TEST(RecoverFileTypeTest, ACopyThatReplacesAnEarlierOneOfTheRunIsCountedOnceAndTold) {
  // a1 is 384 bytes with JPG at block 1, a2 is 7 bytes with JPG at its start, and jpg_exe is 256
  // bytes with JPG at block 0 and MZ at block 1.
  const std::string a1 = Put(Filler(128 * 3), 128, kJpg + "one");
  const std::string a2 = kJpg + "two";
  const std::string jpg_exe = Put(Put(Filler(128 * 2), 0, kJpg), 128, kMZ);
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // CHK files and anything else there before
    std::map<std::string, std::string> links;  // link -> target
    std::vector<TypeAndSignature> types;
    std::map<std::string, std::string> out;  // what /out holds at the end
    std::uint64_t files_recovered;
    std::uint64_t bytes_recovered;
    std::vector<std::string> notices;
  };
  // Counts and notices follow from the fixtures. With a type listed twice, the second copy of 256
  // bytes (384 - 128) replaces the first and is counted once. In the link case, A.JPG gets 256
  // bytes and A.EXE gets 128, so 2 files and 384 bytes are recovered.
  const Case cases[] = {
      {"two CHK files of one base name",
       {{"/lost/A.1.CHK", a1}, {"/lost/A.2.CHK", a2}},
       {},
       {{"JPG", kJpg}},
       {{"/out/A.JPG", a2}},
       1,
       a2.size(),
       {"/out/A.JPG from /lost/A.2.CHK replaced the one from /lost/A.1.CHK"}},
      {"a type that the settings list twice",
       {{"/lost/A.CHK", a1}},
       {},
       {{"JPG", kJpg}, {"JPG", kJpg}},
       {{"/out/A.JPG", a1.substr(128)}},
       1,
       a1.size() - 128,
       {"/out/A.JPG from /lost/A.CHK replaced the one from /lost/A.CHK"}},
      {"a link at the name to an earlier copy is put aside, the copy stays",
       {{"/lost/A.CHK", jpg_exe}},
       {{"/out/A.EXE", "A.JPG"}},
       {{"JPG", kJpg}, {"EXE", kMZ}},
       {{"/out/A.JPG", jpg_exe}, {"/out/A.EXE", jpg_exe.substr(128)}},
       2,
       jpg_exe.size() * 2 - 128,
       {}},
      {"a file that was there before the run is no copy of the run",
       {{"/lost/A.CHK", a2}, {"/out/A.JPG", "older"}},
       {},
       {{"JPG", kJpg}},
       {{"/out/A.JPG", a2}},
       1,
       a2.size(),
       {}},
  };
  for (const Case& c : cases) {
    for (Mode mode : {Mode::kFullScans, Mode::kAnnounced}) {
      SCOPED_TRACE(::testing::Message()
                   << c.name << (mode == Mode::kAnnounced ? ", announced" : ", full scans"));
      MemoryFileServices fs;
      RecordingWindowServices windows;
      fs.AddFolder("/out");
      for (const auto& [path, content] : c.files) fs.AddFile(path, content);
      // The link's target is relative, so it points at A.JPG in /out, the copy the JPG type writes
      // first.
      for (const auto& [link, target] : c.links) fs.AddSymlink(link, target);
      const RecoveryTotals summary =
          RunTypes(fs, windows, "/lost/*.chk", "/out/", c.types, mode).summary;
      EXPECT_EQ(FilesInOut(fs), c.out);
      EXPECT_EQ(summary.files_recovered, c.files_recovered);
      EXPECT_EQ(summary.bytes_recovered, c.bytes_recovered);
      // A notice appears only when a copy replaces one made earlier in the same run. Replacing a
      // file that was there before the run gives none.
      EXPECT_EQ(CallsOf(windows, "Notice"), c.notices);
    }
  }
}

TEST(RecoverFileTypeTest, FilesThatAppearInTheChkFolderDuringTheRunAreNotScanned) {
  for (Mode mode : {Mode::kFullScans, Mode::kAnnounced}) {
    SCOPED_TRACE(mode == Mode::kAnnounced ? "announced" : "full scans");
    MemoryFileServices fs;
    RecordingWindowServices windows;
    // The destination is the CHK folder itself, and the memory file system tells FILE0000.chk from
    // FILE0000.CHK by case.
    fs.AddFile("/lost/FILE0000.CHK", kMZ + "x");
    // The type "chk" writes FILE0000.chk beside the CHK file; the EXE scan after it must not take
    // that for a CHK file of the run.
    const RecoveryTotals summary =
        RunTypes(fs, windows, "/lost/*.chk", "/lost/", {{"chk", kMZ}, {"EXE", kMZ}}, mode).summary;
    EXPECT_EQ(fs.Contents("/lost/FILE0000.chk"), kMZ + "x");
    // The pattern matches both names, so the new file would be listed if the scan listed the
    // folder afresh.
    EXPECT_EQ(fs.ListNormalFiles("/lost/*.chk").value().size(), 2u);
    // The new copy is never opened for reading, so the EXE type scans only the CHK file listed for
    // the run.
    EXPECT_EQ(fs.ReadStatsOf("/lost/FILE0000.chk").opens, 0);
    // One File call per type, each for the original CHK file only.
    EXPECT_EQ(CallsOf(windows, "File"),
              (std::vector<std::string>{"/lost/FILE0000.CHK", "/lost/FILE0000.CHK"}));
    // The count is of distinct CHK files, not of scans, so two types reading one file still give
    // 1.
    EXPECT_EQ(summary.chk_files_read, 1u);
    EXPECT_EQ(summary.files_recovered, 2u);
  }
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
  // Each type repeats the same sequence of status calls. Only the type name in the first call
  // changes.
  std::vector<std::string> second_type = first_type;
  second_type[0] = "Type DLL";
  both_types.insert(both_types.end(), second_type.begin(), second_type.end());

  // Both modes must give identical calls, so the announced shortcut shows the same status as a
  // full scan.
  for (Mode mode : {Mode::kFullScans, Mode::kAnnounced}) {
    SCOPED_TRACE(mode == Mode::kAnnounced ? "announced" : "full scans");
    MemoryFileServices fs;
    RecordingWindowServices windows;
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", Put(Filler(128 * 4), 128, kMZ));
    fs.AddFile("/lost/B.CHK", Filler(128 * 4));
    fs.AddFile("/lost/C.CHK", "");
    // One-block buffers pulse at every buffer, yet no pulse appears among the calls. The four
    // Yield points are the only yields shown.
    RunTypes(fs, windows, "/lost/A.CHK", "/out/", {{"EXE", kMZ}, {"DLL", kMZ}}, mode,
             SmallBuffers(1));
    EXPECT_EQ(windows.calls, both_types);
    // The window's lines keep the last text of each kind: the second type, the last file (C.CHK,
    // which is empty) and its final Searching state.
    EXPECT_EQ(windows.type_line, "DLL");
    EXPECT_EQ(windows.file_line, "/lost/C.CHK");
    EXPECT_EQ(windows.state_line, "Searching");
  }
}

TEST(RecoverFileTypeTest, FolderWithoutChkFilesShowsTypeAndSearchingOnce) {
  MemoryFileServices fs;
  RecordingWindowServices windows;
  fs.AddFolder("/lost");
  // An empty CHK folder still shows the type and one Searching yield, and the run stops there.
  RunTypes(fs, windows, "/lost/*.chk", "/out/", {{"JPG", kJpg}}, Mode::kAnnounced);
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"Type JPG", kSearching, "Yield"}));
  // No file is written anywhere when there is nothing to scan.
  EXPECT_EQ(fs.AllFiles(), std::vector<std::string>{});
}

// ---- Close requests

// Reports a close request at every pulse once armed, as the status window does once closed.
class ClosingAtPulse : public RecordingWindowServices {
 public:
  // Set from outside between or during scans to turn the next pulse into a close request.
  bool armed = false;
  // The base Pulse is still called first, so pulses keep being recorded once the window is armed.
  bool Pulse() override { return RecordingWindowServices::Pulse() && !armed; }
};

TEST(RecoverFileTypeTest, CloseAtTheCopyStartLeavesAnEmptyFile) {
  const std::string chk = Put(Filler(128 * 4), 128, kMZ);
  struct Case {
    const char* name;
    Mode mode;
    // Counts follow from the single file A.CHK: EXE yields at its type start (1), the file (2),
    // the copy start (3) and the file end (4). DLL then yields at 5, 6 and 7.
    int close_at_yield;  // EXE: type, file, copy start, file done; DLL: type, file, copy start
    std::map<std::string, std::string> expected;
    const char* incomplete;  // the notice that names the file left incomplete
  };
  // 384 is the copy length, 512 bytes minus the 128-byte block before the MZ match.
  const Case cases[] = {
      {"first type, full scan",
       Mode::kFullScans,
       3,
       {{"/out/A.EXE", ""}},
       "Notice /out/A.EXE is incomplete: 0 of 384 bytes"},
      {"first type, noting pass",
       Mode::kAnnounced,
       3,
       {{"/out/A.EXE", ""}},
       "Notice /out/A.EXE is incomplete: 0 of 384 bytes"},
      {"second type, full scan",
       Mode::kFullScans,
       7,
       {{"/out/A.EXE", chk.substr(128)}, {"/out/A.DLL", ""}},
       "Notice /out/A.DLL is incomplete: 0 of 384 bytes"},
      {"second type, from the notes",
       Mode::kAnnounced,
       7,
       {{"/out/A.EXE", chk.substr(128)}, {"/out/A.DLL", ""}},
       "Notice /out/A.DLL is incomplete: 0 of 384 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileServices fs;
    RecordingWindowServices windows;
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", chk);
    // The recording window reports a close at that numbered yield.
    windows.close_at_yield = c.close_at_yield;
    EXPECT_EQ(
        RunTypes(fs, windows, "/lost/A.CHK", "/out/", {{"EXE", kMZ}, {"DLL", kMZ}}, c.mode).end,
        ScanEnd::kCloseRequested)
        << "the close request did not end the run";
    // The destination that was already created must be closed even though no byte went into it.
    EXPECT_EQ(fs.OpenFileCount(), 0);
    EXPECT_EQ(NewFiles(fs, {{"/lost/A.CHK", chk}}), c.expected);
    // The last three calls are the copy-start state, its Yield and the notice, so no status call
    // follows the close.
    ASSERT_GE(windows.calls.size(), 3u);
    EXPECT_EQ(windows.calls[windows.calls.size() - 3], kRecovering);
    EXPECT_EQ(windows.calls[windows.calls.size() - 2], "Yield");
    EXPECT_EQ(windows.calls.back(), c.incomplete);
  }
}

// A close request at any yield point ends the scan right there: no status call follows it, every
// file is closed, and each recovered file holds a beginning of its copy. The one that was being
// written, if it is not whole, is named in a notice with its length and the length it would have
// had.
TEST(RecoverFileTypeTest, CloseAtAnyYieldStopsTheScanAtOnce) {
  // A is 512 bytes with MZ at block 1, B has no match, and C is three bytes with MZ at block 0.
  // That gives EXE two copies and the CHK type two refusals.
  const std::map<std::string, std::string> chk_files = {
      {"/lost/A.CHK", Put(Filler(128 * 4), 128, kMZ)},
      {"/lost/B.CHK", Filler(128 * 2)},
      {"/lost/C.CHK", kMZ + "c"}};
  // C.EXE in /lost names no CHK file, but C.CHK does: the CHK type's copies are refused.
  const std::vector<TypeAndSignature> types = {{"EXE", kMZ}, {"CHK", kMZ}};
  // The run and its close-request replays share one mode, so each replay is compared with the
  // complete run of the same mode.
  for (Mode mode : {Mode::kFullScans, Mode::kAnnounced}) {
    // The yields of a whole run, found by running it without a close request.
    int yields = 0;
    // Maps each recovered path to its full content, taken from a run that no close request
    // interrupts.
    std::map<std::string, std::string> complete;
    {
      MemoryFileServices fs;
      RecordingWindowServices windows;
      for (const auto& [path, content] : chk_files) fs.AddFile(path, content);
      // /lost is both source and destination here, so the refused CHK-type copies are exercised in
      // every replay.
      ASSERT_EQ(RunTypes(fs, windows, "/lost/*.chk", "/lost/", types, mode).end, ScanEnd::kDone);
      yields = static_cast<int>(std::count(windows.calls.begin(), windows.calls.end(), "Yield"));
      complete = NewFiles(fs, chk_files);
    }
    // Per type: 1 type start, 3 files × 2 (file start and file end) and 2 copy starts, giving 9. A
    // refused copy still takes its copy-start yield, so both types give 9, for 18 in all.
    ASSERT_EQ(yields, 2 * (1 + 3 * 2 + 2));  // per type: start, per file two, two copy starts
    // Closes at each of the 18 yields in turn, so every yield point of both types is tried.
    for (int close_at = 1; close_at <= yields; ++close_at) {
      SCOPED_TRACE(::testing::Message() << (mode == Mode::kAnnounced ? "announced" : "full scans")
                                        << ", yield " << close_at);
      MemoryFileServices fs;
      RecordingWindowServices windows;
      for (const auto& [path, content] : chk_files) fs.AddFile(path, content);
      windows.close_at_yield = close_at;
      EXPECT_EQ(RunTypes(fs, windows, "/lost/*.chk", "/lost/", types, mode).end,
                ScanEnd::kCloseRequested);
      // The run stopped at the requested yield: no later yield happened.
      EXPECT_EQ(std::count(windows.calls.begin(), windows.calls.end(), "Yield"), close_at);
      std::vector<std::string> after_the_close = windows.calls;
      std::string incomplete;
      // At most one notice may follow the last Yield. It is set aside so the rest can be checked
      // for ending at that Yield.
      if (after_the_close.back().starts_with("Notice ")) {
        incomplete = after_the_close.back();
        after_the_close.pop_back();
      }
      EXPECT_EQ(after_the_close.back(), "Yield");
      EXPECT_EQ(fs.OpenFileCount(), 0);
      std::string expected_incomplete;
      // Each file left behind must be a prefix of its complete copy, possibly empty.
      for (const auto& [path, content] : NewFiles(fs, chk_files)) {
        ASSERT_EQ(complete.count(path), 1u) << path;
        EXPECT_EQ(complete[path].compare(0, content.size(), content), 0) << path;
        // A shorter file is the copy that was cut off, and its notice must give that length
        // against the full one.
        if (content.size() < complete[path].size()) {
          EXPECT_EQ(expected_incomplete, "") << "more than one file is incomplete";
          expected_incomplete = "Notice " + path +
                                " is incomplete: " + std::to_string(content.size()) + " of " +
                                std::to_string(complete[path].size()) + " bytes";
        }
      }
      EXPECT_EQ(incomplete, expected_incomplete);
      // A close at any point must still leave every CHK file unchanged.
      for (const auto& [path, content] : chk_files) EXPECT_EQ(fs.Contents(path), content);
    }
  }
}

TEST(RecoverFileTypeTest, CloseDuringACopyKeepsWhatWasWritten) {
  // 1024 bytes of cycling letters, with MZ written at block 1, so each written block can be told
  // apart from the others.
  const std::string chk = [] {
    std::string s;
    for (int i = 0; i < 8 * 128; ++i) s += static_cast<char>('a' + i % 23);
    return Put(s, 128, kMZ);
  }();
  // During the first pass, the pulse comes after the first buffer: blocks 1 of blocks 0..1.
  {
    MemoryFileServices fs;
    ClosingAtPulse windows;
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", chk);
    // Armed from the start, so the first pulse of the noting pass, after the first 256-byte
    // buffer, closes the run.
    windows.armed = true;
    EXPECT_EQ(RunTypes(fs, windows, "/lost/A.CHK", "/out/", {{"EXE", kMZ}}, Mode::kAnnounced,
                       SmallBuffers(2))
                  .end,
              ScanEnd::kCloseRequested);
    EXPECT_EQ(fs.OpenFileCount(), 0);
    // The copy started at block 1 inside that first buffer, so exactly 128 bytes were written. 896
    // is 1024 - 128.
    EXPECT_EQ(fs.Contents("/out/A.EXE"), chk.substr(128, 128));
    EXPECT_EQ(windows.calls.back(), "Notice /out/A.EXE is incomplete: 128 of 896 bytes");
  }
  // From the notes: the copy goes from block 1 in steps of two blocks.
  {
    MemoryFileServices fs;
    ClosingAtPulse windows;
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", chk);
    // Driven by hand so the window can be armed between the two types.
    StatusShowingRun run(fs, windows, {"/lost/A.CHK", "/out/"});
    run.SetTuning(SmallBuffers(2));
    // Both types are announced, so the DLL scan copies from the notes instead of scanning.
    run.Announce({kMZ, kMZ});
    EXPECT_EQ(run.RecoverFileType("EXE", kMZ), ScanEnd::kDone);
    // EXE has already finished without interruption; only the DLL copy meets the closing pulse.
    windows.armed = true;
    EXPECT_EQ(run.RecoverFileType("DLL", kMZ), ScanEnd::kCloseRequested);
    EXPECT_EQ(fs.OpenFileCount(), 0);
    // The copy from the notes goes in 256-byte steps, and the first pulse comes after one step,
    // leaving 256 of 896 bytes.
    EXPECT_EQ(fs.Contents("/out/A.DLL"), chk.substr(128, 256));
    EXPECT_EQ(fs.Contents("/out/A.EXE"), chk.substr(128));
    EXPECT_EQ(windows.calls.back(), "Notice /out/A.DLL is incomplete: 256 of 896 bytes");
  }
}

// The notice's figures are grouped by commas, as a person reads a large file's length.
TEST(StatusTextsTest, IncompleteFileIsNamedWithGroupedFigures) {
  RecordingWindowServices windows;
  StatusTexts status(windows);
  // The figures have nine digits each, so both need two comma groups.
  status.CopyStopped("/out/FILE0000.EXE", 218103808, 800000000);
  EXPECT_EQ(windows.calls,
            std::vector<std::string>{"Notice /out/FILE0000.EXE is incomplete: 218,103,808 of "
                                     "800,000,000 bytes"});
}

// ---- One read per CHK file

// The plain scan, written apart from the program's: the copy that one type takes from one CHK
// file, if any.
std::optional<std::string> ReferenceCopy(const std::string& chk, const std::string& signature) {
  // Only block starts are tested: at runs 0, 128, 256 and so on, and each block is at most 128
  // bytes long.
  for (std::size_t at = 0; at < chk.size(); at += 128) {
    const std::string block = chk.substr(at, 128);
    // find returning 0 means the block starts with the signature. An empty signature matches the
    // first block and returns the whole file, while a signature longer than the block is never
    // found.
    if (block.find(signature) == 0) return chk.substr(at);
  }
  // Reached at once for an empty file, since the loop never runs.
  return std::nullopt;
}

TEST(RecoverFileTypeTest, AnnouncedRunMatchesThePlainScanAndReadsEachFileOnce) {
  std::mt19937 random(20261213);
  // The explicit length is needed because the literal holds a '\0' byte. Four byte values make
  // short signatures match often.
  const std::string alphabet("AB\0\xFF", 4);  // few bytes, so signatures match often
  auto random_text = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    MemoryFileServices fs;
    RecordingWindowServices windows;
    fs.AddFolder("/out");
    fs.AddFolder("/lost");
    std::map<std::string, std::string> chk_files;
    // From zero to four CHK files, so an empty folder is covered too.
    const int file_count = static_cast<int>(random() % 5);
    for (int f = 0; f < file_count; ++f) {
      // Sizes around block and buffer edges, and a shared base name now and then.
      const std::size_t size = random() % 4 == 0 ? 128 * (random() % 8) : random() % 1100;
      // Names "S.<f>.CHK" share the base name S, so their copies land on one path and the one
      // listed later must win.
      const std::string name =
          random() % 3 == 0 ? "S." + std::to_string(f) + ".CHK" : "F" + std::to_string(f) + ".CHK";
      chk_files["/lost/" + name] = random_text(size);
      fs.AddFile("/lost/" + name, chk_files["/lost/" + name]);
    }
    std::vector<TypeAndSignature> types;
    // Between one and eight types, named T0, T1 and so on, so no two types share a destination
    // name.
    const int type_count = 1 + static_cast<int>(random() % 8);
    for (int t = 0; t < type_count; ++t) {
      std::string signature;
      // Mixes an empty signature (whole file), a 129-byte one that never matches, a repeat of an
      // earlier signature (or "A" for the first type), and 1 to 4 random bytes.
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
    // Any of the four tunings, so the announced shortcut must hold at every buffer size.
    const ScanTuning tuning = kTunings[random() % std::size(kTunings)].tuning;

    RunTypes(fs, windows, "/lost/*.chk", "/out/", types, Mode::kAnnounced, tuning);

    std::map<std::string, std::string> expected;
    std::map<std::string, std::uint64_t> copied_after_first_type;  // per CHK file
    // Types in order and files in sorted order, each later assignment overwriting the earlier.
    // This mirrors the program's rule that a later copy to the same path replaces the earlier one.
    for (std::size_t t = 0; t < types.size(); ++t) {
      for (const auto& [path, content] : chk_files) {  // listing order is sorted
        // Six characters strip "/lost/", leaving the bare file name.
        const std::string name = path.substr(6);
        if (auto copy = ReferenceCopy(content, types[t].signature)) {
          // The base name ends at the first '.', so "S.3.CHK" maps to /out/S.<type>.
          expected["/out/" + name.substr(0, name.find('.')) + "." + types[t].type] = *copy;
          // Only types after the first may read bytes again, and only the bytes they copy.
          if (t > 0) copied_after_first_type[path] += copy->size();
        }
      }
    }
    EXPECT_EQ(NewFiles(fs, chk_files), expected);
    for (const auto& [path, content] : chk_files) {
      SCOPED_TRACE(path);
      EXPECT_EQ(fs.Contents(path), content);
      const auto stats = fs.ReadStatsOf(path);
      // Each type opens each CHK file once, whatever the mode would let it skip.
      EXPECT_EQ(stats.opens, type_count);
      // One pass over the file, then only the bytes that later types copy.
      EXPECT_LE(stats.bytes_read, content.size() + copied_after_first_type[path]);
    }
  }
}

TEST(RecoverFileTypeTest, ChangedFilesAndUnannouncedSignaturesAreScannedAfresh) {
  // 768 bytes with MZ at block 2. The unchanged case adds ZIP at block 5.
  const std::string chk = Put(Filler(128 * 6), 128 * 2, kMZ);
  struct Case {
    const char* name;
    std::string changed;  // the CHK file's content after the first type; empty: unchanged
    TypeAndSignature second;
    bool announce_second;
    std::string expected_zip;
  };
  // Grows the file to 776 bytes with ZIP at offset 768, the start of a new block, so the ZIP copy
  // is the last 8 bytes.
  const std::string grown = chk + kZip + "tail";
  // Keeps the size of 768 but moves the only ZIP signature to block 4, so the ZIP copy is the last
  // 256 bytes.
  const std::string rewritten = Put(Filler(chk.size()), 128 * 4, kZip);
  const Case cases[] = {
      {"grown", grown, {"ZIP", kZip}, true, kZip + "tail"},
      {"rewritten in place, same size", rewritten, {"ZIP", kZip}, true, rewritten.substr(512)},
      {"signature not announced", "", {"ZIP", kZip}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileServices fs;
    RecordingWindowServices windows;
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", c.changed.empty() ? Put(chk, 128 * 5, kZip) : chk);
    StatusShowingRun run(fs, windows, {"/lost/A.CHK", "/out/"});
    run.Announce(c.announce_second ? std::vector<std::string>{kMZ, kZip}
                                   : std::vector<std::string>{kMZ});
    ASSERT_TRUE(run.RecoverFileType("EXE", kMZ));
    if (!c.changed.empty()) {
      // Rewritten through the file services, so the file keeps its identity.
      const std::unique_ptr<WritableFile> chk_file = fs.OpenForWriting("/lost/A.CHK").value();
      EXPECT_TRUE(chk_file->Write(c.changed));
      EXPECT_TRUE(chk_file->Close());
    }
    const std::string now = *fs.Contents("/lost/A.CHK");
    // Reads from the first scan are subtracted so only the second scan's reads are checked.
    const std::uint64_t read_before = fs.ReadStatsOf("/lost/A.CHK").bytes_read;
    ASSERT_TRUE(run.RecoverFileType(c.second.type, c.second.signature));
    // The unannounced case has no fixed expectation. Its expectation comes from the reference scan
    // of the current content.
    const std::string expected =
        c.expected_zip.empty() ? *ReferenceCopy(now, kZip) : c.expected_zip;
    EXPECT_EQ(fs.Contents("/out/A.ZIP"), expected);
    // The fixed expectations are checked against the reference scan too, so both agree.
    EXPECT_EQ(ReferenceCopy(now, kZip), expected);
    // Read in full: every byte before the match, and the copy.
    EXPECT_EQ(fs.ReadStatsOf("/lost/A.CHK").bytes_read - read_before, now.size());
  }
}

// ---- CHK files never change

TEST(RecoverFileTypeTest, CopiesThatWouldOverwriteAChkFileAreSkipped) {
  // /lost is the destination, so the CHK type's copy of each file would land on that file itself.
  for (Mode mode : {Mode::kFullScans, Mode::kAnnounced}) {
    SCOPED_TRACE(mode == Mode::kAnnounced ? "announced" : "full scans");
    MemoryFileServices fs;
    RecordingWindowServices windows;
    const std::map<std::string, std::string> chk_files = {
        {"/lost/FILE0000.CHK", Put(Filler(128 * 3), 128, kMZ)}, {"/lost/FILE0001.CHK", kMZ + "x"}};
    for (const auto& [path, content] : chk_files) fs.AddFile(path, content);
    // DLL comes after CHK, so a refused copy must not stop the later types.
    const RecoveryTotals summary = RunTypes(fs, windows, "/lost/*.chk", "/lost/",
                                            {{"EXE", kMZ}, {"CHK", kMZ}, {"DLL", kMZ}}, mode)
                                       .summary;
    for (const auto& [path, content] : chk_files) EXPECT_EQ(fs.Contents(path), content);
    EXPECT_EQ(NewFiles(fs, chk_files),
              (std::map<std::string, std::string>{
                  {"/lost/FILE0000.EXE", chk_files.at("/lost/FILE0000.CHK").substr(128)},
                  {"/lost/FILE0001.EXE", kMZ + "x"},
                  {"/lost/FILE0000.DLL", chk_files.at("/lost/FILE0000.CHK").substr(128)},
                  {"/lost/FILE0001.DLL", kMZ + "x"}}));
    // One refusal per CHK file under the CHK type. EXE and DLL give two copies each.
    EXPECT_EQ(summary.copies_refused, 2u);
    EXPECT_EQ(summary.files_recovered, 4u);
    // EXE's calls take the first 15 entries: 3 for its type start and 6 for each of the two files.
    // The next 15 belong to the CHK type.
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
  // A slash, a dot name, a bare slash and an embedded zero byte are each refused. The last needs
  // an explicit length of three to keep its '\0'.
  for (const std::string& type :
       std::vector<std::string>{"a/b", ".", "..", "/", std::string("a\0b", 3)}) {
    SCOPED_TRACE(type);
    MemoryFileServices fs;
    RecordingWindowServices windows;
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", kMZ);
    StatusShowingRun run(fs, windows, {"/lost/A.CHK", "/out/"});
    // Refused before anything happens: no status call, and no file beside the CHK file.
    EXPECT_EQ(run.RecoverFileType(type, kMZ), ScanEnd::kInvalidFileType);
    // The report quotes the type as given, so the refused text can be found in it.
    const std::string report = FileTypeError(type);
    EXPECT_NE(report.find("\"" + type + "\""), std::string::npos) << report;
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_EQ(fs.AllFiles(), std::vector<std::string>{"/lost/A.CHK"});
  }
  // A valid type gives an empty report.
  EXPECT_EQ(FileTypeError("JPG"), "");
  // A backslash is an ordinary byte of a file name here.
  MemoryFileServices fs;
  RecordingWindowServices windows;
  fs.AddFolder("/out");
  fs.AddFile("/lost/A.CHK", kMZ);
  RunTypes(fs, windows, "/lost/A.CHK", "/out/", {{"E\\X", kMZ}}, Mode::kFullScans);
  // The C++ literal "E\\X" holds a single backslash, which stays in the copy's name.
  EXPECT_EQ(fs.Contents("/out/A.E\\X"), kMZ);
}

TEST(RecoverFileTypeTest, DiskFullEndsTheRunNamingTheFileAndKeepsThePartialCopy) {
  // 2560 bytes with MZ at block 1, so a full copy is 2432 bytes.
  const std::string chk = Put(Filler(128 * 20), 128, kMZ);
  for (Mode mode : {Mode::kFullScans, Mode::kAnnounced}) {
    SCOPED_TRACE(mode == Mode::kAnnounced ? "announced" : "full scans");
    MemoryFileServices fs;
    RecordingWindowServices windows;
    fs.AddFolder("/out");
    fs.AddFile("/lost/A.CHK", chk);
    StatusShowingRun run(fs, windows, {"/lost/A.CHK", "/out/"});
    if (mode == Mode::kAnnounced) run.Announce({kMZ, kMZ});
    ASSERT_EQ(run.RecoverFileType("EXE", kMZ), ScanEnd::kDone);
    // Set after EXE is written, so only the DLL copy runs into the 1000-byte limit.
    fs.SetDiskBudget(1000);
    const Result<ScanEnd> scanned = run.RecoverFileType("DLL", kMZ);
    ASSERT_FALSE(scanned) << "no error";
    // The error names the destination being written, not the CHK file.
    EXPECT_EQ(scanned.error().path(), "/out/A.DLL");
    EXPECT_EQ(fs.OpenFileCount(), 0);
    // The bytes written before the disk filled stay in place, so the partial copy is 1000 bytes
    // long.
    EXPECT_EQ(fs.Contents("/out/A.DLL"), chk.substr(128, 1000));
    EXPECT_EQ(fs.Contents("/lost/A.CHK"), chk);
  }
}

TEST(RecoverFileTypeTest, AChkFileThatCannotBeOpenedEndsTheRun) {
  MemoryFileServices fs;
  RecordingWindowServices windows;
  fs.AddFolder("/out");
  fs.AddFile("/lost/A.CHK", kMZ);
  fs.AddFile("/lost/B.CHK", kMZ);
  // B.CHK is listed with the folder but cannot be opened afterwards.
  fs.VanishAfterListing("/lost/B.CHK");
  const RunResult result =
      RunTypes(fs, windows, "/lost/A.CHK", "/out/", {{"EXE", kMZ}}, Mode::kAnnounced);
  ASSERT_TRUE(result.error) << "no error";
  // Files are scanned in sorted order, so A is copied before B fails, and the error names B.
  EXPECT_EQ(result.error->path(), "/lost/B.CHK");
  EXPECT_EQ(fs.OpenFileCount(), 0);
  // A's finished copy is kept after the run ends in error.
  EXPECT_EQ(fs.Contents("/out/A.EXE"), kMZ);
}

// ---- Progress and summary

TEST(RecoverFileTypeTest, ProgressAndSummaryCoverTheWholeRun) {
  MemoryFileServices fs;
  RecordingWindowServices windows;
  fs.AddFolder("/out");
  // 1000 bytes with MZ at block 0, so EXE and DLL each copy all 1000 bytes.
  fs.AddFile("/lost/A.CHK", Put(Filler(1000), 0, kMZ));
  // 3000 bytes with ZIP at block 2, so the ZIP copy is 3000 - 256 = 2744 bytes.
  fs.AddFile("/lost/B.CHK", Put(Filler(3000), 256, kZip));
  const RecoveryTotals summary =
      RunTypes(fs, windows, "/lost/A.CHK", "/out/", {{"EXE", kMZ}, {"ZIP", kZip}, {"DLL", kMZ}},
               Mode::kAnnounced, SmallBuffers(2))
          .summary;
  // One-block-pair buffers with a zero interval make sure progress gets reported at all.
  ASSERT_FALSE(windows.progress.empty());
  std::uint64_t done = 0;
  // run_bytes_done may only grow and never passes its total. The same bound holds per file, and
  // types_total stays at the three types.
  for (const ScanProgress& p : windows.progress) {
    EXPECT_GE(p.run_bytes_done, done);
    EXPECT_LE(p.run_bytes_done, p.run_bytes_total);
    EXPECT_LE(p.file_bytes_done, p.file_bytes_total);
    EXPECT_EQ(p.types_total, 3);
    done = p.run_bytes_done;
  }
  EXPECT_GT(windows.pulses, 0);
  const ScanProgress& last = windows.progress.back();
  // The run total is the sum of the CHK file sizes (4000) times the three types, and the last
  // report reaches it.
  EXPECT_EQ(last.run_bytes_done, 3u * 4000u);
  EXPECT_EQ(last.run_bytes_total, 3u * 4000u);
  // The last report has every byte of the run done while types_done reads 2.
  EXPECT_EQ(last.types_done, 2);

  // EXE and DLL from A and ZIP from B. The ZIP type finds nothing in A, and EXE and DLL find
  // nothing in B.
  EXPECT_EQ(summary.files_recovered, 3u);
  EXPECT_EQ(summary.bytes_recovered, 1000u + 2744u + 1000u);
  // Two distinct CHK files, though each was scanned by three types.
  EXPECT_EQ(summary.chk_files_read, 2u);
  EXPECT_EQ(summary.copies_refused, 0u);
  EXPECT_EQ(summary.destination, "/out/");
}

}  // namespace
}  // namespace tumbo
