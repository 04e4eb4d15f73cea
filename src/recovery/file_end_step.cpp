#include "recovery/file_end_step.h"

#include <algorithm>
#include <memory>

#include "common/paths.h"
#include "file_ends/byte_reader.h"
#include "file_ends/file_end.h"
#include "file_ends/head_memo.h"
#include "platform/platform_error.h"
#include "recovery/block_test.h"
#include "recovery/chk_byte_source.h"

namespace tumbo {

FileEndsMode FileEndsModeOf(std::string_view option_value) {
  return EqualsIgnoringAsciiCase(option_value, "cut") ? FileEndsMode::kCut : FileEndsMode::kCopy;
}

FileEndPlanner::FileEndPlanner(FileServices& files, std::string source_folder,
                               const std::vector<std::string>& names,
                               std::vector<std::string> signatures)
    : files_(files),
      source_folder_(std::move(source_folder)),
      names_(names),
      signatures_(std::move(signatures)),
      first_block_(names.size(), 0) {
  std::erase_if(signatures_, [](const std::string& s) { return s.empty(); });
}

EndPlan FileEndPlanner::Plan(std::string_view file_type, ReadableFile& chk, std::size_t chk_file,
                             const FileInfo& chk_info, std::uint64_t start) {
  const std::uint64_t rest = chk_info.size > start ? chk_info.size - start : 0;
  EndPlan copied{HowEnded::kCopiedToEnd, rest, 0, 0, nullptr};
  const ChkByteSource chk_head(chk, start, chk_info.size);
  // What the reader's checks find in the head is kept for every candidate it is joined with.
  const file_ends::RememberedHead head(chk_head);
  const FileEnd end = FindFileEnd(file_type, head);
  if (end.kind == FileEnd::Kind::kComplete) return {HowEnded::kCut, end.length, 0, 0, nullptr};
  if (end.kind != FileEnd::Kind::kGoesOn) return copied;

  // The disk check numbers lost chains in the order of their first cluster, so the rest of a
  // chain cut in two is most often the next CHK file.
  std::vector<std::size_t> order;
  if (chk_file + 1 < names_.size()) order.push_back(chk_file + 1);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (i != chk_file && i != chk_file + 1) order.push_back(i);
  }
  // A reader may read a wrong candidate to its end before it gives up (an HTML file looks for
  // its closing tag), so in a folder of many large CHK files the candidates that a reader is
  // asked about are limited.
  int asked = 0;
  for (const std::size_t candidate : order) {
    if (asked == kMaxCandidates) break;
    if (std::optional<EndPlan> joined =
            Join(file_type, head, chk_file, chk_info, start, end.length, candidate, asked)) {
      return std::move(*joined);
    }
  }
  return copied;
}

std::optional<EndPlan> FileEndPlanner::Join(std::string_view file_type, const ByteSource& head,
                                            std::size_t chk_file, const FileInfo& chk_info,
                                            std::uint64_t start, std::uint64_t declared_length,
                                            std::size_t candidate, int& asked) {
  if (const auto it = joins_.find(candidate);
      it != joins_.end() && (it->second.head != chk_file || it->second.start != start)) {
    return std::nullopt;
  }
  std::uint8_t& first_block = first_block_[candidate];
  if (first_block == 2) return std::nullopt;
  std::unique_ptr<ReadableFile> tail_file;
  FileInfo tail_info;
  try {
    tail_file = files_.OpenForReading(source_folder_ + names_[candidate]);
    if (first_block == 0) {
      first_block = 2;  // also where it cannot be read: passed over from now on
      first_block = BeginsWithSignature(*tail_file) ? 2 : 1;
      if (first_block == 2) return std::nullopt;
    }
    tail_info = tail_file->Info();
  } catch (const PlatformError&) {
    if (first_block == 0) first_block = 2;
    return std::nullopt;  // gone or unreadable: it cannot be the rest
  }
  if (tail_info.SameFileAs(chk_info) || tail_info.size == 0) return std::nullopt;
  const std::uint64_t seam = head.size();
  // A size the header declares must fit into the two files.
  if (declared_length > seam + tail_info.size) return std::nullopt;
  ++asked;
  const ChkByteSource tail(*tail_file, 0, tail_info.size);
  FileEnd end;
  try {
    end = FindFileEnd(file_type, file_ends::JoinedByteSource(head, tail));
  } catch (const PlatformError& error) {
    if (error.path() != tail_file->path()) throw;
    return std::nullopt;
  }
  if (end.kind != FileEnd::Kind::kComplete || end.length <= seam || end.checked_to <= seam) {
    return std::nullopt;
  }
  joins_.emplace(candidate, JoinedHead{chk_file, start});
  return EndPlan{HowEnded::kJoined, seam, candidate, end.length - seam, std::move(tail_file)};
}

bool FileEndPlanner::BeginsWithSignature(ReadableFile& file) const {
  char block[kBlockSize];
  const std::size_t got = file.ReadAt(0, block, kBlockSize);
  return std::any_of(signatures_.begin(), signatures_.end(),
                     [&](const std::string& s) { return BlockBeginsWith(block, got, s); });
}

}  // namespace tumbo
