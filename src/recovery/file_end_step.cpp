#include "recovery/file_end_step.h"

#include <algorithm>
#include <memory>

#include "common/paths.h"
#include "file_ends/byte_reader.h"
#include "file_ends/file_end.h"
#include "file_ends/head_memo.h"
#include "file_ends/known_header.h"
#include "recovery/block_test.h"
#include "recovery/chk_byte_source.h"

namespace tumbo {

FileEndsMode FileEndsModeOf(std::string_view option_value) {
  return EqualsIgnoringAsciiCase(option_value, "cut") ? FileEndsMode::kCut : FileEndsMode::kCopy;
}

std::uint64_t ClusterSizeOf(const std::vector<std::uint64_t>& sizes) {
  constexpr std::uint64_t kSmallest = 512;
  std::uint64_t cluster = 64 * 1024;
  for (const std::uint64_t size : sizes) {
    while (cluster > kSmallest && size % cluster != 0) cluster /= 2;
    // Not whole sectors: these are no CHK files as a disk check leaves them, and the bound is the
    // smallest cluster there is.
    if (size % cluster != 0) return kSmallest;
  }
  return cluster;
}

// What FindRest found: the candidate, open, and how many of its bytes end the file.
struct FileEndPlanner::Rest {
  std::size_t candidate = 0;
  std::unique_ptr<ReadableFile> file;
  std::uint64_t bytes = 0;
};

FileEndPlanner::FileEndPlanner(FileServices& files, std::string source_folder,
                               const std::vector<std::string>& names,
                               std::vector<std::string> signatures)
    : files_(files),
      source_folder_(std::move(source_folder)),
      names_(names),
      signatures_(std::move(signatures)),
      first_block_(names.size(), 0) {
  std::erase_if(signatures_, [](const std::string& s) { return s.empty(); });
  sizes_.reserve(names_.size());
  std::vector<std::uint64_t> present;
  for (const std::string& name : names_) {
    const Result<std::optional<FileInfo>> info = files_.InfoOfPath(source_folder_ + name);
    const bool there = info && info->has_value();
    sizes_.push_back(there ? (*info)->size : kGone);
    if (there) present.push_back((*info)->size);
  }
  cluster_ = ClusterSizeOf(present);
}

Result<EndPlan> FileEndPlanner::Plan(std::string_view file_type, ReadableFile& chk,
                                     std::size_t chk_file, const FileInfo& chk_info,
                                     std::uint64_t start) {
  const std::uint64_t rest = chk_info.size > start ? chk_info.size - start : 0;
  // To the end of the CHK file, unless the format says otherwise.
  EndPlan plan;
  plan.head_bytes = rest;
  const ChkByteSource chk_head(chk, start, chk_info.size);
  // What the reader's checks find in the head is kept for every candidate it is joined with.
  const file_ends::RememberedHead head(chk_head);
  const FileEnd end = FindFileEnd(file_type, head);
  if (chk_head.failure()) return *chk_head.failure();
  plan.content_type = end.content_type;
  if (end.kind == FileEnd::Kind::kNotThisFormat) {
    plan.head_bytes = 0;
    plan.not_a_file = true;
    return plan;
  }
  if (end.kind == FileEnd::Kind::kComplete) {
    const bool goes_on = GoesOnAfter(head, start, end.length);
    if (chk_head.failure()) return *chk_head.failure();
    if (goes_on) return plan;
    plan.how = HowEnded::kCut;
    plan.head_bytes = end.length;
    return plan;
  }
  if (end.kind != FileEnd::Kind::kGoesOn) return plan;
  std::optional<Rest> found = FindRest(file_type, head, chk_file, chk_info, start, end.length);
  // The run's own CHK file failed while a candidate was read against it.
  if (chk_head.failure()) return *chk_head.failure();
  if (!found) return plan;
  joins_.emplace(found->candidate, JoinedHead{chk_file, start});
  return EndPlan{HowEnded::kJoined,      head.size(),          found->candidate, found->bytes,
                 std::move(found->file), /*not_a_file=*/false, end.content_type};
}

std::optional<FileEndPlanner::Rest> FileEndPlanner::FindRest(
    std::string_view file_type, const ByteSource& head, std::size_t chk_file,
    const FileInfo& chk_info, std::uint64_t start, std::uint64_t declared_length) {
  const std::uint64_t seam = head.size();
  // A reader may read a wrong candidate to its end before it gives up (an HTML file looks for
  // its closing tag), so the candidates opened for one file are limited; those that what is known
  // already rules out cost nothing and do not count.
  const auto ruled_out = [&](std::size_t candidate) {
    if (candidate == chk_file || first_block_[candidate] == 2) return true;
    const std::uint64_t size = sizes_[candidate];
    if (size == 0 || size == kGone) return true;
    // A size the header declares must fit into the two files.
    if (declared_length > seam && declared_length - seam > size) return true;
    const auto it = joins_.find(candidate);
    return it != joins_.end() && (it->second.head != chk_file || it->second.start != start);
  };
  std::optional<Rest> found;
  int opened = 0;
  // The disk check numbers lost chains in the order of their first cluster, so the rest of a
  // chain cut in two is most often the next CHK file: it is tried first, the others in listing
  // order after it.
  const std::size_t next = chk_file + 1;
  for (std::size_t i = 0; i <= names_.size() && opened < kMaxCandidates; ++i) {
    const std::size_t candidate = i == 0 ? next : i - 1;
    if (candidate >= names_.size() || (i > 0 && candidate == next) || ruled_out(candidate)) {
      continue;
    }
    ++opened;
    std::optional<Rest> rest = TryRest(file_type, head, chk_info, declared_length, candidate);
    if (!rest) continue;
    // Two rests that the format takes alike: it cannot tell which one is right.
    if (found) return std::nullopt;
    found = std::move(rest);
  }
  return found;
}

std::optional<FileEndPlanner::Rest> FileEndPlanner::TryRest(std::string_view file_type,
                                                            const ByteSource& head,
                                                            const FileInfo& chk_info,
                                                            std::uint64_t declared_length,
                                                            std::size_t candidate) {
  std::uint8_t& first_block = first_block_[candidate];
  // Gone or unreadable: it cannot be the rest, and is passed over from now on.
  const auto unreadable = [&first_block]() -> std::optional<Rest> {
    if (first_block == 0) first_block = 2;
    return std::nullopt;
  };
  Result<std::unique_ptr<ReadableFile>> opened =
      files_.OpenForReading(source_folder_ + names_[candidate]);
  if (!opened) return unreadable();
  std::unique_ptr<ReadableFile> tail_file = std::move(*opened);
  if (first_block == 0) {
    char block[kBlockSize];
    const Result<std::size_t> got = tail_file->ReadAt(0, block, kBlockSize);
    if (!got) return unreadable();
    first_block = BeginsAFile(std::string_view(block, *got)) ? 2 : 1;
    if (first_block == 2) return std::nullopt;
  }
  const Result<FileInfo> tail_info = tail_file->Info();
  if (!tail_info) return unreadable();
  const std::uint64_t seam = head.size();
  if (tail_info->SameFileAs(chk_info) || tail_info->size == 0) return std::nullopt;
  if (declared_length > seam && declared_length - seam > tail_info->size) return std::nullopt;
  const ChkByteSource tail(*tail_file, 0, tail_info->size);
  const FileEnd end = FindFileEnd(file_type, file_ends::JoinedByteSource(head, tail));
  // A candidate whose read failed is no rest; a failure of the head is the caller's to see.
  if (tail.failure()) return std::nullopt;
  if (end.kind != FileEnd::Kind::kComplete || end.length <= seam || end.checked_to <= seam) {
    return std::nullopt;
  }
  // The rest's own chain goes on after the file's end: its bytes are kept.
  std::uint64_t bytes = end.length - seam;
  if (GoesOnAfter(tail, 0, bytes)) bytes = tail_info->size;
  if (tail.failure()) return std::nullopt;
  return Rest{candidate, std::move(tail_file), bytes};
}

bool FileEndPlanner::GoesOnAfter(const ByteSource& data, std::uint64_t base,
                                 std::uint64_t end) const {
  if (data.size() - end <= cluster_) return false;
  const std::uint64_t next_cluster = (base + end + cluster_ - 1) / cluster_ * cluster_ - base;
  return !BeginsAFile(file_ends::BytesUpTo(data, next_cluster, kBlockSize));
}

bool FileEndPlanner::BeginsAFile(std::string_view first_bytes) const {
  return BeginsWithKnownHeader(first_bytes) ||
         std::any_of(signatures_.begin(), signatures_.end(), [&](const std::string& s) {
           return BlockBeginsWith(first_bytes.data(), first_bytes.size(), s);
         });
}

}  // namespace tumbo
