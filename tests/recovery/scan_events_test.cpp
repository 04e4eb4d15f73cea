// What the recovery scan reports, event by event, read back from a recording of its events: the
// order of the events, what each names, and that a "stop" ends the scan at once.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cut_fixtures.h"
#include "memory_file_services.h"
#include "recording_scan_events.h"
#include "recovery/recover_file_type.h"

namespace tumbo {
namespace {

using testing::MemoryFileServices;
using testing::RecordingScanEvents;

// A run of dots that holds no signature, so a find happens only where Put places one.
std::string Filler(std::size_t n) { return std::string(n, '.'); }

// Overwrites the bytes at offset in a copy of base. While offset plus the bytes' size stays within
// base, the length is unchanged, so Put(Filler(768), 256, "MZ") is still 768 bytes long.
std::string Put(std::string base, std::size_t offset, const std::string& bytes) {
  base.replace(offset, bytes.size(), bytes);
  return base;
}

// One scenario: the CHK files to seed, the types scanned under one shared signature, where copies
// go, how file ends are handled, and what the recording must hold afterwards.
struct EventCase {
  const char* what;
  std::map<std::string, std::string> chk_files;  // path -> content
  std::vector<std::string> types;                // scanned in this order
  std::string signature;                         // of every type
  std::string dest;
  FileEndsMode mode = FileEndsMode::kCopy;
  // The event at which RecordingScanEvents asks to stop. The cases use 0 where the scan runs to
  // kDone, 2 for a stop right after the second event, and 3 for a stop at the third, the copy's
  // start.
  int stop_at = 0;
  // The ScanEnd of the last type scanned, since the loop breaks at the first end other than kDone.
  ScanEnd end = ScanEnd::kDone;
  std::vector<std::string> events;
};

std::vector<EventCase> EventCases() {
  // The signature sits at offset 256 of 768 bytes, so a copy from there to the end spans 512
  // bytes: the "0 of 512" of the stopped copy.
  const std::string mz_at_2 = Put(Filler(768), 256, "MZ");
  // A program with zeros after it to the end of its cluster: cut at its end.
  const std::string exe = testing::Sample("pe_console.exe");
  // Pads with zeros up to the next multiple of 2048. A 3000-byte sample gets 2048 - 952 = 1096
  // zeros, making 4096. A 4096-byte one gets (2048 - 0) % 2048 = 0. The cut's FileEnded event then
  // reports exe.size(), with the padding dropped.
  const std::string exe_chk = exe + std::string((2048 - exe.size() % 2048) % 2048, '\0');
  // In the refused case the destination is the CHK folder and the type is CHK, so the copy would
  // land on its own source. In the replacement case A.1.CHK and A.2.CHK both yield /out/A.EXE, so
  // a CopyReplaced naming both comes before the second copy starts.
  return {
      {"a find is copied, a CHK file without one is read through",
       {{"/lost/FILE0000.CHK", mz_at_2}, {"/lost/FILE0001.CHK", Filler(256)}},
       {"EXE"},
       "MZ",
       "/out/",
       FileEndsMode::kCopy,
       0,
       ScanEnd::kDone,
       {"TypeStarted EXE", "ChkFileStarted /lost/FILE0000.CHK", "CopyStarted /out/FILE0000.EXE",
        "ChkFileDone /lost/FILE0000.CHK", "ChkFileStarted /lost/FILE0001.CHK",
        "ChkFileDone /lost/FILE0001.CHK"}},
      {"a stop at the copy's start ends the scan at once and names the file left incomplete",
       {{"/lost/FILE0000.CHK", mz_at_2}, {"/lost/FILE0001.CHK", Filler(256)}},
       {"EXE"},
       "MZ",
       "/out/",
       FileEndsMode::kCopy,
       3,
       ScanEnd::kCloseRequested,
       {"TypeStarted EXE", "ChkFileStarted /lost/FILE0000.CHK", "CopyStarted /out/FILE0000.EXE",
        "CopyStopped /out/FILE0000.EXE 0 of 512"}},
      {"a stop before any copy ends the scan with nothing incomplete",
       {{"/lost/FILE0000.CHK", mz_at_2}},
       {"EXE"},
       "MZ",
       "/out/",
       FileEndsMode::kCopy,
       2,
       ScanEnd::kCloseRequested,
       {"TypeStarted EXE", "ChkFileStarted /lost/FILE0000.CHK"}},
      {"a copy that would overwrite a CHK file is refused, and the CHK file read on",
       {{"/lost/FILE0000.CHK", mz_at_2}, {"/lost/FILE0001.CHK", Filler(256)}},
       {"CHK"},
       "MZ",
       "/lost/",
       FileEndsMode::kCopy,
       0,
       ScanEnd::kDone,
       {"TypeStarted CHK", "ChkFileStarted /lost/FILE0000.CHK", "CopyRefused /lost/FILE0000.CHK",
        "ChkFileDone /lost/FILE0000.CHK", "ChkFileStarted /lost/FILE0001.CHK",
        "ChkFileDone /lost/FILE0001.CHK"}},
      {"a copy that replaces one of the run is told before it starts",
       {{"/lost/A.1.CHK", mz_at_2}, {"/lost/A.2.CHK", mz_at_2}},
       {"EXE"},
       "MZ",
       "/out/",
       FileEndsMode::kCopy,
       0,
       ScanEnd::kDone,
       {"TypeStarted EXE", "ChkFileStarted /lost/A.1.CHK", "CopyStarted /out/A.EXE",
        "ChkFileDone /lost/A.1.CHK", "ChkFileStarted /lost/A.2.CHK",
        "CopyReplaced /out/A.EXE from /lost/A.2.CHK replaced /out/A.EXE from /lost/A.1.CHK",
        "CopyStarted /out/A.EXE", "ChkFileDone /lost/A.2.CHK"}},
      {"cut: the program is written once, under the type its content shows",
       {{"/lost/FILE0000.CHK", exe_chk}},
       {"DLL", "EXE"},
       "MZ",
       "/out/",
       FileEndsMode::kCut,
       0,
       ScanEnd::kDone,
       {"TypeStarted DLL", "ChkFileStarted /lost/FILE0000.CHK",
        "FindLeftOut /out/FILE0000.DLL FILE0000.CHK@0 as EXE", "ChkFileDone /lost/FILE0000.CHK",
        "TypeStarted EXE", "ChkFileStarted /lost/FILE0000.CHK", "CopyStarted /out/FILE0000.EXE",
        "FileEnded /out/FILE0000.EXE " + std::to_string(exe.size()) + " cut FILE0000.CHK",
        "ChkFileDone /lost/FILE0000.CHK"}},
  };
}

TEST(ScanEventsTest, EventsComeInOrderAndAStopEndsTheScanAtOnce) {
  for (const EventCase& c : EventCases()) {
    SCOPED_TRACE(c.what);
    MemoryFileServices files;
    files.AddFolder("/lost");
    files.AddFolder("/out");
    for (const auto& [path, content] : c.chk_files) files.AddFile(path, content);
    RecordingScanEvents events;
    events.stop_at = c.stop_at;
    // The plan's source is the first path in map order, so every case needs at least one CHK file.
    RecoveryRun run(files, events, {c.chk_files.begin()->first, c.dest});
    run.SetFileEnds(c.mode);
    // Announces one signature per type, all the same one, before any type is scanned.
    run.Announce(std::vector<std::string>(c.types.size(), c.signature), c.types);
    // Starts at kDone, so a case with no types would expect kDone.
    ScanEnd end = ScanEnd::kDone;
    for (const std::string& type : c.types) {
      // value() takes the scan's ScanEnd; every case here expects each scan to yield one.
      end = run.RecoverFileType(type, c.signature).value();
      if (end != ScanEnd::kDone) break;
    }
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(events.events, c.events);
  }
}

}  // namespace
}  // namespace tumbo
