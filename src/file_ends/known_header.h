// Whether bytes begin with the header of a file: the start of a format that one of the format
// readers reads, or of another common format whose header is unmistakable. A CHK file that begins
// so is the start of a file of its own, not the rest of another one, whatever the signature table
// holds.
#pragma once

#include <string_view>

namespace tumbo {

// first_bytes: the data's first bytes (a 128-byte block is plenty; fewer where the data is
// shorter). HTML counts after white space and a UTF-8 byte order mark, in any letter case.
bool BeginsWithKnownHeader(std::string_view first_bytes);

}  // namespace tumbo
