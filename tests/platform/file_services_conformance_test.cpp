// The contract of FileServices, checked the same way on the system's implementation (in a real
// temporary folder, see file_services_world.h) and on the in-memory fake, so that the fake stays
// faithful to what the program meets on a real system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "error_of.h"
#include "fakes/forwarding_file_services.h"
#include "fakes/memory_file_services.h"
#include "file_services_world.h"
#include "platform/error.h"

namespace tumbo {
namespace {

using testing::Deadline;
using testing::ErrorOf;
using testing::Names;
using testing::Problem;
using testing::World;

// The in-memory side of World: every relative path goes through At before it reaches the fake
// MemoryFileServices, so each conformance test runs unchanged against the fake and against the
// disk world.
class MemoryWorld : public World {
 public:
  FileServices& files() override { return files_; }
  std::string root() const override { return "/work/t"; }
  void AddFile(const std::string& relative, const std::string& bytes) override {
    files_.AddFile(At(relative), bytes);
  }
  void AddFolder(const std::string& relative) override { files_.AddFolder(At(relative)); }
  void AddSpecial(const std::string& relative) override { files_.AddSpecial(At(relative)); }
  void AddSymlink(const std::string& relative, const std::string& target) override {
    files_.AddSymlink(At(relative), target);
  }
  bool IsSymlink(const std::string& relative) override {
    return files_.LinkTarget(At(relative)).has_value();
  }
  void MakeReadOnlyFile(const std::string& relative) override { files_.MakeReadOnly(At(relative)); }
  // The fake's own count of files held open; the failure test compares it before and after to
  // prove that every reader and writer was closed.
  int OpenFiles() override { return files_.OpenFileCount(); }
  std::optional<std::string> Contents(const std::string& relative) override {
    return files_.Contents(At(relative));
  }
  Names AllFiles() override {
    Names names;
    // Strips root() and the slash after it, so "/work/t/a/b.ini" is reported as "a/b.ini", the
    // relative form the tests compare against; this assumes every file of the fake lies under the
    // root.
    for (const auto& path : files_.AllFiles()) names.push_back(path.substr(root().size() + 1));
    return names;
  }
  // The fake is held to the texts a POSIX system gives, so one set of expected messages serves
  // both worlds.
  std::string Reason(Problem problem) const override { return PosixReason(problem); }

 private:
  testing::MemoryFileServices files_;
};

}  // namespace

// Maps each abstract problem to the system's message for one errno: a missing file and a missing
// folder both give ENOENT, and a read-only file gives EACCES. The empty return after the switch
// covers a value outside the listed enumerators.
std::string testing::PosixReason(Problem problem) {
  switch (problem) {
    case Problem::kNoSuchFile:
    case Problem::kNoSuchFolder:
      return SystemReason(ENOENT);
    case Problem::kIsAFolder:
      return SystemReason(EISDIR);
    case Problem::kNotAFolder:
      return SystemReason(ENOTDIR);
    case Problem::kReadOnly:
      return SystemReason(EACCES);
    case Problem::kLinkLoop:
      return SystemReason(ELOOP);
  }
  return {};
}

namespace {

// Parameterised by "disk" or "memory". SetUp builds a fresh World for each test, so no files or
// open handles carry over between tests or between the two implementations.
class FileServicesConformance : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Any parameter other than "disk" picks the memory world; the instantiation at the end gives
    // only these two.
    if (GetParam() == "disk") {
      world_ = testing::MakeDiskWorld();
    } else {
      world_ = std::make_unique<MemoryWorld>();
    }
  }
  World& world() { return *world_; }
  FileServices& files() { return world_->files(); }
  std::string At(const std::string& relative) { return world_->At(relative); }
  std::string Reason(Problem problem) { return world_->Reason(problem); }

 private:
  std::unique_ptr<World> world_;
};

// Listing matches the whole name without regard to letter case and with * and ?, and leaves out
// hidden names, folders, special files and anything inside subfolders.
TEST_P(FileServicesConformance, ListsOnlyVisibleRegularFilesThatMatch) {
  world().AddFile("lost/FILE0000.CHK", "a");
  world().AddFile("lost/file0001.chk", "b");
  world().AddFile("lost/B.CHK", "");
  world().AddFile("lost/.hidden.chk", "c");
  world().AddFile("lost/README", "d");
  world().AddFile("lost/a.chkx", "e");
  world().AddFile("lost/-x y.chk", "f");
  world().AddFile("lost/\xC3\xA9t\xC3\xA9.chk", "g");
  world().AddFile("lost/sub/FILE0002.CHK", "h");
  world().AddFile("lost/.hid/FILE0003.CHK", "i");
  world().AddFolder("lost/DIR.CHK");
  world().AddSpecial("lost/PIPE.CHK");
  // The expected lists are in byte order: '-' before capitals, capitals before small letters, the
  // name of high bytes last; "FILE0000.CHK" comes before "README", which comes before "a.chkx".
  const Names all_chk = {"-x y.chk", "B.CHK", "FILE0000.CHK", "file0001.chk",
                         "\xC3\xA9t\xC3\xA9.chk"};

  // "*.*" lists README although it has no dot, the same as "*". "*.chk" leaves out "a.chkx"
  // because the pattern must match the whole name.
  const struct {
    std::string pattern;
    Names expected;
  } cases[] = {
      {At("lost/*.chk"), all_chk},
      {At("lost/*.CHK"), all_chk},
      {At("lost/FILE000?.CHK"), {"FILE0000.CHK", "file0001.chk"}},
      {At("lost/?.chk"), {"B.CHK"}},
      {At("lost/*.*"),
       {"-x y.chk", "B.CHK", "FILE0000.CHK", "README", "a.chkx", "file0001.chk",
        "\xC3\xA9t\xC3\xA9.chk"}},
      {At("lost/*"),
       {"-x y.chk", "B.CHK", "FILE0000.CHK", "README", "a.chkx", "file0001.chk",
        "\xC3\xA9t\xC3\xA9.chk"}},
      {At("lost/readme"), {"README"}},  // exact name, letter case not counting
      {At("lost/FILE0000.CHK"), {"FILE0000.CHK"}},
      {At("lost/DIR.CHK"), {}},  // a folder names no normal file
      {At("lost/"), {}},         // an empty last part names nothing
      {At("lost/.hidden.chk"), {}},
      {At("missing/*.chk"), {}},
      {At("lost/README/*.chk"), {}},  // the folder part is a file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Compares whole vectors, so the order of the names is checked as well as which names appear.
    EXPECT_EQ(files().ListNormalFiles(c.pattern), c.expected);
  }
}

// Reads until a short read, which must come only at the end; then the file gives nothing more.
std::string ReadToEnd(ReadableFile& file, std::size_t first_step) {
  std::string back;
  std::vector<char> buffer(4096);
  // Step sizes wander between 1 and 333, so reads end at odd offsets: from 1 they go 1, 6, 31,
  // 156, 115, 243, and so on, each well inside the 4096-byte buffer.
  for (std::size_t step = first_step;; step = step * 5 % 333 + 1) {
    const std::size_t got = file.Read(buffer.data(), step).value();
    back.append(buffer.data(), got);
    // Only a read shorter than asked ends the loop. A read that takes exactly the remaining bytes
    // does not, so the next call must return 0, which then ends it.
    if (got < step) break;
  }
  EXPECT_EQ(file.Read(buffer.data(), 10), 0u) << "bytes after a short read";
  return back;
}

// Repeats the first period letters, so period 19 gives "ab...s" again and again; used for large
// files, where a shifted or lost range of bytes shows up in a comparison.
std::string Letters(std::size_t size, int period) {
  std::string data;
  data.reserve(size);
  for (std::size_t i = 0; i < size; ++i) data += static_cast<char>('a' + i % period);
  return data;
}

TEST_P(FileServicesConformance, ReadsAndWritesInOddCounts) {
  std::string data;
  // Since 7 is odd, i * 7 runs through all 256 byte values in each block of 256, and the added i /
  // 256 shifts each block, so no two blocks are the same.
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7 + i / 256);
  world().AddFolder("out");
  auto writer = files().OpenForWriting(At("out/data")).value();
  EXPECT_EQ(writer->path(), At("out/data"));
  // Write sizes go 1, 4, 13, 40, 121, 364, 75, and so on (step * 3 % 509 + 1). The last substr is
  // cut at the end of the data.
  for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 509 + 1) {
    EXPECT_TRUE(writer->Write(std::string_view(data).substr(at, step)));
  }
  EXPECT_TRUE(writer->Close());
  // ASSERT, so a wrong file on disk stops the test before the read-back is checked.
  ASSERT_EQ(world().Contents("out/data"), data);

  auto reader = files().OpenForReading(At("out/data")).value();
  EXPECT_EQ(reader->path(), At("out/data"));
  EXPECT_EQ(ReadToEnd(*reader, 1), data);
}

TEST_P(FileServicesConformance, ShortReadOnlyAtTheEnd) {
  world().AddFile("f", "0123456789");
  auto file = files().OpenForReading(At("f")).value();
  char buffer[128];
  EXPECT_EQ(file->Read(buffer, 4).value(), 4u);
  EXPECT_EQ(file->Read(buffer, 128).value(), 6u);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  // After a seek, reading continues from the new position, here the last two bytes.
  EXPECT_TRUE(file->Seek(8));
  EXPECT_EQ(file->Read(buffer, 128).value(), 2u);
  EXPECT_EQ(std::string(buffer, 2), "89");
  // A seek past the end is allowed and is no error; reads from there give 0 bytes.
  EXPECT_TRUE(file->Seek(1000));
  EXPECT_EQ(file->Read(buffer, 128).value(), 0u);
  EXPECT_TRUE(file->Seek(0));
  EXPECT_EQ(file->Read(buffer, 10).value(), 10u);  // exactly what is left: no short read yet
  EXPECT_EQ(file->Read(buffer, 1).value(), 0u);
  // The size comes from the open file and does not change because it was read.
  EXPECT_EQ(file->Info().value().size, 10u);

  world().AddFile("empty", "");
  EXPECT_EQ(files().OpenForReading(At("empty")).value()->Read(buffer, 128).value(), 0u);
}

TEST_P(FileServicesConformance, OpenForWritingReplacesTheWholeFile) {
  // The 10000-byte file is longer than what is written next, so any old tail left behind would
  // show in the contents.
  world().AddFile("X.JPG", std::string(10000, 'o'));
  const FileInfo before = files().InfoOfPath(At("X.JPG")).value().value();
  auto writer = files().OpenForWriting(At("X.JPG")).value();
  EXPECT_TRUE(writer->Write("short"));
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(world().Contents("X.JPG"), "short");
  // OpenForWriting truncates the same file in place: its id stays. ReplaceFile, tested further
  // down, makes a new one.
  EXPECT_TRUE(files().InfoOfPath(At("X.JPG")).value()->id == before.id);
  EXPECT_TRUE(writer->Close());  // closed already: nothing happens
  EXPECT_EQ(world().Contents("X.JPG"), "short");
}

TEST_P(FileServicesConformance, ReaderInfoIsThatOfTheOpenFile) {
  world().AddFile("in.CHK", "0123456789");
  const FileInfo by_path = files().InfoOfPath(At("in.CHK")).value().value();
  auto reader = files().OpenForReading(At("in.CHK")).value();
  const FileInfo open = reader->Info().value();
  EXPECT_EQ(open, by_path);
  // Replaced under its path, where the system allows that: the open file stays what it was.
  if (world().ReplacesOpenFiles()) {
    ASSERT_TRUE(files().ReplaceFile(At("in.CHK"), "other"));
    EXPECT_TRUE(reader->Info().value().id == open.id);
    EXPECT_FALSE(files().InfoOfPath(At("in.CHK")).value()->id == open.id);
  }
  char buffer[16];
  // The reader still gives the original ten bytes after its path was replaced, since it reads the
  // file it opened.
  EXPECT_EQ(std::string(buffer, reader->Read(buffer, sizeof buffer).value()), "0123456789");
}

// The guarantees that let a run end anywhere by returning: whatever was written stays, and every
// file is closed, whether the writer was closed, only destroyed, or destroyed by an exception.
TEST_P(FileServicesConformance, WriterDestroyedWithoutCloseKeepsWhatWasWritten) {
  world().AddFolder("out");
  const std::string big = Letters(3'000'000, 19);  // larger than the POSIX write buffer
  const struct {
    const char* name;
    std::vector<std::string> writes;
  } cases[] = {
      {"nothing written", {}},
      {"small writes still in the buffer", {"FF", "D8", "FFE0"}},
      {"a large write and a small one behind it", {big, "tail"}},
  };
  // Each case reopens the same name, which truncates whatever the previous case left there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected;
    {
      auto writer = files().OpenForWriting(At("out/X.JPG")).value();
      for (const std::string& bytes : c.writes) {
        EXPECT_TRUE(writer->Write(bytes));
        expected += bytes;
      }
    }
    EXPECT_TRUE(world().Contents("out/X.JPG") == expected);
  }
}

TEST_P(FileServicesConformance, FilesOpenOnTheWayOutOfAFailureAreClosed) {
  world().AddFile("lost/FILE0000.CHK", "first");
  world().AddFile("lost/FILE0001.CHK", "second");
  world().AddFolder("out");
  // Counted relative to this baseline, so only files opened inside the lambda matter.
  const int open_before = world().OpenFiles();
  // Returns early with the error of a failed open. The four unique_ptrs are destroyed on that
  // return, and none of them is closed by hand.
  const auto copy_then_fail = [&]() -> Status {
    auto first = files().OpenForReading(At("lost/FILE0000.CHK")).value();
    auto second = files().OpenForReading(At("lost/FILE0001.CHK")).value();
    auto again = files().OpenForReading(At("lost/FILE0000.CHK")).value();
    auto writer = files().OpenForWriting(At("out/FILE0000.TXT")).value();
    // The same file opened twice counts as two open files.
    EXPECT_EQ(world().OpenFiles(), open_before + 4);
    EXPECT_EQ(writer->CopyFrom(*first, 5), 5u);
    EXPECT_TRUE(writer->Write("|"));
    const auto missing = files().OpenForReading(At("lost/NONE.CHK"));
    if (!missing) return missing.error();
    ADD_FAILURE() << "opening a missing file did not fail";
    return {};
  };
  EXPECT_FALSE(copy_then_fail());
  EXPECT_EQ(world().OpenFiles(), open_before);
  // "first|" is there only if the destroyed writer kept both the copied bytes and the buffered
  // "|".
  EXPECT_EQ(world().Contents("out/FILE0000.TXT"), "first|");
}

// Several files open at once, each with its own position: a file split over two CHK files is
// joined from two readers into one writer, while a third reader of the first file reads on its
// own.
TEST_P(FileServicesConformance, SeveralFilesOpenAtOnceKeepTheirOwnPositions) {
  const std::string head = Letters(1'500'000, 23), tail = Letters(700'000, 11);
  // The 4-byte "junk" prefix is read off by the first reader before its copy, so the copy starts
  // at head.
  world().AddFile("lost/FILE0000.CHK", "junk" + head);
  world().AddFile("lost/FILE0001.CHK", tail + "rest");
  world().AddFolder("out");
  auto first = files().OpenForReading(At("lost/FILE0000.CHK")).value();
  auto second = files().OpenForReading(At("lost/FILE0001.CHK")).value();
  auto again = files().OpenForReading(At("lost/FILE0000.CHK")).value();
  auto joined = files().OpenForWriting(At("out/FILE0000.ZIP")).value();

  char buffer[4];
  ASSERT_EQ(first->Read(buffer, 4).value(), 4u);
  // The third reader takes only "ju"; its position must not move when first is copied to the end.
  ASSERT_EQ(again->Read(buffer, 2).value(), 2u);
  // A count of all ones means "to the end": all 1,500,000 bytes of head behind the prefix.
  EXPECT_EQ(joined->CopyFrom(*first, ~std::uint64_t{0}).value(), head.size());
  ASSERT_EQ(again->Read(buffer, 4).value(), 4u);
  // Still at offset 2 of its own file: "nk" and the first two letters of head.
  EXPECT_EQ(std::string(buffer, 4), "nk" + head.substr(0, 2));
  // Copies exactly tail.size() bytes and leaves "rest" unread in the second reader.
  EXPECT_EQ(joined->CopyFrom(*second, tail.size()).value(), tail.size());
  ASSERT_EQ(second->Read(buffer, 4).value(), 4u);
  EXPECT_EQ(std::string(buffer, 4), "rest");
  EXPECT_TRUE(joined->Close());
  EXPECT_TRUE(world().Contents("out/FILE0000.ZIP") == head + tail);
}

TEST_P(FileServicesConformance, CopyToTheEndTakesEverythingFromTheReadPosition) {
  std::string data = "HEADER";
  // Larger than the POSIX read buffer: part comes from the buffer, the rest from the copy.
  data += Letters(2'500'000, 26);
  world().AddFile("in.CHK", data);
  world().AddFolder("out");
  {
    auto reader = files().OpenForReading(At("in.CHK")).value();
    auto writer = files().OpenForWriting(At("out/in.TXT")).value();
    char buffer[6];
    ASSERT_EQ(reader->Read(buffer, 6).value(), 6u);  // the rest sits partly in the read buffer
    EXPECT_TRUE(writer->Write("["));                 // and this in the write buffer
    // Copies everything after the six bytes already read, whether they sit in the read buffer or
    // still in the file, behind the "[" in the write buffer.
    EXPECT_EQ(writer->CopyFrom(*reader, ~std::uint64_t{0}).value(), data.size() - 6);
    EXPECT_EQ(reader->Read(buffer, 1).value(), 0u);
    // At the end of the file a further copy is no error and returns 0.
    EXPECT_EQ(writer->CopyFrom(*reader, ~std::uint64_t{0}).value(), 0u);
    EXPECT_TRUE(writer->Write("]"));
    EXPECT_TRUE(writer->Close());
  }
  EXPECT_TRUE(world().Contents("out/in.TXT") == "[" + data.substr(6) + "]");

  auto reader = files().OpenForReading(At("in.CHK")).value();
  auto writer = files().OpenForWriting(At("out/tail")).value();
  // A seek to three bytes before the end leaves exactly 3 bytes for the copy.
  EXPECT_TRUE(reader->Seek(data.size() - 3));
  EXPECT_EQ(writer->CopyFrom(*reader, ~std::uint64_t{0}).value(), 3u);
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(world().Contents("out/tail"), data.substr(data.size() - 3));
}

// The same steps from a reader of this implementation (the kernel's copy where there is one) and
// from a reader of a kind the writer does not know (copied through its Read calls).
TEST_P(FileServicesConformance, CopyFromStopsAtItsCountAndReadingGoesOnBehindIt) {
  const std::string data = Letters(2'500'000, 23);
  world().AddFile("in.CHK", data);
  world().AddFolder("out");
  for (const bool wrapped : {false, true}) {
    SCOPED_TRACE(wrapped ? "reader of another kind" : "reader of the same services");
    std::unique_ptr<ReadableFile> reader = files().OpenForReading(At("in.CHK")).value();
    // The wrapping reader hides which implementation it comes from, so the writer has to copy
    // through its Read calls.
    if (wrapped) reader = std::make_unique<testing::ForwardingReadableFile>(std::move(reader));
    auto writer = files().OpenForWriting(At("out/steps")).value();
    char buffer[3];
    ASSERT_EQ(reader->Read(buffer, 3).value(), 3u);
    // Steps inside the read buffer, across its end, and one that meets the end of the file.
    const std::uint64_t steps[] = {5, 2000000, 499990};
    std::uint64_t at = 3;
    for (std::uint64_t step : steps) {
      SCOPED_TRACE(step);
      // Traced: from offset 3, the step of 5 reaches 8, the step of 2,000,000 reaches 2,000,008,
      // and 499,990 fits into the 499,992 bytes left, ending at 2,499,998, two bytes before the
      // end.
      const std::uint64_t expected = std::min<std::uint64_t>(step, data.size() - at);
      EXPECT_EQ(writer->CopyFrom(*reader, step).value(), expected);
      at += expected;
    }
    EXPECT_EQ(at, data.size() - 2);
    ASSERT_EQ(reader->Read(buffer, 3).value(), 2u);  // what no step took is still there to read
    EXPECT_EQ(std::string(buffer, 2), data.substr(data.size() - 2));
    // With the reader at the end, a copy of 10 gives 0.
    EXPECT_EQ(writer->CopyFrom(*reader, 10).value(), 0u);
    EXPECT_TRUE(writer->Close());
    // The output is the data without the first 3 bytes read by hand and the last 2 read after the
    // copies.
    EXPECT_TRUE(world().Contents("out/steps") == data.substr(3, data.size() - 5));
  }
}

// Reads at offsets, as a format's reader makes them, in the middle of a sequential read: what
// Read gives next, from its buffer or from the file, is the same as without them.
TEST_P(FileServicesConformance, ReadAtLeavesTheReadPositionAlone) {
  const std::string data = Letters(2'500'000, 19);
  world().AddFile("in.CHK", data);
  std::unique_ptr<ReadableFile> reader = files().OpenForReading(At("in.CHK")).value();
  char buffer[16];
  ASSERT_EQ(reader->Read(buffer, 10).value(), 10u);  // the read buffer now holds bytes not read yet
  const struct {
    const char* what;
    std::uint64_t offset;
    std::size_t count;
  } cases[] = {
      {"the first bytes", 0, 8},
      {"inside what Read has buffered", 20, 100},
      {"far behind the read position", 2'000'000, 300'000},
      {"up to the end", data.size() - 7, 7},
      {"across the end", data.size() - 3, 64},
      {"at the end", data.size(), 8},
      {"past the end", data.size() + 100, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got(c.count, '?');
    // Shrinks the string to the count ReadAt returned: 3 across the end, 0 at or past it.
    got.resize(reader->ReadAt(c.offset, got.data(), c.count).value());
    // An offset at or past the end expects nothing; substr would throw for an offset beyond the
    // size.
    const std::string expected =
        c.offset < data.size() ? data.substr(c.offset, c.count) : std::string();
    EXPECT_TRUE(got == expected) << got.size() << " bytes";
  }
  ASSERT_EQ(reader->Read(buffer, 16).value(), 16u);
  // Read goes on from offset 10, where it stood before the ReadAt calls.
  EXPECT_EQ(std::string(buffer, 16), data.substr(10, 16));

  // After a seek past the buffer, too.
  EXPECT_TRUE(reader->Seek(1'500'000));
  std::string far(5, '?');
  // A ReadAt far behind the new position must not move it back.
  ASSERT_EQ(reader->ReadAt(3, far.data(), far.size()).value(), far.size());
  EXPECT_EQ(far, data.substr(3, 5));
  ASSERT_EQ(reader->Read(buffer, 16).value(), 16u);
  EXPECT_EQ(std::string(buffer, 16), data.substr(1'500'000, 16));
}

// Every message has the form "Cannot open <path> for reading|writing: <reason>", with the full
// path as given and the reason text of the world.
TEST_P(FileServicesConformance, FailuresNameTheOperationThePathAndTheReason) {
  world().AddFolder("lost/DIR");
  world().AddFile("lost/README", "x");
  const struct {
    const char* name;
    std::function<std::string()> call;
    std::string expected;
  } cases[] = {
      {"missing file", [&] { return ErrorOf(files().OpenForReading(At("lost/NONE.CHK"))); },
       "Cannot open " + At("lost/NONE.CHK") + " for reading: " + Reason(Problem::kNoSuchFile)},
      {"folder", [&] { return ErrorOf(files().OpenForReading(At("lost/DIR"))); },
       "Cannot open " + At("lost/DIR") + " for reading: " + Reason(Problem::kIsAFolder)},
      {"folder as output", [&] { return ErrorOf(files().OpenForWriting(At("lost/DIR"))); },
       "Cannot open " + At("lost/DIR") + " for writing: " + Reason(Problem::kIsAFolder)},
      {"missing folder", [&] { return ErrorOf(files().OpenForWriting(At("none/X.JPG"))); },
       "Cannot open " + At("none/X.JPG") + " for writing: " + Reason(Problem::kNoSuchFolder)},
      {"folder part is a file",
       [&] { return ErrorOf(files().OpenForWriting(At("lost/README/X.JPG"))); },
       "Cannot open " + At("lost/README/X.JPG") + " for writing: " + Reason(Problem::kNotAFolder)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected);
  }
}

TEST_P(FileServicesConformance, ReplaceFileWritesWholeOrLeavesTheOldFile) {
  world().AddFile("cfg/tumbo.ini", "old\r\n");
  ASSERT_TRUE(files().ReplaceFile(At("cfg/tumbo.ini"), "new\r\n"));
  EXPECT_EQ(world().Contents("cfg/tumbo.ini"), "new\r\n");
  // A missing file in an existing folder is created, here with no bytes at all.
  ASSERT_TRUE(files().ReplaceFile(At("cfg/fresh.ini"), ""));
  EXPECT_EQ(world().Contents("cfg/fresh.ini"), "");

  world().AddFile("cfg/locked.ini", "keep");
  world().MakeReadOnlyFile("cfg/locked.ini");
  world().AddFolder("cfg/dir.ini");
  const struct {
    const char* name;
    std::string path;
    std::string reason;
  } failures[] = {
      {"read-only file", At("cfg/locked.ini"), Reason(Problem::kReadOnly)},
      {"a folder", At("cfg/dir.ini"), Reason(Problem::kIsAFolder)},
      {"missing folder", At("none/tumbo.ini"), Reason(Problem::kNoSuchFolder)},
      {"folder part is a file", At("cfg/tumbo.ini/x.ini"), Reason(Problem::kNotAFolder)},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    // The messages for ReplaceFile have the form "Cannot write <path>: <reason>".
    const Status outcome = files().ReplaceFile(c.path, "changed");
    EXPECT_FALSE(outcome);
    EXPECT_EQ(testing::ErrorText(outcome), "Cannot write " + c.path + ": " + c.reason);
  }
  // The failed calls left the read-only file as it was.
  EXPECT_EQ(world().Contents("cfg/locked.ini"), "keep");
  EXPECT_EQ(world().Contents("cfg/tumbo.ini"), "new\r\n");
  // No temporary file stays behind, after success or failure.
  EXPECT_EQ(world().AllFiles(), (Names{"cfg/fresh.ini", "cfg/locked.ini", "cfg/tumbo.ini"}));
}

TEST_P(FileServicesConformance, WholeFileAndFolderHelpers) {
  world().AddFile("a/b.ini", "k=v\n");
  world().AddFolder("a/c");
  EXPECT_EQ(files().ReadWholeFile(At("a/b.ini")), "k=v\n");
  // A folder is an error, while a missing file gives nullopt with no error.
  EXPECT_EQ(ErrorOf(files().ReadWholeFile(At("a/c"))),
            "Cannot read " + At("a/c") + ": " + Reason(Problem::kIsAFolder));
  EXPECT_EQ(files().ReadWholeFile(At("a/none")), std::nullopt);
  EXPECT_EQ(files().InfoOfPath(At("a/none")), std::nullopt);
  EXPECT_EQ(files().InfoOfPath(At("a/b.ini")).value()->size, 4u);

  EXPECT_TRUE(files().IsFolder(At("a/c")));
  EXPECT_FALSE(files().IsFolder(At("a/b.ini")));
  EXPECT_FALSE(files().IsFolder(At("a/none")));
  // CanWriteInFolder is false for a folder that does not exist.
  EXPECT_TRUE(files().CanWriteInFolder(At("a")));
  EXPECT_FALSE(files().CanWriteInFolder(At("a/none")));

  EXPECT_TRUE(files().CreateFolders(At("x/y/z")));
  EXPECT_TRUE(files().IsFolder(At("x/y/z")));
  // Creating folders that already exist succeeds again.
  EXPECT_TRUE(files().CreateFolders(At("x/y/z")));
  // Fails when a file stands where a folder of the path should be.
  EXPECT_FALSE(files().CreateFolders(At("a/b.ini/sub")));
}

// A name is taken by whatever lies there, a link counting as itself wherever it leads.
TEST_P(FileServicesConformance, NameIsTakenByAnyEntryALinkThatLeadsNowhereIncluded) {
  world().AddFile("a/b.ini", "k=v\n");
  world().AddFolder("a/c");
  // Links and pipes are set up only where the world can make them; their cases are skipped
  // otherwise.
  const bool links = world().MakesLinks(), pipes = world().MakesSpecialFiles();
  if (links) {
    world().AddSymlink("a/dangling.ini", "none.ini");
    world().AddSymlink("a/loop.ini", "loop.ini");
  }
  if (pipes) world().AddSpecial("a/pipe");
  const struct {
    const char* path;
    bool possible;
    bool taken;
  } cases[] = {
      {"a/b.ini", true, true},         {"a/c", true, true},
      {"a/dangling.ini", links, true}, {"a/loop.ini", links, true},
      {"a/pipe", pipes, true},         {"a/none.ini", true, false},
      {"none/tumbo.ini", true, false}, {"a/b.ini/sub.ini", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (!c.possible) continue;
    // A dangling link and a link to itself take the name, while a path through a file
    // ("a/b.ini/sub.ini") is free and no error.
    EXPECT_EQ(files().NameIsTaken(At(c.path)), c.taken);
  }
}

TEST_P(FileServicesConformance, ReplacedFileIsANewFileAndTheLockIsHeldAcrossIt) {
  world().AddFile("tumbo.ini", "1");
  const FileInfo before = files().InfoOfPath(At("tumbo.ini")).value().value();
  {
    // The lock lives until the closing brace, so ReplaceFile runs while it is held and must finish
    // anyway.
    auto lock = files().LockForUpdate(At("tumbo.ini")).value();
    ASSERT_TRUE(files().ReplaceFile(At("tumbo.ini"), "22"));
  }
  const FileInfo after = files().InfoOfPath(At("tumbo.ini")).value().value();
  // The replaced file has a new id, unlike a file rewritten through OpenForWriting, and its size
  // is that of "22".
  EXPECT_FALSE(after.id == before.id);
  EXPECT_EQ(after.size, 2u);
}

// What a name in a destination folder may already be when a recovered file is written there:
// a link is replaced by the new file and never followed, so whatever it points to stays as it
// was; a named pipe is refused, without waiting for a reader, and stays a pipe.
TEST_P(FileServicesConformance, RecoveredFileIsWrittenOnlyAsARegularFileOfItsOwn) {
  world().AddFile("prog/tumbo.ini", "[tumbo]\r\n");
  world().AddFolder("elsewhere");
  world().AddFolder("out");
  const bool links = world().MakesLinks(), pipes = world().MakesSpecialFiles();
  const struct {
    const char* what;
    bool possible;
    std::function<void(const std::string& name)> arrange;
    std::string error;  // empty: written as a new regular file
  } cases[] = {
      {"nothing there", true, [](const std::string&) {}, ""},
      {"a link to a file outside", links,
       [&](const std::string& name) { world().AddSymlink(name, "../prog/tumbo.ini"); }, ""},
      {"a link to a folder", links,
       [&](const std::string& name) { world().AddSymlink(name, At("elsewhere")); }, ""},
      {"a link that leads nowhere", links,
       [&](const std::string& name) { world().AddSymlink(name, "../elsewhere/new.JPG"); }, ""},
      {"a link to itself", links,
       [&](const std::string& name) { world().AddSymlink(name, name.substr(name.rfind('/') + 1)); },
       ""},
      {"a named pipe", pipes, [&](const std::string& name) { world().AddSpecial(name); },
       "not a regular file"},
  };
  // n advances even for skipped cases, so each case writes to the same name, F0 to F5, on every
  // world.
  int n = 0;
  // Starts with the settings file, since AllFiles lists every regular file in the world.
  Names written = {"prog/tumbo.ini"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "out/F" + std::to_string(n++) + ".JPG";
    if (!c.possible) continue;
    c.arrange(name);
    Deadline deadline;
    // The text of the first step that fails, or "no error" when open, write and close all succeed.
    const std::string error = ErrorOf([&]() -> Status {
      const auto writer = files().OpenForWriting(At(name));
      if (!writer) return writer.error();
      if (Status written = (*writer)->Write("\xFF\xD8\xFF\xE0"); !written) return written;
      return (*writer)->Close();
    });
    if (c.error.empty()) {
      EXPECT_EQ(error, "no error");
      // Where a link stood there is now a regular file of its own: the link was replaced, not
      // followed.
      EXPECT_FALSE(world().IsSymlink(name));
      EXPECT_EQ(world().Contents(name), "\xFF\xD8\xFF\xE0");
      written.push_back(name);
    } else {
      EXPECT_EQ(error, "Cannot open " + At(name) + " for writing: " + c.error);
      // The refused pipe is still a file of kind kOther.
      EXPECT_EQ(files().InfoOfPath(At(name)).value()->kind, FileKind::kOther);
    }
    // No link was followed: the file outside and the folder a link pointed to are unchanged.
    EXPECT_EQ(world().Contents("prog/tumbo.ini"), "[tumbo]\r\n");
    EXPECT_TRUE(files().IsFolder(At("elsewhere")));
  }
  // Sorted because AllFiles is compared in byte order, where "out/..." comes before "prog/...".
  std::sort(written.begin(), written.end());
  EXPECT_EQ(world().AllFiles(), written);
}

// Links count as what they point to for reading and for what a path is; anything but a regular
// file is never read, and nothing waits on a named pipe.
TEST_P(FileServicesConformance, OnlyRegularFilesAreReadAndNothingWaitsOnAPipe) {
  world().AddFile("lost/F0.CHK", "data");
  world().AddFolder("lost/DIR");
  world().AddSpecial("lost/PIPE.CHK");
  const bool links = world().MakesLinks(), pipes = world().MakesSpecialFiles();
  world().AddSymlink("lost/LINK.CHK", "F0.CHK");
  world().AddSymlink("lost/TO-PIPE.CHK", "PIPE.CHK");
  world().AddSymlink("lost/NOWHERE.CHK", "GONE.CHK");
  world().AddSymlink("lost/LOOP.CHK", "LOOP.CHK");
  const struct {
    const char* name;
    bool possible;
    std::optional<FileKind> kind;  // nothing: InfoOfPath finds nothing
    std::optional<std::string> whole;
    std::string open_error;  // empty: opens and reads "data"
  } cases[] = {
      {"F0.CHK", true, FileKind::kRegular, "data", ""},
      {"LINK.CHK", links, FileKind::kRegular, "data", ""},
      {"DIR", true, FileKind::kFolder, std::nullopt, Reason(Problem::kIsAFolder)},
      {"PIPE.CHK", pipes, FileKind::kOther, std::nullopt, "not a regular file"},
      {"TO-PIPE.CHK", links && pipes, FileKind::kOther, std::nullopt, "not a regular file"},
      {"NOWHERE.CHK", links, std::nullopt, std::nullopt, Reason(Problem::kNoSuchFile)},
      {"LOOP.CHK", links, std::nullopt, std::nullopt, Reason(Problem::kLinkLoop)},
  };
  Deadline deadline;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.possible) continue;
    const std::string path = At(std::string("lost/") + c.name);
    // value() for a dangling link or a loop is nullopt: InfoOfPath finds nothing there, without
    // failing.
    const std::optional<FileInfo> info = files().InfoOfPath(path).value();
    EXPECT_EQ(info ? std::optional<FileKind>(info->kind) : std::nullopt, c.kind);
    // Nothing where nothing lies; what is there but is no regular file fails.
    const Result<std::optional<std::string>> whole = files().ReadWholeFile(path);
    EXPECT_EQ(whole ? *whole : std::nullopt, c.whole);
    // ReadWholeFile fails only where something other than a regular file lies. Where nothing is
    // found, including a link loop, it succeeds with nullopt, while opening that path fails with
    // ELOOP.
    EXPECT_EQ(whole.ok(), !c.kind || *c.kind == FileKind::kRegular);
    std::string read;
    const std::string error = ErrorOf([&]() -> Status {
      const auto reader = files().OpenForReading(path);
      if (!reader) return reader.error();
      char buffer[8];
      const Result<std::size_t> got = (*reader)->Read(buffer, sizeof buffer);
      if (!got) return got.error();
      read.assign(buffer, *got);
      return {};
    });
    if (c.open_error.empty()) {
      EXPECT_EQ(error, "no error");
      EXPECT_EQ(read, "data");
    } else {
      EXPECT_EQ(error, "Cannot open " + path + " for reading: " + c.open_error);
    }
  }
  // The listing holds the link to a regular file, but not the links to a pipe, to nothing, or to
  // themselves.
  EXPECT_EQ(files().ListNormalFiles(At("lost/*.CHK")),
            (links ? Names{"F0.CHK", "LINK.CHK"} : Names{"F0.CHK"}));
}

// A settings file is replaced only where it is a regular file (or none exists yet): through a
// link to the file it points to, never where the link leads nowhere, and never a pipe. What is
// refused stays as it was.
TEST_P(FileServicesConformance, ReplaceFileWritesOnlyRegularFilesAndLeavesTheRestAlone) {
  if (!world().MakesLinks()) GTEST_SKIP() << "this file system makes no symbolic links";
  const bool pipes = world().MakesSpecialFiles();
  world().AddFile("dotfiles/tumbo.ini", "linked");
  world().AddSymlink("cfg/link.ini", "../dotfiles/tumbo.ini");
  world().AddSymlink("cfg/dangling.ini", "../dotfiles/none.ini");
  world().AddSymlink("cfg/into-nothing.ini", "../none/tumbo.ini");
  world().AddSymlink("cfg/loop.ini", "loop.ini");
  world().AddSpecial("cfg/pipe.ini");
  world().AddSymlink("cfg/to-pipe.ini", "pipe.ini");
  const struct {
    const char* name;
    bool possible;
    std::string error;  // empty: replaced
  } cases[] = {
      {"link.ini", true, ""},
      {"dangling.ini", true, "a symbolic link that leads nowhere"},
      {"into-nothing.ini", true, "a symbolic link that leads nowhere"},
      {"loop.ini", true, Reason(Problem::kLinkLoop)},
      {"pipe.ini", pipes, "not a regular file"},
      {"to-pipe.ini", pipes, "not a regular file"},
  };
  Deadline deadline;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.possible) continue;
    const std::string path = At(std::string("cfg/") + c.name);
    // Returns at once: the lock is never taken on the file itself.
    EXPECT_TRUE(files().LockForUpdate(path));
    const Status outcome = files().ReplaceFile(path, "new");
    // An empty error means success; ErrorText must then be empty too.
    EXPECT_EQ(testing::ErrorText(outcome),
              c.error.empty() ? "" : "Cannot write " + path + ": " + c.error);
  }
  // The replace through link.ini wrote the file it points to.
  EXPECT_EQ(world().Contents("dotfiles/tumbo.ini"), "new");
  for (const char* link : {"link.ini", "dangling.ini", "into-nothing.ini", "loop.ini"}) {
    EXPECT_TRUE(world().IsSymlink(std::string("cfg/") + link)) << link;
  }
  if (pipes) {
    EXPECT_EQ(files().InfoOfPath(At("cfg/pipe.ini")).value()->kind, FileKind::kOther);
  }
  // No temporary file stayed behind and no refused name became a regular file: the only regular
  // file is the one link.ini points to.
  EXPECT_EQ(world().AllFiles(), (Names{"dotfiles/tumbo.ini"}));
}

// Each test runs twice, named by the parameter, as Both/FileServicesConformance.<test>/disk and
// .../memory.
INSTANTIATE_TEST_SUITE_P(Both, FileServicesConformance, ::testing::Values("disk", "memory"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tumbo
