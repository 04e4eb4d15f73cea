// What identifies a file, whatever its name, size or content: the device it lies on and its number
// there (on POSIX st_dev and st_ino; on Windows the volume serial number and the file index).
// FileServices gives it with every FileInfo; two spellings of a path, or a link and the file it
// leads to, have the same FileId.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tumbo {

struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  friend auto operator<=>(const FileId&, const FileId&) = default;
};

// For an unordered map keyed by the files themselves.
struct FileIdHash {
  std::size_t operator()(const FileId& id) const {
    return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15u ^ id.device);
  }
};

// A fixed set of files, sorted once, so that asking about a file stays cheap in a folder of
// thousands.
class FileIdSet {
 public:
  FileIdSet() = default;
  explicit FileIdSet(std::vector<FileId> ids) : ids_(std::move(ids)) {
    std::sort(ids_.begin(), ids_.end());
  }

  bool Contains(const FileId& id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }
  bool empty() const { return ids_.empty(); }

 private:
  std::vector<FileId> ids_;
};

}  // namespace tumbo
