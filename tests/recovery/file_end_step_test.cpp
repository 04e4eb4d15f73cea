// The planner of FileEnds=cut on its own: the cluster size it takes from the CHK files' sizes, how
// many candidates for a rest it opens, and how it ends each file: cut, joined with the one rest
// its format confirms, or copied to the end.
#include "recovery/file_end_step.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cut_fixtures.h"
#include "forwarding_file_services.h"
#include "memory_file_services.h"
#include "recovery/chk_file_set.h"

namespace tumbo {
namespace {

using testing::Clusters;
using testing::ForwardingFileServices;
using testing::ForwardingReadableFile;
using testing::Junk;
using testing::MemoryFileServices;
using testing::Sample;
using testing::ToBlock;
using testing::TriangleWav;

TEST(ClusterSizeTest, LargestPowerOfTwoThatDividesEverySize) {
  const struct {
    std::vector<std::uint64_t> sizes;
    std::uint64_t cluster;
  } cases[] = {
      {{4096, 8192, 12288}, 4096},
      {{6144}, 2048},
      {{512}, 512},
      {{1 << 20, 1 << 22}, 65536},  // no larger than 64 KiB
      {{0, 4096}, 4096},            // an empty CHK file says nothing
      {{4096, 1000}, 512},          // not whole sectors: the smallest cluster
      {{256}, 512},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClusterSizeOf(c.sizes), c.cluster) << ::testing::PrintToString(c.sizes);
  }
}

// Counts the files opened for reading.
class CountingOpens : public ForwardingFileServices {
 public:
  using ForwardingFileServices::ForwardingFileServices;
  Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path) override {
    ++opens;
    return ForwardingFileServices::OpenForReading(path);
  }
  int opens = 0;
};

std::string LittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// The first 4 kB of a 24-bit bitmap of 1000 × 1000 pixels, whose header declares 3,000,054 bytes.
std::string BitmapHead() {
  const std::string header = "BM" + LittleEndian32(3000054) + LittleEndian32(0) +
                             LittleEndian32(54) + LittleEndian32(40) + LittleEndian32(1000) +
                             LittleEndian32(1000) + std::string("\x01\x00\x18\x00", 4) +
                             LittleEndian32(0) + LittleEndian32(3000000) + LittleEndian32(2835) +
                             LittleEndian32(2835) + LittleEndian32(0) + LittleEndian32(0);
  return header + std::string(4096 - header.size(), '\x80');
}

// Candidates that the listing's sizes rule out are not opened; of the others, at most the limit
// is opened for one file.
TEST(FileEndPlannerTest, OpensOnlyCandidatesThatCanBeTheRest) {
  const struct {
    const char* what;
    std::string type;
    std::string head;
    std::string candidate;  // each of the 200 other CHK files
    int opens;
  } cases[] = {
      {"a declared size that no candidate can hold", "BMP", BitmapHead(), Junk(1024), 0},
      {"empty candidates", "PDF", "%PDF-1.4\n" + Junk(4087), "", 0},
      {"candidates that fit, none the rest", "PDF", "%PDF-1.4\n" + Junk(4087), Junk(2048),
       FileEndPlanner::kMaxCandidates},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices memory;
    std::vector<std::string> names;
    for (int i = 0; i <= 200; ++i) {
      std::string name = "FILE" + std::to_string(1000 + i).substr(1) + ".CHK";
      memory.AddFile("/lost/" + name, i == 0 ? c.head : c.candidate);
      names.push_back(name);
    }
    CountingOpens files(memory);
    const ChkFileSet chk_files = ChkFileSet::Make(files, "/lost/", names).value();
    FileEndPlanner planner(files, chk_files, {"BM", "%PDF"});
    std::unique_ptr<ReadableFile> chk = memory.OpenForReading("/lost/" + names[0]).value();
    const FileInfo info = chk->Info().value();
    const EndPlan plan = planner.Plan(c.type, *chk, 0, info, 0).value();
    EXPECT_EQ(plan.how, HowEnded::kCopiedToEnd);
    EXPECT_EQ(plan.head_bytes, c.head.size());
    EXPECT_EQ(files.opens, c.opens);
  }
}

// A CHK file found to begin a file is not opened again for the next file's rest.
TEST(FileEndPlannerTest, CandidatesThatBeginAFileAreOpenedOnce) {
  MemoryFileServices memory;
  std::vector<std::string> names;
  const std::string head = "%PDF-1.4\n" + Junk(4087);
  for (int i = 0; i < 100; ++i) {
    std::string name = "FILE" + std::to_string(1000 + i).substr(1) + ".CHK";
    memory.AddFile("/lost/" + name, head);
    names.push_back(name);
  }
  CountingOpens files(memory);
  const ChkFileSet chk_files = ChkFileSet::Make(files, "/lost/", names).value();
  FileEndPlanner planner(files, chk_files, {"%PDF"});
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::unique_ptr<ReadableFile> chk = memory.OpenForReading("/lost/" + names[i]).value();
    const FileInfo info = chk->Info().value();
    EXPECT_EQ(planner.Plan("PDF", *chk, i, info, 0)->how, HowEnded::kCopiedToEnd);
  }
  EXPECT_EQ(files.opens, 100);  // each CHK file once, as another file's candidate
}

// A DLL whose checksum no longer holds (a tool marked it after linking), cut in two before its
// symbol table: the rest is joined where it is the only one that the symbol table confirms.
TEST(FileEndPlannerTest, JoinsAProgramToItsOnlyConfirmedRest) {
  std::string dll = Sample("pe_debug.dll");
  dll.replace(0x40, 16, "marked by a tool");
  const std::size_t seam = 7168;  // in its debug sections, 512 bytes before the symbol table
  ASSERT_LT(seam, dll.size());
  const auto clusters = [](std::string bytes) {
    return bytes.append((1024 - bytes.size() % 1024) % 1024, '\0');
  };
  const std::string head = dll.substr(0, seam);
  const std::string rest = clusters(dll.substr(seam));
  const std::string other = Sample("pe_console.exe");
  const std::string decoy = clusters(other.substr(other.size() - (dll.size() - seam)));
  const struct {
    const char* what;
    std::vector<std::string> candidates;
    HowEnded how;
    std::size_t tail_file;
  } cases[] = {
      {"its rest after a decoy of the same size", {decoy, rest}, HowEnded::kJoined, 2},
      {"its rest before the decoy", {rest, decoy}, HowEnded::kJoined, 1},
      {"only the decoy", {decoy}, HowEnded::kCopiedToEnd, 0},
      {"its rest twice: either may be the right one", {rest, rest}, HowEnded::kCopiedToEnd, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices memory;
    std::vector<std::string> names = {"FILE0000.CHK"};
    memory.AddFile("/lost/FILE0000.CHK", head);
    for (std::size_t i = 0; i < c.candidates.size(); ++i) {
      names.push_back("FILE000" + std::to_string(i + 1) + ".CHK");
      memory.AddFile("/lost/" + names.back(), c.candidates[i]);
    }
    const ChkFileSet chk_files = ChkFileSet::Make(memory, "/lost/", names).value();
    FileEndPlanner planner(memory, chk_files, {"MZ"});
    std::unique_ptr<ReadableFile> chk = memory.OpenForReading("/lost/FILE0000.CHK").value();
    const EndPlan plan = planner.Plan("DLL", *chk, 0, chk->Info().value(), 0).value();
    EXPECT_EQ(plan.how, c.how);
    EXPECT_EQ(plan.head_bytes, head.size());
    if (c.how == HowEnded::kJoined) {
      EXPECT_EQ(plan.tail_file, c.tail_file);
      EXPECT_EQ(plan.tail_bytes, dll.size() - seam);
    }
  }
}

// The CHK files of one run in /lost/ (FILE0000.CHK, FILE0001.CHK ...) with their names in
// listing order.
struct LostFolder {
  explicit LostFolder(const std::vector<std::string>& chk_files) {
    for (std::size_t i = 0; i < chk_files.size(); ++i) {
      names.push_back("FILE000" + std::to_string(i) + ".CHK");
      memory.AddFile(Path(i), chk_files[i]);
    }
  }
  std::string Path(std::size_t file) const { return "/lost/" + names[file]; }
  MemoryFileServices memory;
  std::vector<std::string> names;
};

// What a plan says, without the open rest.
struct Expected {
  HowEnded how;
  std::uint64_t head_bytes;
  std::size_t tail_file = 0;     // kJoined
  std::uint64_t tail_bytes = 0;  // kJoined
  bool not_a_file = false;
};

void ExpectPlan(const EndPlan& plan, const Expected& expected) {
  EXPECT_EQ(plan.how, expected.how);
  EXPECT_EQ(plan.head_bytes, expected.head_bytes);
  EXPECT_EQ(plan.not_a_file, expected.not_a_file);
  if (expected.how == HowEnded::kJoined) {
    EXPECT_EQ(plan.tail_file, expected.tail_file);
    EXPECT_EQ(plan.tail_bytes, expected.tail_bytes);
    ASSERT_NE(plan.tail, nullptr);
    char first = 0;
    EXPECT_EQ(plan.tail->Read(&first, 1).value(), 1u)
        << "the rest's read position is at its first byte";
  } else {
    EXPECT_EQ(plan.tail, nullptr);
  }
}

// The planner's answer for one file of a run, by the contract of file_end_step.h: a cut where
// the format ends the file inside its CHK file and no more than a cluster of the chain follows,
// a join only with the one candidate that the format confirms and that begins no file, the copy
// to the end otherwise. The CHK files hold whole clusters of 2048 bytes unless a case says so.
TEST(FileEndPlannerTest, PlansEachFileByItsFormatAndTheRunsChkFiles) {
  const std::string zip = Sample("zip_mixed.zip");  // 3,926 bytes
  const std::string zip2 = Sample("zip_streamed.zip");
  const std::uint64_t size = zip.size();
  const std::string zip_head = zip.substr(0, 2048);
  const std::string zip_tail = Clusters(zip.substr(2048));
  // Fits the tail by size, but a block of another file stands in place of its first bytes.
  const std::string decoy = Junk(128) + zip_tail.substr(128);
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + Junk(500);
  // A bitmap whose info header has a size that none has: no bitmap at all.
  std::string not_a_bitmap = Sample("bmp_rgb24.bmp");
  not_a_bitmap.replace(14, 4, std::string("\x29\0\0\0", 4));
  // A sound whose samples' bytes at 4096 begin as a JPEG does: its rest, split there, is
  // confirmed by the samples but begins with a header of its own.
  const std::string wav = TriangleWav(6000, 4096, 256);
  const std::vector<std::string> kZip = {"PK"};
  const struct {
    const char* what;
    std::string type;
    std::vector<std::string> chk_files;
    std::vector<std::string> signatures;
    Expected expected;
    std::size_t chk_file = 0;  // the file planned
    std::uint64_t start = 0;   // where in it the file begins
  } cases[] = {
      // Inside the CHK file.
      {"complete, less than a cluster after: cut",
       "ZIP",
       {Clusters(zip), Junk(2048)},
       kZip,
       {HowEnded::kCut, size}},
      {"complete, beginning inside its CHK file: cut, counted from its start",
       "ZIP",
       {Junk(2048) + Clusters(zip)},
       kZip,
       {HowEnded::kCut, size},
       0,
       2048},
      {"complete, more than a cluster of the chain's data after: copied to the end",
       "ZIP",
       {Clusters(zip) + Junk(2048), Junk(2048)},
       kZip,
       {HowEnded::kCopiedToEnd, 6144}},
      {"complete, a file of the table at the next cluster start: cut",
       "ZIP",
       {Clusters(zip) + Clusters(zip2), Junk(2048)},
       kZip,
       {HowEnded::kCut, size}},
      {"complete, a known header the table lacks at the next cluster start: cut",
       "ZIP",
       {Clusters(zip) + Clusters(png), Junk(2048)},
       kZip,
       {HowEnded::kCut, size}},
      {"complete, a file of the table at a block that is no cluster start: copied to the end",
       "ZIP",
       {Clusters(ToBlock(zip) + Junk(2048) + zip2), Junk(2048)},
       kZip,
       {HowEnded::kCopiedToEnd, Clusters(ToBlock(zip) + Junk(2048) + zip2).size()}},
      // The cluster is the largest power of two up to 64 KiB that divides every CHK file's size:
      // the same 4,266 bytes after the end are slack in clusters of 8192 bytes, the chain's data
      // in clusters of 2048.
      {"clusters of 8192 bytes: cut",
       "ZIP",
       {zip + Junk(8192 - size), Junk(16384)},
       kZip,
       {HowEnded::kCut, size}},
      {"clusters of 2048 bytes: copied to the end",
       "ZIP",
       {zip + Junk(8192 - size), Junk(2048)},
       kZip,
       {HowEnded::kCopiedToEnd, 8192}},
      {"an empty CHK file does not count for the cluster",
       "ZIP",
       {zip + Junk(8192 - size), "", Junk(16384)},
       kZip,
       {HowEnded::kCut, size}},
      // The format's answer on the head alone.
      {"no file of its type: nothing to write",
       "BMP",
       {Clusters(not_a_bitmap)},
       {"BM"},
       {HowEnded::kCopiedToEnd, 0, 0, 0, true}},
      {"a type without a reader: copied to the end",
       "XYZ",
       {Clusters("XY" + Junk(300))},
       {"XY"},
       {HowEnded::kCopiedToEnd, 2048}},
      // Joins.
      {"goes on: joined with the next CHK file, to the file's end",
       "ZIP",
       {zip_head, zip_tail},
       kZip,
       {HowEnded::kJoined, 2048, 1, size - 2048}},
      {"goes on: a decoy next is passed over, the rest found further on",
       "ZIP",
       {zip_head, decoy, zip_tail},
       kZip,
       {HowEnded::kJoined, 2048, 2, size - 2048}},
      {"goes on: the rest listed before the head",
       "ZIP",
       {zip_tail, zip_head},
       kZip,
       {HowEnded::kJoined, 2048, 0, size - 2048},
       1},
      {"goes on: a rest whose chain goes on for more than a cluster after the end: all of it",
       "ZIP",
       {zip_head, zip_tail + Junk(4096)},
       kZip,
       {HowEnded::kJoined, 2048, 1, zip_tail.size() + 4096}},
      {"goes on: only a decoy, copied to the end",
       "ZIP",
       {zip_head, decoy},
       kZip,
       {HowEnded::kCopiedToEnd, 2048}},
      {"goes on: two rests confirmed alike, copied to the end",
       "ZIP",
       {zip_head, zip_tail, zip_tail},
       kZip,
       {HowEnded::kCopiedToEnd, 2048}},
      {"goes on: the rest begins with a signature of the table, so it is no rest",
       "ZIP",
       {zip_head, zip_tail},
       {"PK", zip_tail.substr(0, 3)},
       {HowEnded::kCopiedToEnd, 2048}},
      {"goes on: an empty signature of the table begins no rest",
       "ZIP",
       {zip_head, zip_tail},
       {"PK", ""},
       {HowEnded::kJoined, 2048, 1, size - 2048}},
      {"goes on: the rest begins with a known header the table lacks, so it is no rest",
       "WAV",
       {wav.substr(0, 4096), ToBlock(wav.substr(4096))},
       {"RIFF"},
       {HowEnded::kCopiedToEnd, 4096}},
      {"goes on: the same sound split two bytes later is joined",
       "WAV",
       {wav.substr(0, 4098), ToBlock(wav.substr(4098))},
       {"RIFF"},
       {HowEnded::kJoined, 4098, 1, wav.size() - 4098}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LostFolder lost(c.chk_files);
    const ChkFileSet chk_files = ChkFileSet::Make(lost.memory, "/lost/", lost.names).value();
    FileEndPlanner planner(lost.memory, chk_files, c.signatures);
    std::unique_ptr<ReadableFile> chk = lost.memory.OpenForReading(lost.Path(c.chk_file)).value();
    ExpectPlan(planner.Plan(c.type, *chk, c.chk_file, chk->Info().value(), c.start).value(),
               c.expected);
  }
}

// A candidate that is gone since the listing, or cannot be read, is passed over: the one rest
// that can be read is joined.
TEST(FileEndPlannerTest, CandidatesGoneOrUnreadableArePassedOver) {
  const std::string zip = Sample("zip_mixed.zip");
  const std::string zip_tail = Clusters(zip.substr(2048));
  for (const bool gone : {true, false}) {
    SCOPED_TRACE(gone ? "gone" : "unreadable");
    LostFolder lost({zip.substr(0, 2048), zip_tail, zip_tail});
    const ChkFileSet chk_files = ChkFileSet::Make(lost.memory, "/lost/", lost.names).value();
    FileEndPlanner planner(lost.memory, chk_files, {"PK"});
    if (gone) {
      lost.memory.Remove(lost.Path(1));
    } else {
      lost.memory.MakeUnreadable(lost.Path(1));
    }
    std::unique_ptr<ReadableFile> chk = lost.memory.OpenForReading(lost.Path(0)).value();
    ExpectPlan(planner.Plan("ZIP", *chk, 0, chk->Info().value(), 0).value(),
               {HowEnded::kJoined, 2048, 2, zip.size() - 2048});
  }
}

// A CHK file's bytes end one recovered file: a rest joined to one head is no rest of another,
// but the same head (a file recovered again under another type of its signature) joins it again.
TEST(FileEndPlannerTest, RestJoinedOnceExceptToTheSameHead) {
  const std::string exe = Sample("pe_console.exe");  // 14,848 bytes
  const std::string head = exe.substr(0, 8192);
  // Zeros after the image: other bytes there may be a payload appended to it.
  const std::string tail = exe.substr(8192) + std::string(2048 - exe.size() % 2048, '\0');
  LostFolder lost({head, head, tail});
  const ChkFileSet chk_files = ChkFileSet::Make(lost.memory, "/lost/", lost.names).value();
  FileEndPlanner planner(lost.memory, chk_files, {"MZ"});
  const auto plan = [&](const char* type, std::size_t file) {
    std::unique_ptr<ReadableFile> chk = lost.memory.OpenForReading(lost.Path(file)).value();
    return planner.Plan(type, *chk, file, chk->Info().value(), 0).value();
  };
  const Expected joined{HowEnded::kJoined, 8192, 2, exe.size() - 8192};
  {
    SCOPED_TRACE("the first head");
    ExpectPlan(plan("EXE", 0), joined);
  }
  {
    SCOPED_TRACE("another head alike");
    ExpectPlan(plan("EXE", 1), {HowEnded::kCopiedToEnd, 8192});
  }
  {
    SCOPED_TRACE("the first head again, as another type of its signature");
    ExpectPlan(plan("DLL", 0), joined);
  }
}

// Reads of one file fail from a given offset on, as on a disk with a bad sector.
class BadSectorFrom : public ForwardingFileServices {
 public:
  BadSectorFrom(FileServices& target, std::string path, std::uint64_t from)
      : ForwardingFileServices(target), path_(std::move(path)), from_(from) {}

  Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path) override {
    Result<std::unique_ptr<ReadableFile>> file = ForwardingFileServices::OpenForReading(path);
    if (!file || path != path_) return file;
    return std::make_unique<Reader>(std::move(*file), from_);
  }

 private:
  class Reader : public ForwardingReadableFile {
   public:
    Reader(std::unique_ptr<ReadableFile> target, std::uint64_t from)
        : ForwardingReadableFile(std::move(target)), from_(from) {}
    Result<std::size_t> ReadAt(std::uint64_t offset, char* buffer, std::size_t count) override {
      if (offset + count > from_) return Error("read %s", path(), "Input/output error");
      return ForwardingReadableFile::ReadAt(offset, buffer, count);
    }

   private:
    const std::uint64_t from_;
  };

  const std::string path_;
  const std::uint64_t from_;
};

// A failed read of a candidate rest passes that candidate over; a failed read of the file being
// planned is the plan's failure. The two are told apart by which file's bytes failed.
TEST(FileEndPlannerTest, FailedReadOfACandidateIsPassedOverAndOfTheHeadFails) {
  const std::string dll = Sample("pe_debug.dll");
  const std::size_t seam = 7168;
  ASSERT_LT(seam, dll.size());
  const std::string head = dll.substr(0, seam);
  std::string rest = dll.substr(seam);
  rest.append((1024 - rest.size() % 1024) % 1024, '\0');
  const struct {
    const char* what;
    const char* bad_file;
    bool fails;
    HowEnded how;
  } cases[] = {
      {"both can be read", "/lost/NONE.CHK", false, HowEnded::kJoined},
      {"the rest cannot be read past its first block", "/lost/FILE0001.CHK", false,
       HowEnded::kCopiedToEnd},
      {"the head cannot be read past its first block", "/lost/FILE0000.CHK", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileServices memory;
    memory.AddFile("/lost/FILE0000.CHK", head);
    memory.AddFile("/lost/FILE0001.CHK", rest);
    BadSectorFrom files(memory, c.bad_file, 1024);
    const std::vector<std::string> names = {"FILE0000.CHK", "FILE0001.CHK"};
    const ChkFileSet chk_files = ChkFileSet::Make(files, "/lost/", names).value();
    FileEndPlanner planner(files, chk_files, {"MZ"});
    std::unique_ptr<ReadableFile> chk = files.OpenForReading("/lost/FILE0000.CHK").value();
    const Result<EndPlan> plan = planner.Plan("DLL", *chk, 0, chk->Info().value(), 0);
    if (c.fails) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().message(), "Cannot read /lost/FILE0000.CHK: Input/output error");
    } else {
      ASSERT_TRUE(plan) << plan.error().message();
      EXPECT_EQ(plan->how, c.how);
      EXPECT_EQ(plan->head_bytes, head.size());
    }
  }
}

}  // namespace
}  // namespace tumbo
