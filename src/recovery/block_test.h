// The block test of the recovery scan. A CHK file is looked at in blocks of 128 bytes from its
// first byte on; data of a type is found only where a block begins with the type's signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tumbo {

inline constexpr std::size_t kBlockSize = 128;

// Whether the block (its length is short only at the end of a file) begins with the signature,
// byte for byte. An empty signature begins every block; one longer than the block begins none.
inline bool BlockBeginsWith(const char* block, std::size_t length, const std::string& signature) {
  if (signature.empty()) return true;
  // The first byte alone settles almost every block, without a call to memcmp.
  return signature.size() <= length && block[0] == signature[0] &&
         std::memcmp(block + 1, signature.data() + 1, signature.size() - 1) == 0;
}

// Whether a signature can begin a block at all.
inline bool CanBeginABlock(const std::string& signature) { return signature.size() <= kBlockSize; }

// The offset, within bytes that begin at a block start, of the first block that begins with the
// signature; npos when none does.
inline std::size_t FirstBlockBeginningWith(const char* bytes, std::size_t count,
                                           const std::string& signature) {
  for (std::size_t at = 0; at < count; at += kBlockSize) {
    const std::size_t length = count - at < kBlockSize ? count - at : kBlockSize;
    if (BlockBeginsWith(bytes + at, length, signature)) return at;
  }
  return std::string::npos;
}

}  // namespace tumbo
