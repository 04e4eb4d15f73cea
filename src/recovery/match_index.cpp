/*
 * Gives each distinct signature a slot, finds in one pass per CHK file the first block each slot's
 * signature begins, and keeps those finds compactly per file. SignatureSet groups slots by first
 * byte, so FirstMatchFinder tests each block only against the slots that could begin it.
 * MatchIndex::Keep then stores the finder's first blocks under the file's identity, size and
 * modification time, which HasNotesFor compares before the notes are used.
 */
#include "recovery/match_index.h"

#include <algorithm>

#include "recovery/block_test.h"

namespace tumbo {

SignatureSet::SignatureSet(const std::vector<std::string>& signatures) {
  for (const std::string& signature : signatures) {
    if (slot_of_.count(signature) != 0) continue;  // EXE, DLL and OCX share one slot
    const int slot = static_cast<int>(signatures_.size());
    slot_of_.emplace(signature, slot);
    signatures_.push_back(signature);
    // An empty signature counts as findable and is found at block 0 of any file.
    if (signature.empty()) {
      empty_.push_back(slot);
      ++findable_;
    } else if (CanBeginABlock(signature)) {
      by_first_byte_[static_cast<unsigned char>(signature[0])].push_back(slot);
      ++findable_;
    }
  }
}

int SignatureSet::SlotOf(const std::string& signature) const {
  auto it = slot_of_.find(signature);
  return it == slot_of_.end() ? -1 : it->second;
}

FirstMatchFinder::FirstMatchFinder(const SignatureSet& signatures)
    : signatures_(signatures),
      first_blocks_(signatures.size(), kNoBlock),
      pending_(signatures.findable()) {}

void FirstMatchFinder::Feed(std::uint64_t offset, const char* bytes, std::size_t count) {
  // Cuts the buffer into blocks numbered from offset: with offset at block 2 and a count of two
  // and a half blocks, See gets blocks 2, 3 and 4, the last only half a block.
  for (std::size_t at = 0; at < count && !done(); at += kBlockSize) {
    const std::size_t length = count - at < kBlockSize ? count - at : kBlockSize;
    See((offset + at) / kBlockSize, bytes + at, length);
  }
}

void FirstMatchFinder::See(std::uint64_t block_number, const char* block, std::size_t length) {
  if (block_number == 0) {
    // Found ignores these on later files' passes only through first_blocks_, so each empty slot is
    // counted once.
    for (int slot : signatures_.EmptyOnes()) Found(slot, 0);
  }
  // Only the signatures that share the block's first byte can begin it.
  for (int slot : signatures_.StartingWith(static_cast<unsigned char>(block[0]))) {
    // A slot already found is skipped, so the earliest matching block is the one kept.
    if (first_blocks_[slot] == kNoBlock && BlockBeginsWith(block, length, signatures_.at(slot))) {
      Found(slot, block_number);
    }
  }
}

void FirstMatchFinder::Found(int slot, std::uint64_t block_number) {
  // A repeat find changes nothing, so pending_ drops once per slot and done() holds exactly when
  // every findable slot is found.
  if (first_blocks_[slot] != kNoBlock) return;
  first_blocks_[slot] = block_number;
  --pending_;
}

MatchIndex::MatchIndex(const std::vector<std::string>& signatures, std::size_t file_count)
    : signatures_(signatures), notes_(file_count) {}

bool MatchIndex::HasNotesFor(std::size_t file, const FileInfo& now) const {
  if (file >= notes_.size()) return false;
  const Notes& notes = notes_[file];
  return notes.count != kNotNoted && notes.device == now.device && notes.inode == now.inode &&
         notes.size == now.size && notes.modified_ns == now.modified_ns;
}

std::uint64_t MatchIndex::FirstBlock(std::size_t file, int slot) const {
  const Notes& notes = notes_[file];
  const auto begin = matches_.begin() + notes.first;
  const auto end = begin + notes.count;
  // The binary search relies on Keep appending a file's matches in rising slot order.
  const auto it =
      std::lower_bound(begin, end, static_cast<std::uint32_t>(slot),
                       [](const Match& match, std::uint32_t s) { return match.slot < s; });
  return it != end && it->slot == static_cast<std::uint32_t>(slot) ? it->block : kNoBlock;
}

void MatchIndex::Keep(std::size_t file, const FileInfo& info, const FirstBlocks& first_blocks) {
  if (file >= notes_.size()) return;
  std::size_t found = 0;
  for (std::uint64_t block : first_blocks) found += block != kNoBlock ? 1 : 0;
  // Past what the notes can point to, a file simply goes without notes and is read again.
  if (matches_.size() + found >= kNotNoted) return;
  // Drops the file's later-block notes, which describe the file as it was before; the keys from
  // (file, 0, 0) up to (file + 1, 0, 0) cover them.
  next_blocks_.erase(next_blocks_.lower_bound({file, 0, 0}),
                     next_blocks_.lower_bound({file + 1, 0, 0}));
  Notes& notes = notes_[file];
  notes.device = info.device;
  notes.inode = info.inode;
  notes.size = info.size;
  notes.modified_ns = info.modified_ns;
  notes.first = static_cast<std::uint32_t>(matches_.size());
  notes.count = static_cast<std::uint32_t>(found);
  for (std::size_t slot = 0; slot < first_blocks.size(); ++slot) {
    if (first_blocks[slot] != kNoBlock) {
      matches_.push_back(Match{first_blocks[slot], static_cast<std::uint32_t>(slot)});
    }
  }
}

std::optional<std::uint64_t> MatchIndex::NextBlock(std::size_t file, int slot,
                                                   std::uint64_t from_block) const {
  const auto found = next_blocks_.find({file, slot, from_block});
  if (found == next_blocks_.end()) return std::nullopt;
  return found->second;
}

void MatchIndex::NoteNextBlock(std::size_t file, int slot, std::uint64_t from_block,
                               std::uint64_t next_block) {
  // Later blocks are noted only for a file that has notes, so retaking its notes in Keep also
  // clears them.
  if (file < notes_.size() && notes_[file].count != kNotNoted) {
    next_blocks_.insert_or_assign({file, slot, from_block}, next_block);
  }
}

}  // namespace tumbo
