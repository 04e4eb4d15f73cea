// The index step of the recovery scan. A run tells its signatures up front; the first time a CHK
// file is read, one pass notes for every one of them the first block that begins with it, so the
// scans of the later types go straight to that block instead of reading the file again. The
// index knows nothing of copying: it only reads the bytes it is fed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/file_services.h"

namespace tumbo {

// A block number that stands for "no block begins with the signature".
inline constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};

// The first block of one CHK file that begins with each announced signature, by slot.
using FirstBlocks = std::vector<std::uint64_t>;

// The announced signatures, each once, under a slot number.
class SignatureSet {
 public:
  SignatureSet() = default;
  explicit SignatureSet(const std::vector<std::string>& signatures);

  // The slot of an announced signature, or -1.
  int SlotOf(const std::string& signature) const;

  std::size_t size() const { return signatures_.size(); }
  bool empty() const { return signatures_.empty(); }
  const std::string& at(int slot) const { return signatures_[slot]; }

  // How many of them can begin a block (none longer than a block).
  int findable() const { return findable_; }
  const std::vector<int>& EmptyOnes() const { return empty_; }
  const std::vector<int>& StartingWith(unsigned char byte) const { return by_first_byte_[byte]; }

 private:
  std::vector<std::string> signatures_;
  std::unordered_map<std::string, int> slot_of_;
  std::vector<int> empty_;
  std::array<std::vector<int>, 256> by_first_byte_;
  int findable_ = 0;
};

// One pass over a CHK file from its first byte, fed buffer by buffer: finds the first block that
// begins with each signature of the set. Stops looking for a signature once it is found.
class FirstMatchFinder {
 public:
  explicit FirstMatchFinder(const SignatureSet& signatures);

  // The next bytes of the file, which begin at offset (a multiple of the block size); only the
  // last buffer of a file may end inside a block.
  void Feed(std::uint64_t offset, const char* bytes, std::size_t count);

  // Every signature that can begin a block has been found: the rest of the file can tell nothing.
  bool done() const { return pending_ == 0; }

  const FirstBlocks& first_blocks() const { return first_blocks_; }

 private:
  void See(std::uint64_t block_number, const char* block, std::size_t length);
  void Found(int slot, std::uint64_t block_number);

  const SignatureSet& signatures_;
  FirstBlocks first_blocks_;
  int pending_;
};

// What the passes found, per CHK file of the run (by its place in the run's list of CHK files),
// together with the state of the file they read. A run may hold a hundred thousand CHK files, so
// the notes stay small: per file its state and where its matches lie, and one entry per
// signature that matched; a signature that matched nowhere costs nothing.
class MatchIndex {
 public:
  MatchIndex() = default;
  MatchIndex(const std::vector<std::string>& signatures, std::size_t file_count);

  const SignatureSet& signatures() const { return signatures_; }

  // Whether notes were kept for the CHK file number `file` from the file as it is now (same
  // identity, size and modification time).
  bool HasNotesFor(std::size_t file, const FileInfo& now) const;

  // The first block of that file that begins with the signature of the slot, from its notes
  // (HasNotesFor must hold); kNoBlock when none does.
  std::uint64_t FirstBlock(std::size_t file, int slot) const;

  // Keeps what a pass over the whole of the CHK file number `file` (as info describes it) found,
  // in place of any earlier notes of it (and of its later blocks).
  void Keep(std::size_t file, const FileInfo& info, const FirstBlocks& first_blocks);

  // The later blocks (FileEnds=cut): a scan that goes on after a find reads on to the next block
  // that begins with its signature. Noted with the file's notes (HasNotesFor must hold), the
  // types that share the signature (EXE, DLL and OCX) go there without reading the file again.
  // NextBlock: the first block at or after from_block that begins with the slot's signature
  // (kNoBlock for none), where a scan noted it; nothing where none did.
  std::optional<std::uint64_t> NextBlock(std::size_t file, int slot,
                                         std::uint64_t from_block) const;
  void NoteNextBlock(std::size_t file, int slot, std::uint64_t from_block,
                     std::uint64_t next_block);

 private:
  struct Match {
    std::uint64_t block;
    std::uint32_t slot;
  };
  // The file's state when its notes were taken, and its matches: matches_[first, first + count),
  // sorted by slot. count is kNotNoted for a file without notes.
  struct Notes {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint32_t first = 0;
    std::uint32_t count = kNotNoted;
  };
  static constexpr std::uint32_t kNotNoted = ~std::uint32_t{0};

  SignatureSet signatures_;
  std::vector<Notes> notes_;
  // The matches of every file, one run after another. Notes taken again for a changed file get
  // a new run at the end; the old one is left unused.
  std::vector<Match> matches_;
  // The later blocks noted, by file, slot and the block the search began at.
  std::map<std::tuple<std::size_t, int, std::uint64_t>, std::uint64_t> next_blocks_;
};

}  // namespace tumbo
