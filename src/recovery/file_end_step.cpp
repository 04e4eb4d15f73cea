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

// The search for the rest of one file: the head that goes on past its CHK file, and what the
// tries found so far.
struct FileEndPlanner::RestSearch {
  RestSearch(std::string_view file_type, const file_ends::RememberedHead& head,
             std::size_t chk_file, const FileInfo& chk_info, std::uint64_t start,
             std::uint64_t declared_length)
      : file_type(file_type),
        head(head),
        chk_file(chk_file),
        chk_info(chk_info),
        start(start),
        declared_length(declared_length) {}

  std::string_view file_type;
  // The CHK file's bytes from the file's start, with the memo of the reader's checks on them; the
  // seam is at its end.
  const file_ends::RememberedHead& head;
  std::size_t chk_file;
  const FileInfo& chk_info;
  std::uint64_t start;
  std::uint64_t declared_length;  // the size the header declares, or at least needs; 0 for none

  int opened = 0;
  std::optional<Rest> found;
  bool ambiguous = false;

  // Whether a CHK file of this size is too small to hold what the header declares past the seam.
  bool TooSmall(std::uint64_t size) const {
    return declared_length > head.size() && declared_length - head.size() > size;
  }
  bool GoesOn() const { return !ambiguous && opened < kMaxCandidates; }
};

// A candidate opened for a try, and what it is now.
struct FileEndPlanner::OpenCandidate {
  std::unique_ptr<ReadableFile> file;
  FileInfo info;
};

FileEndPlanner::FileEndPlanner(FileServices& files, const ChkFileSet& chk_files,
                               std::vector<std::string> signatures)
    : files_(files),
      chk_files_(chk_files),
      signatures_(std::move(signatures)),
      first_block_(chk_files.size(), FirstBlock::kNotLookedAt) {
  std::erase_if(signatures_, [](const std::string& s) { return s.empty(); });
  std::vector<std::uint64_t> present;
  for (std::size_t number = 0; number < chk_files_.size(); ++number) {
    if (const std::optional<FileInfo>& listed = chk_files_.listed(number)) {
      present.push_back(listed->size);
    }
  }
  cluster_ = ClusterSizeOf(present);
}

Result<EndPlan> FileEndPlanner::Plan(std::string_view file_type, ReadableFile& chk,
                                     std::size_t chk_file, const FileInfo& chk_info,
                                     std::uint64_t start) {
  const std::string_view reader = ReaderOf(file_type);
  if (reader.empty()) return MakePlan(file_type, chk, chk_file, chk_info, start);
  if (std::optional<EndPlan> kept = KeptPlanFor(reader, chk_file, chk_info, start)) {
    return std::move(*kept);
  }
  Result<EndPlan> plan = MakePlan(file_type, chk, chk_file, chk_info, start);
  if (!plan) return plan;
  KeptPlan kept{chk_info,         {},
                plan->how,        plan->head_bytes,
                plan->tail_file,  plan->tail_bytes,
                plan->not_a_file, plan->content_type};
  if (plan->tail) {
    const Result<FileInfo> tail_info = plan->tail->Info();
    if (!tail_info) return plan;  // not kept: the next type plans afresh
    kept.tail_info = *tail_info;
  }
  kept_plans_.insert_or_assign(std::make_tuple(reader, chk_file, start), kept);
  return plan;
}

std::optional<EndPlan> FileEndPlanner::KeptPlanFor(std::string_view reader, std::size_t chk_file,
                                                   const FileInfo& chk_info, std::uint64_t start) {
  const auto found = kept_plans_.find(std::make_tuple(reader, chk_file, start));
  if (found == kept_plans_.end() || found->second.chk_info != chk_info) return std::nullopt;
  const KeptPlan& kept = found->second;
  EndPlan plan;
  plan.how = kept.how;
  plan.head_bytes = kept.head_bytes;
  plan.tail_file = kept.tail_file;
  plan.tail_bytes = kept.tail_bytes;
  plan.not_a_file = kept.not_a_file;
  plan.content_type = kept.content_type;
  if (kept.how != HowEnded::kJoined) return plan;
  // The rest changed or went: the plan is made again.
  Result<std::unique_ptr<ReadableFile>> tail =
      files_.OpenForReading(chk_files_.PathOf(kept.tail_file));
  if (!tail) return std::nullopt;
  const Result<FileInfo> now = (*tail)->Info();
  if (!now || *now != kept.tail_info) return std::nullopt;
  plan.tail = std::move(*tail);
  return plan;
}

Result<EndPlan> FileEndPlanner::MakePlan(std::string_view file_type, ReadableFile& chk,
                                         std::size_t chk_file, const FileInfo& chk_info,
                                         std::uint64_t start) {
  const std::uint64_t rest = chk_info.size > start ? chk_info.size - start : 0;
  // To the end of the CHK file, unless the format says otherwise.
  EndPlan plan;
  plan.head_bytes = rest;
  const ChkByteSource chk_head(chk, start, chk_info.size);
  // What the reader's checks find in the head is kept for every candidate it is joined with.
  const file_ends::RememberedHead head(chk_head);
  const FileEnd end = FindFileEnd(file_type, ReaderInput::HeadAlone(head));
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
  RestSearch search(file_type, head, chk_file, chk_info, start, end.length);
  std::optional<Rest> found = FindRest(search);
  // The run's own CHK file failed while a candidate was read against it.
  if (chk_head.failure()) return *chk_head.failure();
  if (!found) return plan;
  joins_.emplace(found->candidate, JoinedHead{chk_file, start});
  return EndPlan{HowEnded::kJoined,      head.size(),          found->candidate, found->bytes,
                 std::move(found->file), /*not_a_file=*/false, end.content_type};
}

std::optional<FileEndPlanner::Rest> FileEndPlanner::FindRest(RestSearch& search) {
  // The disk check numbers lost chains in the order of their first cluster, so the rest of a
  // chain cut in two is most often the next CHK file: it is tried first, the others in listing
  // order after it.
  const std::size_t next = search.chk_file + 1;
  if (next < chk_files_.size()) Consider(search, next);
  for (std::size_t candidate = 0; candidate < chk_files_.size() && search.GoesOn(); ++candidate) {
    if (candidate != next) Consider(search, candidate);
  }
  if (search.ambiguous) return std::nullopt;
  return std::move(search.found);
}

void FileEndPlanner::Consider(RestSearch& search, std::size_t candidate) {
  // A reader may read a wrong candidate to its end before it gives up (an HTML file looks for
  // its closing tag), so the candidates opened for one file are limited; those that what is known
  // already rules out cost nothing and do not count.
  if (RuledOut(search, candidate)) return;
  ++search.opened;
  std::optional<Rest> rest = TryRest(search, candidate);
  if (!rest) return;
  // Two rests that the format takes alike: it cannot tell which one is right.
  if (search.found) {
    search.ambiguous = true;
  } else {
    search.found = std::move(rest);
  }
}

bool FileEndPlanner::RuledOut(const RestSearch& search, std::size_t candidate) const {
  if (candidate == search.chk_file || first_block_[candidate] == FirstBlock::kBeginsAFile) {
    return true;
  }
  const std::optional<FileInfo>& listed = chk_files_.listed(candidate);
  if (!listed || listed->size == 0 || search.TooSmall(listed->size)) return true;
  // A rest ends one file only (another type of the same signature may join it again).
  const auto joined = joins_.find(candidate);
  return joined != joins_.end() &&
         (joined->second.head != search.chk_file || joined->second.start != search.start);
}

std::optional<FileEndPlanner::Rest> FileEndPlanner::TryRest(const RestSearch& search,
                                                            std::size_t candidate) {
  std::optional<OpenCandidate> tail = Open(candidate);
  if (!tail) return std::nullopt;
  const FileInfo& now = tail->info;
  if (now.id == search.chk_info.id || now.size == 0 || search.TooSmall(now.size)) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> bytes = ConfirmedRestBytes(search, *tail->file, now.size);
  if (!bytes) return std::nullopt;
  return Rest{candidate, std::move(tail->file), *bytes};
}

std::optional<FileEndPlanner::OpenCandidate> FileEndPlanner::Open(std::size_t candidate) {
  FirstBlock& first_block = first_block_[candidate];
  // Gone or unreadable: it cannot be the rest, and is passed over from now on.
  const auto unreadable = [&first_block]() -> std::optional<OpenCandidate> {
    if (first_block == FirstBlock::kNotLookedAt) first_block = FirstBlock::kBeginsAFile;
    return std::nullopt;
  };
  Result<std::unique_ptr<ReadableFile>> opened =
      files_.OpenForReading(chk_files_.PathOf(candidate));
  if (!opened) return unreadable();
  OpenCandidate open{std::move(*opened), {}};
  if (first_block == FirstBlock::kNotLookedAt) {
    char block[kBlockSize];
    const Result<std::size_t> got = open.file->ReadAt(0, block, kBlockSize);
    if (!got) return unreadable();
    if (BeginsAFile(std::string_view(block, *got))) {
      first_block = FirstBlock::kBeginsAFile;
      return std::nullopt;
    }
    first_block = FirstBlock::kBeginsNoFile;
  }
  const Result<FileInfo> info = open.file->Info();
  if (!info) return unreadable();
  open.info = *info;
  return open;
}

std::optional<std::uint64_t> FileEndPlanner::ConfirmedRestBytes(const RestSearch& search,
                                                                ReadableFile& tail_file,
                                                                std::uint64_t tail_size) const {
  const std::uint64_t seam = search.head.size();
  const ChkByteSource tail(tail_file, 0, tail_size);
  const FileEnd end = FindFileEnd(
      search.file_type, ReaderInput::HeadWithRest(file_ends::JoinedByteSource(search.head, tail)));
  // A candidate whose read failed is no rest; a failure of the head is the caller's to see.
  if (tail.failure()) return std::nullopt;
  if (end.kind != FileEnd::Kind::kComplete || end.length <= seam || end.checked_to <= seam) {
    return std::nullopt;
  }
  // The rest's own chain goes on after the file's end: its bytes are kept.
  const std::uint64_t bytes = end.length - seam;
  const bool goes_on = GoesOnAfter(tail, 0, bytes);
  if (tail.failure()) return std::nullopt;
  return goes_on ? tail_size : bytes;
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
