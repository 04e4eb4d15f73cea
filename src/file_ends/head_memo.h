// What the content checks of a reader (a CRC-32, an inflation) found in the bytes of a head: the
// start of a file, read once on its own and then joined with one candidate rest after another.
// Every joined piece begins with the same head bytes, so a check over them gives the same answer
// each time; kept here, it is worked out once. A check that runs on past the head's end keeps its
// state at the head's end and goes on from there with each rest.
//
// The caller wraps the head in a RememberedHead and joins that with each rest
// (reader_input.h's JoinedByteSource); the ReaderInput it makes of either carries the head, and
// MemoOf gives a reader its memo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <typeinfo>

#include "file_ends/byte_source.h"

namespace tumbo::file_ends {

class HeadMemo {
 public:
  // What one check kept; each check has its own kind.
  struct Entry {
    virtual ~Entry() = default;
  };
  // The check's name (one of the names below) and its arguments.
  using Key = std::array<std::uint64_t, 4>;
  enum Check : std::uint64_t {
    kCrc32 = 1,        // zlib_check.h
    kInflation = 2,    // zlib_check.h
    kLastMarkers = 3,  // pdf_end.cpp
    kZipRecords = 4,   // zip_end.cpp
    kJpegWalk = 5,     // jpeg_end.cpp
    kGifBlocks = 6,    // gif_end.cpp
    kMp3Frames = 7,    // mp3_end.cpp
    kHtmlScan = 8,     // html_end.cpp
    kPeWordSum = 9,    // pe_end.cpp
    kPeSymbols = 10,   // pe_end.cpp
  };

  // At most this many entries are kept; a check past it is worked out each time.
  static constexpr std::size_t kMostEntries = 4096;

  // The entry kept under key where it is of kind T, else null.
  template <typename T>
  T* Find(const Key& key) const {
    const auto found = entries_.find(key);
    if (found == entries_.end() || typeid(*found->second) != typeid(T)) return nullptr;
    return static_cast<T*>(found->second.get());
  }
  void Keep(const Key& key, std::unique_ptr<Entry> entry) {
    if (entries_.size() < kMostEntries) entries_.insert_or_assign(key, std::move(entry));
  }

 private:
  std::map<Key, std::unique_ptr<Entry>> entries_;
};

// A head's bytes, with the memo of the checks made on them.
class RememberedHead final : public ByteSource {
 public:
  explicit RememberedHead(const ByteSource& head) : head_(head) {}

  std::uint64_t size() const override { return head_.size(); }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) const override {
    return head_.ReadAt(offset, buffer, count);
  }
  HeadMemo& memo() const { return memo_; }

 private:
  const ByteSource& head_;
  mutable HeadMemo memo_;
};

// The memo that holds for data's first `head_size` bytes, which are `head`'s.
struct MemoView {
  HeadMemo& memo;
  std::uint64_t head_size;
  const ByteSource& head;
};

}  // namespace tumbo::file_ends
