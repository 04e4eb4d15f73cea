// What the format readers' tests share: the sample files of data/, junk to put after a file, the
// reader's answer on bytes in memory or on two pieces joined at a seam, and the checks that every
// reader must pass on a sound file of its format.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "file_ends/byte_reader.h"
#include "file_ends/file_end.h"

namespace tumbo {

inline std::ostream& operator<<(std::ostream& out, const FileEnd& end) {
  static constexpr const char* kKinds[] = {"Unknown", "Complete", "GoesOn", "NotThisFormat"};
  static constexpr const char* kEvidence[] = {"declared", "structure", "checksum"};
  out << kKinds[static_cast<int>(end.kind)];
  if (!end.content_type.empty()) out << " as " << end.content_type;
  if (end.kind != FileEnd::Kind::kUnknown && end.kind != FileEnd::Kind::kNotThisFormat) {
    out << "(length " << end.length << ", " << kEvidence[static_cast<int>(end.evidence)]
        << ", checked to " << end.checked_to << ")";
  }
  return out;
}

namespace file_end_testing {

// The bytes of a sample file of data/; a failure where it cannot be read.
inline std::string Sample(const std::string& name) {
  std::ifstream in(std::string(TUMBO_FILE_ENDS_DATA_DIR) + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) ADD_FAILURE() << "sample " << name << " is missing or empty";
  return bytes;
}

// Bytes that look like the binary data of some other file: the same for the same seed.
inline std::string Junk(std::size_t size, std::uint32_t seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  if (!bytes.empty()) bytes[0] = '\x01';  // not white space, not a marker of any format
  return bytes;
}

inline FileEnd EndOf(std::string_view type, std::string_view bytes) {
  const MemoryByteSource data(bytes);
  return FindFileEnd(type, ReaderInput::OnePiece(data));
}

inline FileEnd JoinedEndOf(std::string_view type, std::string_view head, std::string_view tail) {
  const MemoryByteSource head_data(head);
  const MemoryByteSource tail_data(tail);
  const file_ends::JoinedByteSource joined(head_data, tail_data);
  return FindFileEnd(type, ReaderInput::HeadWithRest(joined));
}

// Whether the joining step would take the tail as the rest of the head: the file ends past the
// seam and its content was checked across it.
inline bool JoinConfirmed(const FileEnd& end, std::uint64_t seam) {
  return end.kind == FileEnd::Kind::kComplete && end.length > seam && end.checked_to > seam;
}

// What a reader makes of other data (not zeros) right after a file's end.
enum class DataAfterEnd {
  kEndsIt,     // the format closes the file: the end is found before the data
  kMayBelong,  // data appended after the end (a program's payload) is the file's: the end is
               // unknown, and a join keeps the whole rest
};

// The checks every reader passes on a sound, whole file of its format:
// - alone, and followed by zero bytes, it ends exactly at its end; followed by junk, it ends
//   there too, or where data_after says that appended data may belong, its end is unknown;
// - any start of it ends nowhere inside that start: it goes on, is unknown, or (where the format
//   cannot tell a cut) ends with the data, keeping every byte; a length it gives where it goes on
//   is past the cut and never past the file's end (declared, or the least the file needs);
// - split at each seam given, the head alone goes on, and head and tail joined again end at the
//   file's end (at the tail's end where appended data may belong), with the content checked
//   across the seam where content_checked says so (otherwise it was not).
inline void ExpectSoundFile(std::string_view type, const std::string& file,
                            std::initializer_list<std::uint64_t> seams, bool content_checked,
                            DataAfterEnd data_after = DataAfterEnd::kEndsIt) {
  const auto size = static_cast<std::uint64_t>(file.size());
  const bool may_belong = data_after == DataAfterEnd::kMayBelong;
  for (const std::string& after : {std::string(), std::string(4096, '\0'), Junk(4096)}) {
    SCOPED_TRACE(testing::Message() << "followed by " << after.size() << " bytes");
    const FileEnd end = EndOf(type, file + after);
    if (may_belong && !after.empty() && after[0] != '\0') {
      EXPECT_EQ(end.kind, FileEnd::Kind::kUnknown) << end;
      continue;
    }
    EXPECT_EQ(end.kind, FileEnd::Kind::kComplete) << end;
    EXPECT_EQ(end.length, size) << end;
    EXPECT_LE(end.checked_to, size) << end;
  }
  for (std::uint64_t cut = 1; cut < size; ++cut) {
    const FileEnd end = EndOf(type, std::string_view(file).substr(0, cut));
    if (end.kind == FileEnd::Kind::kComplete) {
      ASSERT_EQ(end.length, cut) << "cut at " << cut << ": " << end;
    } else if (end.kind == FileEnd::Kind::kGoesOn && end.length != 0) {
      // The length the header declares, or the least the file needs: past the cut, never past
      // the file's end.
      ASSERT_GT(end.length, cut) << "cut at " << cut << ": " << end;
      ASSERT_LE(end.length, size) << "cut at " << cut << ": " << end;
    }
    ASSERT_LE(end.checked_to, cut) << "cut at " << cut << ": " << end;
  }
  for (const std::uint64_t seam : seams) {
    SCOPED_TRACE(testing::Message() << "joined at " << seam);
    ASSERT_LT(seam, size);
    const std::string_view head = std::string_view(file).substr(0, seam);
    EXPECT_EQ(EndOf(type, head).kind, FileEnd::Kind::kGoesOn) << EndOf(type, head);
    const std::string after = Junk(1000, 7);
    const FileEnd end = JoinedEndOf(type, head, file.substr(seam) + after);
    EXPECT_EQ(end.kind, FileEnd::Kind::kComplete) << end;
    EXPECT_EQ(end.length, may_belong ? size + after.size() : size) << end;
    EXPECT_EQ(JoinConfirmed(end, seam), content_checked) << end;
  }
}

// A tail offered as the rest of a head that it is not: it may fit by size, not by content.
struct Decoy {
  const char* what;
  std::string bytes;
};

// Each decoy, joined to head and followed by `after` (another file's bytes), is not confirmed as
// the head's rest. Where length is given, the reader still answers that length (the length the
// head declares, which a decoy fits without being checked).
inline void ExpectDecoysRejected(std::string_view type, std::string_view head,
                                 std::span<const Decoy> decoys, std::string_view after,
                                 std::optional<std::uint64_t> length = std::nullopt) {
  for (const Decoy& decoy : decoys) {
    const FileEnd end = JoinedEndOf(type, head, decoy.bytes + std::string(after));
    if (length) {
      EXPECT_EQ(end.length, *length) << decoy.what << ": " << end;
    }
    EXPECT_FALSE(JoinConfirmed(end, head.size())) << decoy.what << ": " << end;
  }
}

}  // namespace file_end_testing
}  // namespace tumbo
