// The index step on its own: which signatures a run's set holds, the first block of a CHK file
// that begins with each of them as one pass finds it buffer by buffer, and the notes a run keeps
// of each file for as long as the file stays as it was.
#include "recovery/match_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "recovery/block_test.h"

namespace tumbo {
namespace {

constexpr std::size_t kBlock = kBlockSize;

// A CHK file of `size` bytes of filler that begins no signature of these tests, with each of
// `placed` written at its offset (cut off at the file's end).
struct Placed {
  std::size_t at;
  std::string bytes;
};
std::string ChkFile(std::size_t size, const std::vector<Placed>& placed = {}) {
  std::string bytes(size, '.');
  for (const Placed& p : placed) bytes.replace(p.at, p.bytes.size(), p.bytes);
  return bytes.substr(0, size);
}

// What one pass finds, the file fed in buffers of `buffer` bytes (a multiple of the block size).
FirstBlocks FindFirst(const SignatureSet& set, const std::string& file, std::size_t buffer) {
  FirstMatchFinder finder(set);
  for (std::size_t at = 0; at < file.size(); at += buffer) {
    finder.Feed(at, file.data() + at, std::min(buffer, file.size() - at));
  }
  return finder.first_blocks();
}

TEST(SignatureSetTest, EachSignatureOnceInOrderOfAnnouncement) {
  const std::string too_long(kBlock + 1, 'L');
  const SignatureSet set({"MZ", "PK\x03\x04", "MZ", "", too_long, "PK"});
  ASSERT_EQ(set.size(), 5u);
  EXPECT_EQ(set.SlotOf("MZ"), 0);
  EXPECT_EQ(set.SlotOf("PK\x03\x04"), 1);
  EXPECT_EQ(set.SlotOf(""), 2);
  EXPECT_EQ(set.SlotOf(too_long), 3);
  EXPECT_EQ(set.SlotOf("PK"), 4);
  EXPECT_EQ(set.SlotOf("GIF8"), -1);
  EXPECT_EQ(set.at(4), "PK");
  // A signature longer than a block begins none, so it is never found; the empty one is.
  EXPECT_EQ(set.findable(), 4);
  EXPECT_TRUE(SignatureSet().empty());
}

TEST(FirstMatchFinderTest, FindsTheFirstBlockThatBeginsWithEachSignature) {
  const std::string pk = "PK\x03\x04";
  const struct {
    const char* what;
    std::vector<std::string> signatures;
    std::string file;
    FirstBlocks expected;  // by slot
  } cases[] = {
      {"a signature at the file's first byte", {"MZ"}, ChkFile(4 * kBlock, {{0, "MZ"}}), {0}},
      {"a signature at a block boundary", {"MZ"}, ChkFile(4 * kBlock, {{2 * kBlock, "MZ"}}), {2}},
      {"a signature inside a block is not a find",
       {"MZ"},
       ChkFile(4 * kBlock, {{kBlock + 1, "MZ"}, {3 * kBlock - 1, "MZ"}}),
       {kNoBlock}},
      {"a signature across a block boundary is not a find",
       {pk},
       ChkFile(4 * kBlock, {{2 * kBlock - 2, pk}}),
       {kNoBlock}},
      {"the first of several blocks",
       {"MZ"},
       ChkFile(6 * kBlock, {{3 * kBlock, "MZ"}, {1 * kBlock, "MZ"}, {5 * kBlock, "MZ"}}),
       {1}},
      {"several signatures in one CHK file, each at its own first block",
       {"MZ", pk, "GIF8", "%PDF"},
       ChkFile(8 * kBlock, {{5 * kBlock, "MZ"}, {2 * kBlock, pk}, {7 * kBlock, "%PDF"}}),
       {5, 2, kNoBlock, 7}},
      {"signatures that share their first bytes",
       {"PK", pk},
       ChkFile(4 * kBlock, {{1 * kBlock, "PK\x05\x06"}, {3 * kBlock, pk}}),
       {1, 3}},
      {"two signatures beginning the same block", {"PK", pk}, ChkFile(kBlock, {{0, pk}}), {0, 0}},
      {"the empty signature begins the first block",
       {"", "MZ"},
       ChkFile(3 * kBlock),
       {0, kNoBlock}},
      {"a signature longer than a block is never found",
       {std::string(kBlock + 1, '.'), "MZ"},
       ChkFile(4 * kBlock),
       {kNoBlock, kNoBlock}},
      {"a CHK file shorter than a block", {"MZ"}, ChkFile(40, {{0, "MZ"}}), {0}},
      {"a CHK file shorter than the signature", {pk}, ChkFile(3, {{0, "PK\x03"}}), {kNoBlock}},
      {"a short last block that holds the signature",
       {pk},
       ChkFile(2 * kBlock + 4, {{2 * kBlock, pk}}),
       {2}},
      {"a short last block that ends inside the signature",
       {pk},
       ChkFile(2 * kBlock + 3, {{2 * kBlock, "PK\x03"}}),
       {kNoBlock}},
  };
  for (const auto& c : cases) {
    const SignatureSet set(c.signatures);
    // One block a buffer, several, and the whole file at once find the same.
    for (const std::size_t buffer : {kBlock, 3 * kBlock, 64 * kBlock}) {
      EXPECT_EQ(FindFirst(set, c.file, buffer), c.expected)
          << c.what << ", buffers of " << buffer << " bytes";
    }
  }
}

// Once every findable signature is found the rest of the file can tell nothing; until then,
// the pass goes on.
TEST(FirstMatchFinderTest, DoneOnceEveryFindableSignatureIsFound) {
  const SignatureSet set({"MZ", "PK", std::string(kBlock + 1, '.')});
  const std::string file = ChkFile(4 * kBlock, {{kBlock, "MZ"}, {3 * kBlock, "PK"}});
  FirstMatchFinder finder(set);
  EXPECT_FALSE(finder.done());
  finder.Feed(0, file.data(), 2 * kBlock);
  EXPECT_FALSE(finder.done());
  EXPECT_EQ(finder.first_blocks(), (FirstBlocks{1, kNoBlock, kNoBlock}));
  finder.Feed(2 * kBlock, file.data() + 2 * kBlock, 2 * kBlock);
  EXPECT_TRUE(finder.done());
  EXPECT_EQ(finder.first_blocks(), (FirstBlocks{1, 3, kNoBlock}));
}

TEST(FirstMatchFinderTest, NothingToLookForIsDoneAtOnce) {
  const SignatureSet none;
  EXPECT_TRUE(FirstMatchFinder(none).done());
  const SignatureSet only_too_long({std::string(kBlock + 1, '.')});
  EXPECT_TRUE(FirstMatchFinder(only_too_long).done());
}

FileInfo InfoOf(std::uint64_t inode, std::uint64_t size, std::int64_t modified_ns) {
  FileInfo info;
  info.id.device = 7;
  info.id.inode = inode;
  info.size = size;
  info.modified_ns = modified_ns;
  return info;
}

TEST(MatchIndexTest, NotesHoldWhileTheFileIsAsItWasRead) {
  MatchIndex index({"MZ", "PK", "MZ", "GIF8"}, 3);
  EXPECT_EQ(index.signatures().size(), 3u);  // the repeated MZ shares its slot
  const FileInfo read = InfoOf(100, 4096, 1'000'000'000);
  EXPECT_FALSE(index.HasNotesFor(1, read));  // not read yet
  index.Keep(1, read, {kNoBlock, 7, kNoBlock});

  FileInfo other_device = read;
  other_device.id.device = 8;
  const struct {
    const char* what;
    std::size_t file;
    FileInfo now;
    bool has_notes;
  } cases[] = {
      {"the file as it was read", 1, read, true},
      {"another file's place in the run", 0, read, false},
      {"a place past the run's files", 3, read, false},
      {"another file under the same name", 1, InfoOf(101, 4096, 1'000'000'000), false},
      {"the same inode on another device", 1, other_device, false},
      {"grown", 1, InfoOf(100, 4224, 1'000'000'000), false},
      {"rewritten in place, same size", 1, InfoOf(100, 4096, 1'000'000'001), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index.HasNotesFor(c.file, c.now), c.has_notes) << c.what;
  }
  EXPECT_EQ(index.FirstBlock(1, 0), kNoBlock);
  EXPECT_EQ(index.FirstBlock(1, 1), 7u);
  EXPECT_EQ(index.FirstBlock(1, 2), kNoBlock);
}

TEST(MatchIndexTest, EachFileKeepsItsOwnMatches) {
  MatchIndex index({"MZ", "PK", "GIF8", "%PDF"}, 3);
  const std::vector<FirstBlocks> found = {
      {0, kNoBlock, 5, kNoBlock},
      {kNoBlock, kNoBlock, kNoBlock, kNoBlock},  // no match at all: notes all the same
      {12, 3, 40'000'000'000, 1},                // a block past 32 bits
  };
  for (std::size_t file = 0; file < found.size(); ++file) {
    index.Keep(file, InfoOf(file, 1024, 0), found[file]);
  }
  for (std::size_t file = 0; file < found.size(); ++file) {
    ASSERT_TRUE(index.HasNotesFor(file, InfoOf(file, 1024, 0))) << "file " << file;
    for (int slot = 0; slot < 4; ++slot) {
      EXPECT_EQ(index.FirstBlock(file, slot), found[file][slot])
          << "file " << file << ", slot " << slot;
    }
  }
}

// A file read again after it changed: the new notes replace the old ones, which no longer hold.
TEST(MatchIndexTest, NotesTakenAgainReplaceTheEarlierOnes) {
  MatchIndex index({"MZ", "PK"}, 2);
  const FileInfo before = InfoOf(1, 1024, 10);
  const FileInfo after = InfoOf(1, 2048, 20);
  index.Keep(0, before, {2, kNoBlock});
  index.Keep(1, InfoOf(2, 512, 10), {kNoBlock, 1});
  index.Keep(0, after, {kNoBlock, 9});
  EXPECT_FALSE(index.HasNotesFor(0, before));
  ASSERT_TRUE(index.HasNotesFor(0, after));
  EXPECT_EQ(index.FirstBlock(0, 0), kNoBlock);
  EXPECT_EQ(index.FirstBlock(0, 1), 9u);
  // The other file's notes are untouched.
  ASSERT_TRUE(index.HasNotesFor(1, InfoOf(2, 512, 10)));
  EXPECT_EQ(index.FirstBlock(1, 0), kNoBlock);
  EXPECT_EQ(index.FirstBlock(1, 1), 1u);
}

// What one pass finds is what the index gives back for that file.
TEST(MatchIndexTest, KeepsWhatOnePassFound) {
  MatchIndex index({"MZ", "PK\x03\x04", "GIF8"}, 1);
  const std::string file =
      ChkFile(10 * kBlock + 50, {{4 * kBlock, "GIF89a"}, {9 * kBlock, "PK\x03\x04"}});
  const FileInfo info = InfoOf(5, file.size(), 0);
  index.Keep(0, info, FindFirst(index.signatures(), file, 2 * kBlock));
  ASSERT_TRUE(index.HasNotesFor(0, info));
  EXPECT_EQ(index.FirstBlock(0, index.signatures().SlotOf("MZ")), kNoBlock);
  EXPECT_EQ(index.FirstBlock(0, index.signatures().SlotOf("PK\x03\x04")), 9u);
  EXPECT_EQ(index.FirstBlock(0, index.signatures().SlotOf("GIF8")), 4u);
}

}  // namespace
}  // namespace tumbo
