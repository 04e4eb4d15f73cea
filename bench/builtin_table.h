// The 21 built-in file types and their signatures, in the order a fresh settings file holds them.
// The benchmark tools keep their own copy on purpose: the reference must not share code with the
// program it checks, so a wrong byte in either table shows up as a difference.
#pragma once

#include <array>
#include <string_view>

namespace tumbo_bench {

struct BuiltinType {
  std::string_view type;
  std::string_view signature;
};

inline constexpr std::array<BuiltinType, 21> kBuiltinTable = {{
    {"JPG", "\xFF\xD8\xFF\xE0"}, {"GIF", "\x47\x49\x46\x38"},
    {"ZIP", "\x50\x4B"},         {"CAB", "\x4D\x53\x43"},
    {"EXE", "\x4D\x5A"},         {"DLL", "\x4D\x5A"},
    {"OCX", "\x4D\x5A"},         {"WRI", "\x31\xBE"},
    {"BMP", "\x42\x4D"},         {"DOC", "\xD0\xCF"},
    {"PPT", "\xD0\xCF"},         {"XLS", "\xD0\xCF"},
    {"PDF", "\x25\x50\x44\x46"}, {"HTML", "\x3C\x48\x54\x4D\x4C"},
    {"HTM", "\x3C\x21\x44"},     {"WAV", "\x52\x49\x46\x46"},
    {"MID", "\x52\x49\x46\x46"}, {"AVI", "\x52\x49\x46\x46"},
    {"RAR", "\x52\x61\x72"},     {"TIF", "\x49\x49\x2A"},
    {"MP3", "\x49\x44\x33"},
}};

inline constexpr std::size_t kBlockSize = 128;

// Whether a block (at most kBlockSize bytes, shorter only at the end of a file) begins with the
// signature. The first occurrence must be at position 0, which for an exact comparison is the
// same as the block starting with those bytes; a block shorter than the signature cannot.
inline bool BlockBeginsWith(std::string_view block, std::string_view signature) {
  return block.substr(0, signature.size()) == signature && block.size() >= signature.size();
}

}  // namespace tumbo_bench
