// Where a recovered file ends, with FileEnds=cut in the settings file: the format's reader
// (file_ends/file_end.h) reads the CHK file from the copy's start. A file that ends inside its CHK
// file is cut there; one whose structure goes on past the end of its CHK file is joined with the
// first other CHK file of the run that begins with no signature and that the format confirms
// across the seam; anything else is copied to the end of its CHK file, as without the option.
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
};

// Plans the ends of the recovered files of one run. It remembers, for the whole run, which CHK
// files begin with a signature and which were joined as the rest of a file, so a CHK file's bytes
// end only one recovered file (the same file recovered as another type that shares its signature,
// EXE and DLL, joins the same rest again).
class FileEndPlanner {
 public:
  // names: the run's CHK files in source_folder, in listing order; signatures: the table's
  // signatures, of which a CHK file that is to be the rest of a file must begin with none (empty
  // ones do not count).
  FileEndPlanner(FileServices& files, std::string source_folder,
                 const std::vector<std::string>& names, std::vector<std::string> signatures);

  // The plan for a file of file_type that begins at offset start of the CHK file number
  // chk_file, open as chk (of the size chk_info gives). Reads chk at offsets, leaving its read
  // position as it was. Candidates for the rest: the next CHK file by name first, then every other
  // in listing order (at most kMaxCandidates of them); one that is gone or cannot be read is
  // passed over. A failing read of chk throws PlatformError.
  EndPlan Plan(std::string_view file_type, ReadableFile& chk, std::size_t chk_file,
               const FileInfo& chk_info, std::uint64_t start);

  // How many candidates (begin with no signature, not joined yet, large enough for a declared
  // size) the format's reader is asked about for one file, the next CHK file included.
  static constexpr int kMaxCandidates = 64;

 private:
  std::optional<EndPlan> Join(std::string_view file_type, const ByteSource& head,
                              std::size_t chk_file, const FileInfo& chk_info, std::uint64_t start,
                              std::uint64_t declared_length, std::size_t candidate, int& asked);
  // Whether the open CHK file begins with one of the signatures; a failing read throws.
  bool BeginsWithSignature(ReadableFile& file) const;

  FileServices& files_;
  const std::string source_folder_;
  const std::vector<std::string>& names_;
  std::vector<std::string> signatures_;
  // Per CHK file: 0 not looked at yet, 1 begins with no signature, 2 begins with one (or could not
  // be read).
  std::vector<std::uint8_t> first_block_;
  // The rests joined so far, by the tail's CHK file: the head (CHK file and start) each ended.
  struct JoinedHead {
    std::size_t head;
    std::uint64_t start;
  };
  std::unordered_map<std::size_t, JoinedHead> joins_;
};

}  // namespace tumbo
