// What the signature table misses. The scan reads the first block of every CHK file anyway; where
// that block begins a format that the header recogniser knows (file_ends/known_header.h) and no
// signature of the run begins it, the CHK file is counted under that format, and the run ends
// with one notice per format: how many CHK files, and the line of the settings file to add or
// change so that they are found. Nothing is recovered for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file_ends/known_header.h"
#include "recovery/match_index.h"

namespace tumbo {

class TableMisses {
 public:
  // CHK files of one known header that no signature found.
  struct Miss {
    KnownHeader header;
    std::uint64_t chk_files = 0;
  };

  // The first block (fewer bytes where the file is shorter) of the CHK file number `file` of the
  // run, as a scan of the type whose signature is own_signature reads it; announced: the run's
  // signatures. Each CHK file counts once, at the first call for it.
  void See(std::size_t file, std::string_view first_block, const SignatureSet& announced,
           const std::string& own_signature);

  // Whether a first block of that file was seen.
  bool Seen(std::size_t file) const { return file < seen_.size() && seen_[file]; }

  // In the order first seen.
  const std::vector<Miss>& misses() const { return misses_; }

 private:
  std::vector<bool> seen_;
  std::vector<Miss> misses_;
};

// One notice per miss: "3 CHK files begin with a JPEG picture that no signature of the table
// finds: change JPG=FF D8 FF E0 in the settings file to JPG=FF D8 FF, which finds every JPEG
// picture (...)". file_types and signatures: the table's, in one order. A signature shows as text
// where all its bytes are visible letters, digits or marks, and as hex bytes otherwise.
std::vector<std::string> TableMissNotices(const std::vector<TableMisses::Miss>& misses,
                                          const std::vector<std::string>& file_types,
                                          const std::vector<std::string>& signatures);

}  // namespace tumbo
