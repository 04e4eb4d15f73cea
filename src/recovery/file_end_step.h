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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "file_ends/byte_source.h"
#include "file_ends/head_memo.h"
#include "platform/file_services.h"
#include "recovery/chk_file_set.h"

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
  // chk_files: the run's CHK files, whose sizes as listed give the cluster size and pass over
  // candidates too small for a rest (no file is looked at again); signatures: the table's
  // signatures, of which a CHK file that is to be the rest of a file must begin with none (empty
  // ones do not count). Keeps a reference to chk_files.
  FileEndPlanner(FileServices& files, const ChkFileSet& chk_files,
                 std::vector<std::string> signatures);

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
  // Plan worked out afresh, as Plan describes it.
  Result<EndPlan> MakePlan(std::string_view file_type, ReadableFile& chk, std::size_t chk_file,
                           const FileInfo& chk_info, std::uint64_t start);
  // The plan kept for the same reader, CHK file and start, while the files it read are as they
  // were then (the rest reopened at its first byte); nothing otherwise.
  std::optional<EndPlan> KeptPlanFor(std::string_view reader, std::size_t chk_file,
                                     const FileInfo& chk_info, std::uint64_t start);
  struct RestSearch;
  struct OpenCandidate;
  // What the run knows of a CHK file's first block.
  enum class FirstBlock : std::uint8_t {
    kNotLookedAt,
    kBeginsNoFile,
    kBeginsAFile,  // or it could not be read: never a rest
  };

  // The one candidate whose bytes the format confirms as the rest of the search's head, or
  // nothing.
  std::optional<Rest> FindRest(RestSearch& search);
  // Tries one candidate, unless what is known already rules it out; a second confirmed rest
  // makes the search ambiguous.
  void Consider(RestSearch& search, std::size_t candidate);
  // Whether the candidate cannot be the rest, from what the run knows without opening it.
  bool RuledOut(const RestSearch& search, std::size_t candidate) const;
  // The candidate's bytes as the rest of the head, when the format confirms them; nothing when it
  // does not, or the candidate is ruled out on opening.
  std::optional<Rest> TryRest(const RestSearch& search, std::size_t candidate);
  // The candidate open, where it can be read and its first block begins no file.
  std::optional<OpenCandidate> Open(std::size_t candidate);
  // How many bytes of the tail end the file, where the format finds the file complete past the
  // seam across head and tail; nothing where it does not.
  std::optional<std::uint64_t> ConfirmedRestBytes(const RestSearch& search, ReadableFile& tail_file,
                                                  std::uint64_t tail_size) const;
  // Whether a file's data goes on after a found end: data is a CHK file's bytes from its offset
  // base to its end, and the end is at `end` of data. More than a cluster follows the end, and the
  // first cluster start at or after it does not begin a new file.
  bool GoesOnAfter(const ByteSource& data, std::uint64_t base, std::uint64_t end) const;
  // Whether bytes (a block's worth) begin a file: a signature of the table or a known header.
  bool BeginsAFile(std::string_view first_bytes) const;

  FileServices& files_;
  const ChkFileSet& chk_files_;
  std::vector<std::string> signatures_;
  // The cluster size that bounds the slack after a file's end.
  std::uint64_t cluster_ = 512;
  // Per CHK file, what its first block begins.
  std::vector<FirstBlock> first_block_;
  // The rests joined so far, by the tail's CHK file: the head (CHK file and start) each ended.
  struct JoinedHead {
    std::size_t head;
    std::uint64_t start;
  };
  std::unordered_map<std::size_t, JoinedHead> joins_;
  // The plans made so far, by reader (file_end.h's ReaderOf), CHK file and start: the types that
  // share a signature and a reader (EXE, DLL and OCX) find the same files, and each is read once.
  struct KeptPlan {
    FileInfo chk_info;
    FileInfo tail_info;  // kJoined: the rest's CHK file as it was
    HowEnded how;
    std::uint64_t head_bytes;
    std::size_t tail_file;
    std::uint64_t tail_bytes;
    bool not_a_file;
    std::string_view content_type;
  };
  std::map<std::tuple<std::string_view, std::size_t, std::uint64_t>, KeptPlan> kept_plans_;
};

}  // namespace tumbo
