// Where a recovered file ends, with FileEnds=cut in the settings file: the format's reader
// (file_ends/file_end.h) reads the CHK file from the copy's start.
//
// A file that ends inside its CHK file is cut there, unless more than a cluster of data follows
// its end that does not begin a new file at a cluster start: CHK files are whole clusters, so
// the slack after a file's last byte is less than a cluster, and more than that is the chain's
// data, which is kept. The cluster is the largest power of two from 512 bytes to 64 KiB that
// divides the size of every CHK file of the run (512 bytes where none does).
//
// A file whose structure goes on past the end of its CHK file is joined with another CHK file of
// the run only where the evidence picks that one: every candidate (within a limit) is tried, and
// the join is made when the format confirms exactly one of them across the seam. A candidate
// that begins with a signature of the table or with a header of a known format
// (file_ends/known_header.h) is the start of a file, never a rest. Anything else is copied to
// the end of its CHK file, as without the option.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "file_ends/byte_source.h"
#include "platform/file_services.h"

namespace tumbo {

// How the copy step ends a recovered file: the settings file's [options] FileEnds.
enum class FileEndsMode {
  kCopy,  // to the end of its CHK file, byte for byte (the default)
  kCut,   // where its format says it ends, joined with the rest where it goes on
};

// "cut" in any letter case is kCut; anything else, empty text included, is kCopy.
FileEndsMode FileEndsModeOf(std::string_view option_value);

// How a recovered file ended.
enum class HowEnded {
  kCut,          // at the end its format gives, inside its CHK file
  kJoined,       // its CHK file's bytes from the start, then the first bytes of another CHK file
  kCopiedToEnd,  // to the end of its CHK file: the end could not be told, or the rest not found
};

// What the copy step writes for one recovered file.
struct EndPlan {
  HowEnded how = HowEnded::kCopiedToEnd;
  // Bytes of the CHK file being read, from the copy's start on.
  std::uint64_t head_bytes = 0;
  // kJoined: the CHK file the rest comes from (its place in the run's list), and how many of its
  // bytes, from its first byte, end the file.
  std::size_t tail_file = 0;
  std::uint64_t tail_bytes = 0;
  // kJoined: that CHK file, open, its read position at its first byte.
  std::unique_ptr<ReadableFile> tail;
  // The header fails its format's own checks: the bytes are no file of the type, and nothing is
  // to be written (head_bytes is 0).
  bool not_a_file = false;
  // Where types share a signature, the one the content shows (FileEnd::content_type); empty
  // where the reader does not tell.
  std::string_view content_type;
};

// The cluster size of CHK files of these sizes: the largest power of two from 512 bytes to
// 64 KiB that divides each of them (empty ones do not count); 512 where none does.
std::uint64_t ClusterSizeOf(const std::vector<std::uint64_t>& sizes);

// Plans the ends of the recovered files of one run. It remembers, for the whole run, which CHK
// files begin with a signature and which were joined as the rest of a file, so a CHK file's bytes
// end only one recovered file (the same file recovered as another type that shares its signature,
// EXE and DLL, joins the same rest again).
class FileEndPlanner {
 public:
  // names: the run's CHK files in source_folder, in listing order; signatures: the table's
  // signatures, of which a CHK file that is to be the rest of a file must begin with none (empty
  // ones do not count). Takes the size of each CHK file (without opening it) for the cluster
  // size and to pass over candidates too small for a rest; one whose size cannot be had counts
  // as gone here (the scan meets the same file and reports what is wrong with it).
  FileEndPlanner(FileServices& files, std::string source_folder,
                 const std::vector<std::string>& names, std::vector<std::string> signatures);

  // The plan for a file of file_type that begins at offset start of the CHK file number
  // chk_file, open as chk (of the size chk_info gives). Reads chk at offsets, leaving its read
  // position as it was. Candidates for the rest: the next CHK file by name first, then every other
  // in listing order; one that is gone or cannot be read is passed over. Fails where a read of
  // chk fails, or finds it shorter than chk_info says.
  Result<EndPlan> Plan(std::string_view file_type, ReadableFile& chk, std::size_t chk_file,
                       const FileInfo& chk_info, std::uint64_t start);

  // How many candidates are opened for one file, the next CHK file included. Those that the
  // listing's sizes or what the run knows already rule out (empty, too small for the declared
  // size, beginning with a header, joined to another file) are passed over without opening.
  static constexpr int kMaxCandidates = 64;

 private:
  struct Rest;
  // The one candidate whose bytes the format confirms as the rest of head, or nothing.
  std::optional<Rest> FindRest(std::string_view file_type, const ByteSource& head,
                               std::size_t chk_file, const FileInfo& chk_info, std::uint64_t start,
                               std::uint64_t declared_length);
  // The candidate's bytes as the rest of head, when the format confirms them; nothing when it
  // does not, or the candidate is ruled out on opening.
  std::optional<Rest> TryRest(std::string_view file_type, const ByteSource& head,
                              const FileInfo& chk_info, std::uint64_t declared_length,
                              std::size_t candidate);
  // Whether a file's data goes on after a found end: data is a CHK file's bytes from its offset
  // base to its end, and the end is at `end` of data. More than a cluster follows the end, and the
  // first cluster start at or after it does not begin a new file.
  bool GoesOnAfter(const ByteSource& data, std::uint64_t base, std::uint64_t end) const;
  // Whether bytes (a block's worth) begin a file: a signature of the table or a known header.
  bool BeginsAFile(std::string_view first_bytes) const;

  FileServices& files_;
  const std::string source_folder_;
  const std::vector<std::string>& names_;
  std::vector<std::string> signatures_;
  // Per CHK file: its size when the planner was made; kGone where it was gone then.
  std::vector<std::uint64_t> sizes_;
  static constexpr std::uint64_t kGone = ~std::uint64_t{0};
  // The cluster size that bounds the slack after a file's end.
  std::uint64_t cluster_ = 512;
  // Per CHK file: 0 not looked at yet, 1 begins no file, 2 begins one (or could not be read).
  std::vector<std::uint8_t> first_block_;
  // The rests joined so far, by the tail's CHK file: the head (CHK file and start) each ended.
  struct JoinedHead {
    std::size_t head;
    std::uint64_t start;
  };
  std::unordered_map<std::size_t, JoinedHead> joins_;
};

}  // namespace tumbo
