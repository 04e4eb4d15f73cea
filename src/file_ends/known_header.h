// Whether bytes begin with the header of a file: the start of a format that one of the format
// readers reads, or of another common format whose header is unmistakable. A CHK file that begins
// so is the start of a file of its own, not the rest of another one, whatever the signature table
// holds. The recogniser also names the format, and the first bytes with which a signature would
// find files that begin so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tumbo {

// A header that the recogniser knows.
struct KnownHeader {
  // The format as a sentence names it, with its article: "a JPEG picture".
  std::string_view format;
  // The format's usual extensions in upper case, the usual one first, separated by spaces.
  std::string_view file_types;
  // The first bytes that a signature needs to find files that begin like this one; empty where no
  // signature that the settings file can store finds them.
  std::string signature;
  // With a signature: what it finds ("every JPEG picture"), empty for "files that begin so".
  // Without one: why none can find them.
  std::string_view finds;

  friend bool operator==(const KnownHeader&, const KnownHeader&) = default;
};

// first_bytes: the data's first bytes (a 128-byte block is plenty; fewer where the data is
// shorter). HTML counts after white space and a UTF-8 byte order mark, in any letter case.
std::optional<KnownHeader> KnownHeaderOf(std::string_view first_bytes);

inline bool BeginsWithKnownHeader(std::string_view first_bytes) {
  return KnownHeaderOf(first_bytes).has_value();
}

}  // namespace tumbo
