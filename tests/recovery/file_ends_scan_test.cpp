// The recovery scan with FileEnds=cut, on an in-memory file system: files cut where their format
// ends, joined with the rest from another CHK file where the format confirms it, several files of
// one type in one CHK file, and what the scan says about each.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cut_fixtures.h"
#include "forwarding_file_services.h"
#include "memory_file_services.h"
#include "platform/error.h"
#include "recording_window_services.h"
#include "recovery/file_end_step.h"
#include "recovery/recover_file_type.h"
#include "status_showing_run.h"

namespace tumbo {
namespace {

using testing::Clusters;
using testing::ForwardingFileServices;
using testing::ForwardingReadableFile;
using testing::Junk;
using testing::MemoryFileServices;
using testing::RecordingWindowServices;
using testing::Sample;
using testing::StatusShowingRun;
using testing::ToBlock;
using testing::TriangleWav;

// bytes followed by zero bytes up to the next multiple of 2048.
std::string ZeroClusters(const std::string& bytes) {
  return bytes + std::string((2048 - bytes.size() % 2048) % 2048, '\0');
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
  // Begins as a ZIP file's first record does: a file of the type whose end cannot be told.
  const std::string kLocalMark("PK\x03\x04", 4);
  const TypeAndSignature kNoReader{"XYZ", "XY"};
  const TypeAndSignature kWav{"WAV", "RIFF"};
  const std::string n = std::to_string(zip.size());
  const std::string n2 = std::to_string(zip2.size());
  // A sound split where its samples' bytes begin as a JPEG does: a rest that the samples confirm
  // but that begins with a header of its own. Split two bytes later, it joins.
  const std::size_t wav_seam = 4096;
  const std::string wav = TriangleWav(6000, wav_seam, 256);
  // Another sound of the same kind, whose samples at the seam go on from the head's as well.
  const std::string wav_other = TriangleWav(6000, wav_seam, 240);
  const std::string page_head = "<html><body>" + Junk(4084);
  const std::string page_tail = "<p>" + Junk(3000) + "</p></body></html>\r\n";
  const std::string other_page_tail = "<p>" + Junk(2900) + "</p></body></html>\r\n";
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + Junk(500);
  const std::string zip_then_zip = Clusters(ToBlock(zip) + Junk(2048) + zip2);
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
       {zip_head, Clusters(kLocalMark + zip_tail.substr(4))},
       {kZip},
       {{"FILE0000.ZIP", zip_head}, {"FILE0001.ZIP", Clusters(kLocalMark + zip_tail.substr(4))}},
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
      // Zeros after the image: other bytes there may be a payload appended to it, and are kept.
      {"two types of one signature join the same rest",
       {exe.substr(0, 8192), exe.substr(8192) + std::string(2048 - exe.size() % 2048, '\0')},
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
        "/out/FILE0000-2.ZIP: " + n2 + " bytes, cut at its end"},
       {2, 0, 0, {}}},
      {"after a file's end, a later block at a cluster start, and a file copied to the end last",
       {Clusters(zip) + Clusters(zip2) + Clusters(kLocalMark + Junk(200)), Junk(2048)},
       {kZip},
       {{"FILE0000.ZIP", zip},
        {"FILE0000-2.ZIP", zip2},
        {"FILE0000-3.ZIP", Clusters(kLocalMark + Junk(200))}},
       {"/out/FILE0000.ZIP: " + n + " bytes, cut at its end",
        "/out/FILE0000-2.ZIP: " + n2 + " bytes, cut at its end",
        "/out/FILE0000-3.ZIP: 2048 bytes, copied to the end of FILE0000.CHK"},
       {2, 0, 1, {}}},
      // The cluster is 2048 bytes here: the largest power of two that divides every CHK file.
      {"an end followed by less than a cluster: cut",
       {Clusters(zip), Junk(2048)},
       {kZip},
       {{"FILE0000.ZIP", zip}},
       {"/out/FILE0000.ZIP: " + n + " bytes, cut at its end"},
       {1, 0, 0, {}}},
      {"an end followed by more than a cluster of the chain's data: kept",
       {Clusters(zip) + Junk(2048), Junk(2048)},
       {kZip},
       {{"FILE0000.ZIP", Clusters(zip) + Junk(2048)}},
       {"/out/FILE0000.ZIP: 6144 bytes, copied to the end of FILE0000.CHK"},
       {0, 0, 1, {}}},
      {"an end followed by a file of another type at the next cluster start: cut",
       {Clusters(zip) + Clusters(png), Junk(2048)},
       {kZip},
       {{"FILE0000.ZIP", zip}},
       {"/out/FILE0000.ZIP: " + n + " bytes, cut at its end"},
       {1, 0, 0, {}}},
      {"a file of the type at a block after the end but not at a cluster start: all kept",
       {zip_then_zip, Junk(2048)},
       {kZip},
       {{"FILE0000.ZIP", zip_then_zip}},
       {"/out/FILE0000.ZIP: " + std::to_string(zip_then_zip.size()) +
        " bytes, copied to the end of FILE0000.CHK"},
       {0, 0, 1, {}}},
      {"a rest whose chain goes on for more than a cluster after the end: joined whole",
       {zip_head, zip_tail + Junk(4096)},
       {kZip},
       {{"FILE0000.ZIP", zip_head + zip_tail + Junk(4096)}},
       {"/out/FILE0000.ZIP: 8192 bytes, joined from FILE0000.CHK+FILE0001.CHK"},
       {0, 1, 0, {"FILE0000.CHK+FILE0001.CHK"}}},
      {"two rests that the format confirms alike: copied to the end",
       {zip_head, zip_tail, zip_tail},
       {kZip},
       {{"FILE0000.ZIP", zip_head}},
       {"/out/FILE0000.ZIP: 2048 bytes, copied to the end of FILE0000.CHK"},
       {0, 0, 1, {}}},
      {"a rest confirmed, but beginning with a header the table does not hold: not joined",
       {wav.substr(0, wav_seam), ToBlock(wav.substr(wav_seam))},
       {kWav},
       {{"FILE0000.WAV", wav.substr(0, wav_seam)}},
       {"/out/FILE0000.WAV: 4096 bytes, copied to the end of FILE0000.CHK"},
       {0, 0, 1, {}}},
      {"the same sound split two bytes later: joined",
       {wav.substr(0, wav_seam + 2), ToBlock(wav.substr(wav_seam + 2))},
       {kWav},
       {{"FILE0000.WAV", wav}},
       {"/out/FILE0000.WAV: " + std::to_string(wav.size()) +
        " bytes, joined from FILE0000.CHK+FILE0001.CHK"},
       {0, 1, 0, {"FILE0000.CHK+FILE0001.CHK"}}},
      {"another sound's rest that goes on alike, placed first: copied to the end",
       {wav.substr(0, wav_seam + 2), ToBlock(wav_other.substr(wav_seam + 2)),
        ToBlock(wav.substr(wav_seam + 2))},
       {kWav},
       {{"FILE0000.WAV", wav.substr(0, wav_seam + 2)}},
       {"/out/FILE0000.WAV: 4098 bytes, copied to the end of FILE0000.CHK"},
       {0, 0, 1, {}}},
      {"a page's rest is text like any other page's: not joined",
       {page_head, ZeroClusters(other_page_tail), ZeroClusters(page_tail)},
       {{"HTML", "<html"}},
       {{"FILE0000.HTML", page_head}},
       {"/out/FILE0000.HTML: 4096 bytes, copied to the end of FILE0000.CHK"},
       {0, 0, 1, {}}},
  };
}

// What the run is told before its first scan.
enum class Announced { kNothing, kSignatures, kSignaturesAndTypes };

// Runs the scans of the case's types over its CHK files and checks what was written and said.
void ExpectCutRun(const CutCase& c, Announced announced, FileEndsMode mode = FileEndsMode::kCut) {
  {
    SCOPED_TRACE(c.name);
    MemoryFileServices files;
    files.AddFolder("/out");
    for (std::size_t i = 0; i < c.chk_files.size(); ++i) {
      std::string number = std::to_string(i);
      number.insert(0, 4 - std::min<std::size_t>(4, number.size()), '0');
      files.AddFile("/lost/FILE" + number + ".CHK", c.chk_files[i]);
    }
    RecordingWindowServices windows;
    StatusShowingRun run(files, windows, {"/lost/FILE0000.CHK", "/out/"});
    run.SetFileEnds(mode);
    if (announced != Announced::kNothing) {
      std::vector<std::string> signatures;
      std::vector<std::string> types;
      for (const auto& t : c.types) {
        signatures.push_back(t.signature);
        types.push_back(t.type);
      }
      if (announced == Announced::kSignaturesAndTypes) {
        run.Announce(signatures, types);
      } else {
        run.Announce(signatures);
      }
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
    const RecoveryTotals summary = run.Summary();
    EXPECT_EQ(summary.files_recovered, c.expected.size());
    EXPECT_EQ(summary.bytes_recovered, bytes);
    const FileEndsSummary ends = run.FileEnds();
    EXPECT_EQ(ends.cut, c.ends.cut);
    EXPECT_EQ(ends.joined, c.ends.joined);
    EXPECT_EQ(ends.copied_to_end, c.ends.copied_to_end);
    EXPECT_EQ(ends.joins, c.ends.joins);
    EXPECT_EQ(ends.other_type, c.ends.other_type);
    EXPECT_EQ(ends.not_a_file, c.ends.not_a_file);
  }
}

class FileEndsScanTest : public ::testing::TestWithParam<bool> {};

TEST_P(FileEndsScanTest, RecoversEachFileToItsEnd) {
  for (const CutCase& c : CutCases()) {
    ExpectCutRun(c, GetParam() ? Announced::kSignatures : Announced::kNothing);
  }
}

INSTANTIATE_TEST_SUITE_P(FullScansAndAnnounced, FileEndsScanTest, ::testing::Bool());

// bytes with `patch` written over them at offset `at`.
std::string Patched(std::string bytes, std::size_t at, std::string_view patch) {
  bytes.replace(at, patch.size(), patch);
  return bytes;
}

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A ZIP archive with `patch` written into the data of its stored entry at offset `at`, and the
// entry's CRC-32 made to hold again in its local record and its central record.
std::string PatchedStoredZip(std::string zip, std::size_t at, std::string_view patch) {
  const auto le = [&](std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
      value = value << 8 | static_cast<unsigned char>(zip[offset + i]);
    return value;
  };
  const auto put = [&](std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) zip[offset + i] = static_cast<char>(value >> (8 * i));
  };
  zip.replace(at, patch.size(), patch);
  const std::size_t local = zip.rfind(std::string("PK\x03\x04", 4), at);
  const std::size_t data = local + 30 + le(local + 26, 2) + le(local + 28, 2);
  const std::uint32_t crc = Crc32(std::string_view(zip).substr(data, le(local + 18, 4)));
  put(local + 14, crc);
  for (std::size_t central = zip.find(std::string("PK\x01\x02", 4)); central != std::string::npos;
       central = zip.find(std::string("PK\x01\x02", 4), central + 4)) {
    if (le(central + 42, 4) == local) put(central + 16, crc);
  }
  return zip;
}

// Types of the table that share a signature: each file is written once, under the type its
// content shows, where that type is in the table under the same signature; otherwise under every
// type of the signature, as without the option.
std::vector<CutCase> SharedSignatureCases() {
  const std::string wav = Sample("wav_tone.wav");
  const std::string avi = Sample("avi_mjpeg.avi");
  const std::string rmi = Sample("mid_tune.rmi");
  const std::string xls = Sample("compound_workbook.xls");
  const std::string gsf = Sample("compound_gsf.doc");  // its one stream names no document kind
  const std::string exe = Sample("pe_console.exe");
  const std::string dll = Sample("pe_library.dll");
  const auto cut = [](const std::string& name, const std::string& bytes) {
    return "/out/" + name + ": " + std::to_string(bytes.size()) + " bytes, cut at its end";
  };
  const auto left = [](const std::string& name, const std::string& type) {
    return "/out/" + name + ": not written, its content is of type " + type;
  };
  const std::vector<TypeAndSignature> riff = {{"WAV", "RIFF"}, {"MID", "RIFF"}, {"AVI", "RIFF"}};
  const std::vector<TypeAndSignature> compound = {
      {"DOC", "\xD0\xCF"}, {"PPT", "\xD0\xCF"}, {"XLS", "\xD0\xCF"}};
  const std::vector<TypeAndSignature> programs = {{"EXE", "MZ"}, {"DLL", "MZ"}, {"OCX", "MZ"}};
  return {
      {"each RIFF form under its own type",
       {Clusters(wav), Clusters(avi), Clusters(rmi)},
       riff,
       {{"FILE0000.WAV", wav}, {"FILE0001.AVI", avi}, {"FILE0002.MID", rmi}},
       {cut("FILE0000.WAV", wav), left("FILE0001.WAV", "AVI"), left("FILE0002.WAV", "MID"),
        left("FILE0000.MID", "WAV"), left("FILE0001.MID", "AVI"), cut("FILE0002.MID", rmi),
        left("FILE0000.AVI", "WAV"), cut("FILE0001.AVI", avi), left("FILE0002.AVI", "MID")},
       {3, 0, 0, {}, 6, 0}},
      {"a workbook under XLS; a compound file of no known kind under every type",
       {Clusters(xls), Clusters(gsf)},
       compound,
       {{"FILE0000.XLS", xls}, {"FILE0001.DOC", gsf}, {"FILE0001.PPT", gsf}, {"FILE0001.XLS", gsf}},
       {left("FILE0000.DOC", "XLS"), cut("FILE0001.DOC", gsf), left("FILE0000.PPT", "XLS"),
        cut("FILE0001.PPT", gsf), cut("FILE0000.XLS", xls), cut("FILE0001.XLS", gsf)},
       {4, 0, 0, {}, 2, 0}},
      {"a program under EXE, a library under DLL",
       {ZeroClusters(exe), ZeroClusters(dll)},
       programs,
       {{"FILE0000.EXE", exe}, {"FILE0001.DLL", dll}},
       {cut("FILE0000.EXE", exe), left("FILE0001.EXE", "DLL"), left("FILE0000.DLL", "EXE"),
        cut("FILE0001.DLL", dll), left("FILE0000.OCX", "EXE"), left("FILE0001.OCX", "DLL")},
       {2, 0, 0, {}, 4, 0}},
      {"a type a person added with the same signature writes its copy as well",
       {ZeroClusters(exe)},
       {{"EXE", "MZ"}, {"DLL", "MZ"}, {"SYS", "MZ"}},
       {{"FILE0000.EXE", exe}, {"FILE0000.SYS", ZeroClusters(exe)}},
       {cut("FILE0000.EXE", exe), left("FILE0000.DLL", "EXE"),
        "/out/FILE0000.SYS: 16384 bytes, copied to the end of FILE0000.CHK"},
       {1, 0, 1, {}, 1, 0}},
      {"a library where the table has no DLL: under every type of its signature",
       {ZeroClusters(dll)},
       {{"EXE", "MZ"}, {"OCX", "MZ"}},
       {{"FILE0000.EXE", dll}, {"FILE0000.OCX", dll}},
       {cut("FILE0000.EXE", dll), cut("FILE0000.OCX", dll)},
       {2, 0, 0, {}, 0, 0}},
      {"a library where the table's DLL has another signature: under EXE as well",
       {ZeroClusters(dll)},
       {{"EXE", "MZ"}, {"DLL", "MZ\x90"}},
       {{"FILE0000.EXE", dll}, {"FILE0000.DLL", dll}},
       {cut("FILE0000.EXE", dll), cut("FILE0000.DLL", dll)},
       {2, 0, 0, {}, 0, 0}},
  };
}

TEST(FileEndsScanSharedSignatureTest, EachFileOnceUnderTheTypeItsContentShows) {
  for (const CutCase& c : SharedSignatureCases()) ExpectCutRun(c, Announced::kSignaturesAndTypes);
}

// Without the types announced, the scan cannot know which types share a signature: every type
// writes its copy, as it did before.
TEST(FileEndsScanSharedSignatureTest, WithoutTheTypesEveryTypeWritesItsCopy) {
  const std::string wav = Sample("wav_tone.wav");
  const std::string n = std::to_string(wav.size());
  ExpectCutRun({"a sound",
                {Clusters(wav)},
                {{"WAV", "RIFF"}, {"AVI", "RIFF"}},
                {{"FILE0000.WAV", wav}, {"FILE0000.AVI", wav}},
                {"/out/FILE0000.WAV: " + n + " bytes, cut at its end",
                 "/out/FILE0000.AVI: " + n + " bytes, cut at its end"},
                {2, 0, 0, {}, 0, 0}},
               Announced::kSignatures);
}

// Signatures that begin a block inside another file's data: their bytes are no file of the type,
// and with FileEnds=cut nothing is written for them; the search goes on at the next block. Without
// the option every find is copied to the end of its CHK file, as always.
TEST(FileEndsScanFalseFindTest, FindsThatAreNoFileOfTheirTypeAreLeftOut) {
  const std::string pdf = Patched(Sample("pdf_plain.pdf"), 1536, "PK\x10\x20");  // in metadata
  // In the data of the archive's stored entry, its CRC-32 made to hold.
  const std::string zip =
      PatchedStoredZip(Sample("zip_mixed.zip"), 896, std::string("MZ\0\0\0\0", 6));
  const std::string dll = Patched(Sample("pe_library.dll"), 2048, "ID3\x09");  // in its code
  const std::string other_zip = Sample("zip_streamed.zip");
  const std::string junk_then_zip = ToBlock("PK, the letters" + Junk(100)) + other_zip;
  const std::vector<std::string> chk_files = {Clusters(pdf), Clusters(zip), dll,
                                              Clusters(junk_then_zip)};
  const std::vector<TypeAndSignature> types = {
      {"PDF", "%PDF"}, {"ZIP", "PK"}, {"EXE", "MZ"}, {"MP3", "ID3"}};
  const auto cut = [](const std::string& name, const std::string& bytes) {
    return "/out/" + name + ": " + std::to_string(bytes.size()) + " bytes, cut at its end";
  };
  const auto none = [](const std::string& name, const std::string& chk, int at) {
    return "/out/" + name + ": not written, not a file of its type (" + chk + " at byte " +
           std::to_string(at) + ")";
  };
  ExpectCutRun({"cut",
                chk_files,
                types,
                {{"FILE0000.PDF", pdf},
                 {"FILE0001.ZIP", zip},
                 {"FILE0003.ZIP", other_zip},
                 {"FILE0002.EXE", dll}},
                {cut("FILE0000.PDF", pdf), none("FILE0000.ZIP", "FILE0000.CHK", 1536),
                 cut("FILE0001.ZIP", zip), none("FILE0003.ZIP", "FILE0003.CHK", 0),
                 cut("FILE0003.ZIP", other_zip), none("FILE0001.EXE", "FILE0001.CHK", 896),
                 cut("FILE0002.EXE", dll), none("FILE0002.MP3", "FILE0002.CHK", 2048)},
                {4, 0, 0, {}, 0, 4}},
               Announced::kSignaturesAndTypes);
  ExpectCutRun({"copy",
                chk_files,
                types,
                {{"FILE0000.PDF", chk_files[0]},
                 {"FILE0000.ZIP", chk_files[0].substr(1536)},
                 {"FILE0001.ZIP", chk_files[1]},
                 {"FILE0001.EXE", chk_files[1].substr(896)},
                 {"FILE0002.EXE", chk_files[2]},
                 {"FILE0002.MP3", chk_files[2].substr(2048)},
                 {"FILE0003.ZIP", chk_files[3]}},
                {},
                {}},
               Announced::kSignaturesAndTypes, FileEndsMode::kCopy);
}

// The shared-signature folders in the copy mode: every type writes every find, as before.
TEST(FileEndsScanSharedSignatureTest, CopyModeWritesEveryName) {
  const std::string wav = Clusters(Sample("wav_tone.wav"));
  const std::string exe = ZeroClusters(Sample("pe_console.exe"));
  ExpectCutRun(
      {"copy",
       {wav, exe},
       {{"WAV", "RIFF"}, {"AVI", "RIFF"}, {"EXE", "MZ"}, {"DLL", "MZ"}},
       {{"FILE0000.WAV", wav}, {"FILE0000.AVI", wav}, {"FILE0001.EXE", exe}, {"FILE0001.DLL", exe}},
       {},
       {}},
      Announced::kSignaturesAndTypes, FileEndsMode::kCopy);
}

// A CHK file that another program cut short during the run, while its size still says what it
// was: its reads give nothing past `kept` bytes, for the format's reader (reads at offsets) or for
// the copy (reads in order).
class ShortenedChk : public ForwardingFileServices {
 public:
  ShortenedChk(FileServices& target, std::uint64_t kept, bool reads_at, bool reads)
      : ForwardingFileServices(target), kept_(kept), reads_at_(reads_at), reads_(reads) {}

  Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path) override {
    Result<std::unique_ptr<ReadableFile>> file = ForwardingFileServices::OpenForReading(path);
    if (path != "/lost/FILE0000.CHK" || !file) return file;
    return std::make_unique<Reader>(std::move(*file), *this);
  }

 private:
  class Reader : public ForwardingReadableFile {
   public:
    Reader(std::unique_ptr<ReadableFile> target, const ShortenedChk& chk)
        : ForwardingReadableFile(std::move(target)), chk_(chk) {}
    Result<std::size_t> Read(char* buffer, std::size_t count) override {
      if (chk_.reads_) count = static_cast<std::size_t>(std::min<std::uint64_t>(count, Left()));
      const Result<std::size_t> got = ForwardingReadableFile::Read(buffer, count);
      if (got) position_ += *got;
      return got;
    }
    Status Seek(std::uint64_t offset) override {
      position_ = offset;
      return ForwardingReadableFile::Seek(offset);
    }
    Result<std::size_t> ReadAt(std::uint64_t offset, char* buffer, std::size_t count) override {
      if (chk_.reads_at_) {
        count = static_cast<std::size_t>(
            std::min<std::uint64_t>(count, offset < chk_.kept_ ? chk_.kept_ - offset : 0));
      }
      return ForwardingReadableFile::ReadAt(offset, buffer, count);
    }

   private:
    std::uint64_t Left() const { return position_ < chk_.kept_ ? chk_.kept_ - position_ : 0; }
    const ShortenedChk& chk_;
    std::uint64_t position_ = 0;
  };

  const std::uint64_t kept_;
  const bool reads_at_;
  const bool reads_;
};

// A CHK file that became shorter while it was read is a failed read that names it, not a file
// cut at its end.
TEST(FileEndsScanFaultTest, ChkFileThatBecameShorterIsAFailedRead) {
  const std::string zip = Sample("zip_mixed.zip");
  const struct {
    const char* what;
    bool reads_at;
    bool reads;
  } cases[] = {
      {"while its format is read", true, false},
      {"while the copy is written", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices memory;
    memory.AddFolder("/out");
    memory.AddFile("/lost/FILE0000.CHK", Clusters(zip));
    ShortenedChk files(memory, 1024, c.reads_at, c.reads);
    RecordingWindowServices windows;
    StatusShowingRun run(files, windows, {"/lost/FILE0000.CHK", "/out/"});
    run.SetFileEnds(FileEndsMode::kCut);
    const Result<ScanEnd> scanned = run.RecoverFileType("ZIP", "PK");
    if (scanned) {
      ADD_FAILURE() << "no error";
    } else {
      const Error& error = scanned.error();
      EXPECT_EQ(error.path(), "/lost/FILE0000.CHK");
      EXPECT_NE(error.message().find("shorter"), std::string::npos) << error.message();
    }
    EXPECT_EQ(run.FileEnds().cut, 0u);
  }
}

// Where a later copy replaces a recovered file (a "-2" name that another CHK file's name gives as
// well), the counts are of the files that exist at the end: the replaced file's end and its join
// no longer count.
TEST(FileEndsScanCountTest, CountsTheFilesThatExistAtTheEnd) {
  const std::string zip = Sample("zip_mixed.zip");
  const std::string zip2 = Sample("zip_streamed.zip");
  MemoryFileServices files;
  files.AddFolder("/out");
  // Listed first: its file is joined with FILE0004.CHK, then replaced by FILE0003.CHK's second.
  files.AddFile("/lost/FILE0003-2.CHK", zip.substr(0, 2048));
  files.AddFile("/lost/FILE0003.CHK", Clusters(zip) + Clusters(zip2));
  files.AddFile("/lost/FILE0004.CHK", Clusters(zip.substr(2048)));
  RecordingWindowServices windows;
  StatusShowingRun run(files, windows, {"/lost/FILE0003.CHK", "/out/"});
  run.SetFileEnds(FileEndsMode::kCut);
  ASSERT_EQ(run.RecoverFileType("ZIP", "PK"), ScanEnd::kDone);

  EXPECT_EQ(*files.Contents("/out/FILE0003.ZIP"), zip);
  EXPECT_EQ(*files.Contents("/out/FILE0003-2.ZIP"), zip2);
  const RecoveryTotals summary = run.Summary();
  EXPECT_EQ(summary.files_recovered, 2u);
  EXPECT_EQ(summary.bytes_recovered, zip.size() + zip2.size());
  EXPECT_EQ(FileEndsLine(run.FileEnds()),
            "files cut at their end: 2, joined: 0, copied to the end: 0");
}

TEST(FileEndsLineTest, CountsEachWayAFileEndedAndNamesTheJoins) {
  const struct {
    FileEndsSummary ends;
    std::string line;
  } cases[] = {
      {{0, 0, 0, {}}, "files cut at their end: 0, joined: 0, copied to the end: 0"},
      {{3, 3, 1, {"FILE0003.CHK+FILE0004.CHK", "FILE0009.CHK+FILE0001.CHK"}},
       "files cut at their end: 3, joined: 3 (FILE0003.CHK+FILE0004.CHK, "
       "FILE0009.CHK+FILE0001.CHK), copied to the end: 1"},
      // Finds left out are counted only where there are any, each kind on its own.
      {{1, 0, 0, {}, 102, 0},
       "files cut at their end: 1, joined: 0, copied to the end: 0, written under another type: "
       "102"},
      {{1, 0, 2, {}, 0, 60},
       "files cut at their end: 1, joined: 0, copied to the end: 2, not a file of its type: 60"},
      {{0, 1, 0, {"FILE0001.CHK+FILE0002.CHK"}, 3, 4},
       "files cut at their end: 0, joined: 1 (FILE0001.CHK+FILE0002.CHK), copied to the end: 0, "
       "written under another type: 3, not a file of its type: 4"},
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
    StatusShowingRun run(files, windows, {"/lost/FILE0000.CHK", "/out/"});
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
