// The planner of FileEnds=cut on its own: the cluster size it takes from the CHK files' sizes, how
// many candidates for a rest it opens, and which one it joins.
#include "recovery/file_end_step.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "forwarding_file_services.h"
#include "memory_file_services.h"

namespace tumbo {
namespace {

using testing::ForwardingFileServices;
using testing::ForwardingReadableFile;
using testing::MemoryFileServices;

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

// Letters, no file's start and no file's content.
std::string Letters(std::size_t n) {
  std::string bytes(n, 'a');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 13) % 23);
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
      {"a declared size that no candidate can hold", "BMP", BitmapHead(), Letters(1024), 0},
      {"empty candidates", "PDF", "%PDF-1.4\n" + Letters(4087), "", 0},
      {"candidates that fit, none the rest", "PDF", "%PDF-1.4\n" + Letters(4087), Letters(2048),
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
    FileEndPlanner planner(files, "/lost/", names, {"BM", "%PDF"});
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
  const std::string head = "%PDF-1.4\n" + Letters(4087);
  for (int i = 0; i < 100; ++i) {
    std::string name = "FILE" + std::to_string(1000 + i).substr(1) + ".CHK";
    memory.AddFile("/lost/" + name, head);
    names.push_back(name);
  }
  CountingOpens files(memory);
  FileEndPlanner planner(files, "/lost/", names, {"%PDF"});
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::unique_ptr<ReadableFile> chk = memory.OpenForReading("/lost/" + names[i]).value();
    const FileInfo info = chk->Info().value();
    EXPECT_EQ(planner.Plan("PDF", *chk, i, info, 0)->how, HowEnded::kCopiedToEnd);
  }
  EXPECT_EQ(files.opens, 100);  // each CHK file once, as another file's candidate
}

std::string Sample(const std::string& name) {
  std::ifstream in(std::string(TUMBO_FILE_ENDS_DATA_DIR) + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) ADD_FAILURE() << "sample " << name << " is missing or empty";
  return bytes;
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
    FileEndPlanner planner(memory, "/lost/", names, {"MZ"});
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
    FileEndPlanner planner(files, "/lost/", names, {"MZ"});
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
