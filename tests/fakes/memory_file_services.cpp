/*
 * An in-memory FileServices fake: every file, folder, special entry and link is a Node held by
 * shared_ptr in a map keyed by normalized path. Each call normalizes its path, then looks it up
 * exactly with Find or through links with Follow. Readers, Writers and Locks share one Shared
 * block with the service: counters, held locks, the disk budget and the clock. Because they also
 * hold their Node, an open file keeps working after its path is removed or replaced, and it may
 * outlive the service. Writes go straight into the node's content, and a copy between two memory
 * files bypasses Read.
 */
#include "fakes/memory_file_services.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "common/paths.h"
#include "common/wildcard.h"
#include "platform/error.h"

namespace tumbo::testing {

namespace {

// Pairs operation and path with the system's text for error_number, so a message reads like one
// from the POSIX implementation.
Error Failed(std::string_view operation, const std::string& path, int error_number) {
  return Error(operation, path, SystemReason(error_number));
}

}  // namespace

// content holds a file's bytes or a link's target. inode comes from a per-service counter, and
// modified from the shared clock.
struct MemoryFileServices::Node {
  Kind kind = Kind::kFile;
  std::string content;  // a link's target
  std::uint64_t inode = 0;
  std::int64_t modified = 0;
  bool unreadable = false;
  bool read_only = false;
};

// read_stats is keyed by the normalized path a file was opened under, not by a link's target.
// clock increases on each new node and each non-empty write, so modified times strictly increase.
// A set budget counts down the bytes still writable.
struct MemoryFileServices::Shared {
  std::map<std::string, ReadStats> read_stats;
  std::map<std::string, int> locks_taken;
  std::set<std::string> locked;
  std::optional<std::uint64_t> budget;
  std::int64_t clock = 0;
  int open_files = 0;

  FileInfo InfoOf(const Node& node) const {
    // Special entries, and links if one ever reached here, report as kOther.
    const FileKind kind = node.kind == Kind::kFile     ? FileKind::kRegular
                          : node.kind == Kind::kFolder ? FileKind::kFolder
                                                       : FileKind::kOther;
    // The device part of FileId is always 1, so ids differ only by inode; the size is the
    // content's length.
    return FileInfo{FileId{1, node.inode}, node.content.size(), node.modified, kind};
  }
};

// Read and Take share position_, and ReadAt neither uses nor moves it. Truncation by
// OpenForWriting clears this same node, so an open Reader sees the cut. ReplaceFile installs a new
// node instead, which leaves the Reader on the old content.
class MemoryFileServices::Reader final : public ReadableFile {
 public:
  Reader(std::shared_ptr<Shared> shared, std::shared_ptr<Node> node, std::string path,
         std::string key)
      : shared_(std::move(shared)),
        node_(std::move(node)),
        path_(std::move(path)),
        key_(std::move(key)) {
    // Undone in the destructor, so OpenFileCount drops only when the Reader is destroyed.
    ++shared_->open_files;
  }
  ~Reader() override { --shared_->open_files; }

  const std::string& path() const override { return path_; }

  // Never fails, and returns 0 at the end of the file.
  Result<std::size_t> Read(char* buffer, std::size_t count) override {
    const std::string_view bytes = Take(count);
    std::copy_n(bytes.data(), bytes.size(), buffer);
    return bytes.size();
  }

  Status Seek(std::uint64_t offset) override {
    // Clamped to the size: seeking to 100 in a 10-byte file puts the position at 10, and the next
    // Read returns 0.
    position_ = std::min<std::uint64_t>(offset, node_->content.size());
    return {};
  }

  // Counted as one read call.
  Result<std::size_t> ReadAt(std::uint64_t offset, char* buffer, std::size_t count) override {
    const std::string& content = node_->content;
    // A read past the end returns 0 and is not counted.
    if (offset >= content.size()) return std::size_t{0};
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, content.size() - offset));
    std::copy_n(content.data() + offset, n, buffer);
    ReadStats& stats = shared_->read_stats[key_];
    ++stats.read_calls;
    stats.bytes_read += n;
    return n;
  }

  Result<FileInfo> Info() override { return shared_->InfoOf(*node_); }

  // Up to count bytes from the read position, taken as read and counted as one read call.
  std::string_view Take(std::uint64_t count) {
    const std::string& content = node_->content;
    // The content may have shrunk since the position was set. For example, with position 8 and
    // content cut to 5 bytes, start is 5 and n is 0.
    const std::size_t start = std::min<std::uint64_t>(position_, content.size());
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, content.size() - start));
    position_ = start + n;
    ReadStats& stats = shared_->read_stats[key_];
    ++stats.read_calls;
    stats.bytes_read += n;
    // The view points into the node's content and is valid only until that content changes;
    // CopyFrom copies it at once.
    return std::string_view(content).substr(start, n);
  }

  // Moves the read position back by bytes that were taken but not used.
  void GiveBack(std::uint64_t bytes) {
    // bytes must not exceed what the last Take handed out. read_calls is left as is, so the take
    // still counts as one call.
    position_ -= bytes;
    shared_->read_stats[key_].bytes_read -= bytes;
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Node> node_;
  std::string path_;  // as given
  std::string key_;   // normalized, for the counters
  std::uint64_t position_ = 0;
};

// Writes overwrite at position_, which only moves forward. Destruction closes the Writer, so
// open_files drops exactly once, on Close or on destruction.
class MemoryFileServices::Writer final : public WritableFile {
 public:
  Writer(std::shared_ptr<Shared> shared, std::shared_ptr<Node> node, std::string path,
         std::string key)
      : shared_(std::move(shared)),
        node_(std::move(node)),
        path_(std::move(path)),
        key_(std::move(key)) {
    ++shared_->open_files;
  }
  // Close is idempotent through closed_, so destroying a Writer that was already closed does not
  // decrement twice.
  ~Writer() override { [[maybe_unused]] const Status closed = Close(); }

  const std::string& path() const override { return path_; }

  Status Write(std::string_view bytes) override {
    CheckOpen();
    std::size_t fits = bytes.size();
    // For example, with a budget of 3, writing "hello" stores "hel", leaves the budget at 0 and
    // returns ENOSPC.
    if (shared_->budget) fits = std::min<std::uint64_t>(fits, *shared_->budget);
    std::string& content = node_->content;
    if (fits > 0) {
      // Grows the content before replace, because replace cannot write past the end.
      if (content.size() < position_ + fits) content.resize(position_ + fits);
      content.replace(position_, fits, bytes.data(), fits);
      position_ += fits;
      // Only a write that stores bytes changes the modified time; an empty write leaves it.
      node_->modified = ++shared_->clock;
      if (shared_->budget) *shared_->budget -= fits;
    }
    // The error names the normalized key, not the path as given. Bytes that fit stay written.
    if (fits < bytes.size()) return Failed("write %s", key_, ENOSPC);
    return {};
  }

  Result<std::uint64_t> CopyFrom(ReadableFile& from, std::uint64_t max_bytes) override {
    CheckOpen();
    // Only this fake's own Reader matches. Any other reader, a forwarding wrapper around a Reader
    // included, goes through CopyThroughBuffer and so through its Read overrides.
    auto* const reader = dynamic_cast<Reader*>(&from);
    if (reader == nullptr) return CopyThroughBuffer(from, max_bytes);
    // A copy of the bytes: source and target may be one file.
    const std::string bytes(reader->Take(max_bytes));
    // What does not fit on the disk was not read from the source either.
    if (shared_->budget && bytes.size() > *shared_->budget) {
      // For example, with a budget of 4 and 10 bytes taken, 6 go back. The reader ends 4 bytes on
      // with 4 counted, and Write then fails with ENOSPC after storing 4.
      reader->GiveBack(bytes.size() - *shared_->budget);
    }
    if (Status written = Write(bytes); !written) return written.error();
    // Reached only when Write stored every byte. Take counts one read call whatever max_bytes is.
    return std::uint64_t{bytes.size()};
  }

  Status Close() override {
    // Writes are never buffered, so closing has nothing to flush and never fails.
    if (closed_) return {};
    closed_ = true;
    --shared_->open_files;
    return {};
  }

 private:
  void CheckOpen() const {
    // Throwing makes a write after close fail the test at once instead of returning a Status a
    // caller might ignore.
    if (closed_) throw std::logic_error(path_ + " is written after it was closed");
  }

  // A copy from a reader of another kind, in the steps a buffer would take.
  Result<std::uint64_t> CopyThroughBuffer(ReadableFile& from, std::uint64_t max_bytes) {
    // For example, max_bytes 100000 from a 150000-byte source reads 65536 and then 34464. From a
    // 10-byte source it asks for 65536, gets 10 and stops.
    constexpr std::size_t kStep = 64 * 1024;
    std::string buffer(kStep, '\0');
    std::uint64_t copied = 0;
    while (copied < max_bytes) {
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes - copied, kStep));
      const Result<std::size_t> got = from.Read(buffer.data(), wanted);
      if (!got) return got.error();
      if (Status written = Write(std::string_view(buffer).substr(0, *got)); !written) {
        return written.error();
      }
      copied += *got;
      // A short read is taken as the end of the source. Bytes written before any error stay in the
      // file.
      if (*got < wanted) break;
    }
    return copied;
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Node> node_;
  std::string path_;  // as given
  std::string key_;   // normalized, as errors name it
  std::uint64_t position_ = 0;
  bool closed_ = false;
};

// Its destruction frees the path for a later LockForUpdate; locks_taken keeps its count.
class MemoryFileServices::Lock : public FileLock {
 public:
  Lock(std::shared_ptr<Shared> shared, std::string key)
      : shared_(std::move(shared)), key_(std::move(key)) {}
  ~Lock() override { shared_->locked.erase(key_); }

 private:
  std::shared_ptr<Shared> shared_;
  std::string key_;
};

MemoryFileServices::MemoryFileServices() : shared_(std::make_shared<Shared>()) {
  // The root exists from the start, and Remove refuses "/".
  nodes_["/"] = NewNode(Kind::kFolder);
}

MemoryFileServices::~MemoryFileServices() = default;

// ---- Paths and nodes

std::string MemoryFileServices::Normalize(const std::string& path) {
  // Empty stays empty. CreateFolders rejects it, and ListNormalFiles and CanWriteInFolder use "/"
  // instead.
  if (path.empty()) return path;
  std::string result = "/";
  for (char c : path) {
    // The leading "/" makes relative paths count from the root, and this skips repeats. For
    // example, "a//b/" becomes "/a/b"; "." parts are kept.
    if (c == '/' && result.back() == '/') continue;
    result += c;
  }
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string MemoryFileServices::WithoutDots(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= also handles the part after the last slash. A ".." at the root is dropped: "/a/b/../c"
  // gives "/a/c" and "../x" gives "/x".
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

std::string MemoryFileServices::ParentOf(const std::string& normalized) {
  const std::size_t slash = normalized.rfind('/');
  // "/a" and "/" give "/", and "/a/b" gives "/a".
  if (slash == std::string::npos || slash == 0) return "/";
  return normalized.substr(0, slash);
}

std::shared_ptr<MemoryFileServices::Node> MemoryFileServices::Find(
    const std::string& normalized) const {
  // An exact lookup that follows no link.
  const auto it = nodes_.find(normalized);
  return it == nodes_.end() ? nullptr : it->second;
}

MemoryFileServices::Followed MemoryFileServices::Follow(const std::string& normalized) const {
  constexpr int kMostLinks = 40;  // as Linux allows
  std::string key = normalized;
  // At most 41 lookups (links 0 to 40). For example, the link /d/l with target "../f" continues at
  // WithoutDots("/d/../f"), which is "/f".
  for (int links = 0; links <= kMostLinks; ++links) {
    auto node = Find(key);
    // The key is where the chain stopped, even when nothing is there; ReplaceFile relies on it for
    // dangling links.
    if (!node || node->kind != Kind::kLink) return {key, std::move(node), false};
    const std::string& target = node->content;
    key = WithoutDots(target.starts_with('/') ? target : ParentOf(key) + "/" + target);
  }
  // A cycle, or a chain longer than the limit, ends here with loops set and no node.
  return {key, nullptr, true};
}

std::shared_ptr<MemoryFileServices::Node> MemoryFileServices::NewNode(Kind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->inode = next_inode_++;
  node->modified = ++shared_->clock;
  return node;
}

// Recursion makes each ancestor a folder, root first. An ancestor that is a file, special entry or
// link is replaced by an empty folder. The path itself is left alone.
void MemoryFileServices::MakeParents(const std::string& normalized) {
  if (normalized == "/" || normalized.empty()) return;
  const std::string parent = ParentOf(normalized);
  MakeParents(parent);
  auto& node = nodes_[parent];
  if (!node || node->kind != Kind::kFolder) node = NewNode(Kind::kFolder);
}

std::string MemoryFileServices::CannotCreate(const std::string& normalized) const {
  // Checks only the immediate parent, by exact key; a link there is not followed.
  const auto parent = Find(ParentOf(normalized));
  if (!parent) return SystemReason(ENOENT);
  if (parent->kind != Kind::kFolder) return SystemReason(ENOTDIR);
  if (parent->read_only) return SystemReason(EACCES);
  return {};
}

// ---- Set-up and inspection

void MemoryFileServices::AddFile(const std::string& path, std::string_view bytes) {
  const std::string key = Normalize(path);
  MakeParents(key);
  auto node = NewNode(Kind::kFile);
  node->content.assign(bytes);
  // Replaces whatever was at key with a new node. Open files of the old node keep it.
  nodes_[key] = std::move(node);
}

void MemoryFileServices::AddFolder(const std::string& path) {
  const std::string key = Normalize(path);
  MakeParents(key);
  auto& node = nodes_[key];
  // An existing folder keeps its node, inode and flags.
  if (!node || node->kind != Kind::kFolder) node = NewNode(Kind::kFolder);
}

void MemoryFileServices::AddSpecial(const std::string& path) {
  const std::string key = Normalize(path);
  MakeParents(key);
  nodes_[key] = NewNode(Kind::kSpecial);
}

void MemoryFileServices::AddSymlink(const std::string& path, const std::string& target) {
  const std::string key = Normalize(path);
  MakeParents(key);
  auto node = NewNode(Kind::kLink);
  node->content = target;
  nodes_[key] = std::move(node);
}

std::optional<std::string> MemoryFileServices::LinkTarget(const std::string& path) const {
  const auto node = Find(Normalize(path));
  if (!node || node->kind != Kind::kLink) return std::nullopt;
  return node->content;
}

void MemoryFileServices::Remove(const std::string& path) {
  const std::string key = Normalize(path);
  if (key == "/") return;
  const std::string below = key + "/";
  // The map is sorted, so every descendant follows key + "/" in order. The slash keeps "/ab" from
  // being removed along with "/a".
  for (auto it = nodes_.lower_bound(below); it != nodes_.end() && it->first.starts_with(below);) {
    it = nodes_.erase(it);
  }
  nodes_.erase(key);
}

std::optional<std::string> MemoryFileServices::Contents(const std::string& path) const {
  const auto node = Find(Normalize(path));
  // Links are not followed, and the content is returned by value.
  if (!node || node->kind != Kind::kFile) return std::nullopt;
  return node->content;
}

bool MemoryFileServices::Exists(const std::string& path) const {
  return Find(Normalize(path)) != nullptr;
}

std::vector<std::string> MemoryFileServices::AllFiles() const {
  std::vector<std::string> files;
  for (const auto& [path, node] : nodes_) {
    // Map order gives paths sorted bytewise; links to files are left out.
    if (node->kind == Kind::kFile) files.push_back(path);
  }
  return files;
}

// ---- Faults and counters

void MemoryFileServices::MakeUnreadable(const std::string& path) {
  // A missing path is ignored. A link itself gets the flag, not its target.
  if (const auto node = Find(Normalize(path))) node->unreadable = true;
}

void MemoryFileServices::MakeReadOnly(const std::string& path) {
  if (const auto node = Find(Normalize(path))) node->read_only = true;
}

// Replaces whatever budget remains.
void MemoryFileServices::SetDiskBudget(std::uint64_t bytes) { shared_->budget = bytes; }

void MemoryFileServices::ClearDiskBudget() { shared_->budget.reset(); }

void MemoryFileServices::VanishAfterListing(const std::string& path) {
  // Consumed only by a listing that actually names the entry.
  vanish_after_listing_.insert(Normalize(path));
}

MemoryFileServices::ReadStats MemoryFileServices::ReadStatsOf(const std::string& path) const {
  const auto it = shared_->read_stats.find(Normalize(path));
  return it == shared_->read_stats.end() ? ReadStats{} : it->second;
}

int MemoryFileServices::OpenFileCount() const { return shared_->open_files; }

int MemoryFileServices::LocksTaken(const std::string& path) const {
  const auto it = shared_->locks_taken.find(Normalize(path));
  return it == shared_->locks_taken.end() ? 0 : it->second;
}

bool MemoryFileServices::IsLocked(const std::string& path) const {
  return shared_->locked.contains(Normalize(path));
}

// ---- Listing

Result<std::vector<std::string>> MemoryFileServices::ListNormalFiles(const std::string& pattern) {
  // The pattern splits into a folder part and a wildcard for names.
  const std::string folder_part = FolderPart(pattern, PathStyle::kPosix);
  const std::string name_pattern = FileNamePart(pattern, PathStyle::kPosix);
  const std::string folder = Normalize(folder_part.empty() ? "/" : folder_part);
  const auto node = Find(folder);
  // A missing folder, or a path that is not a folder, lists nothing and does not fail. The folder
  // is found by exact key, so a link there is not followed.
  if (!node || node->kind != Kind::kFolder) return std::vector<std::string>();
  // The error names the folder as given, or "." when the pattern had no folder part.
  if (node->unreadable) return Failed("list %s", folder_part.empty() ? "." : folder_part, EACCES);

  const std::string prefix = folder == "/" ? "/" : folder + "/";
  std::vector<std::string> names;
  std::vector<std::string> vanishing;
  // The map iteration starts at the prefix, so it visits the folder's entries and everything
  // deeper.
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix);
       ++it) {
    const std::string name = it->first.substr(prefix.size());
    if (name.find('/') != std::string::npos) continue;  // deeper down
    if (name.starts_with('.')) continue;
    const auto what = Follow(it->first).node;  // a link counts as what it points to
    if (!what || what->kind != Kind::kFile) continue;
    if (!WildcardMatch(name_pattern, name)) continue;
    names.push_back(name);
    // Each entry found here is listed once; a second listing would not find it again.
    if (vanish_after_listing_.erase(it->first) > 0) vanishing.push_back(it->first);
  }
  // Erased after the loop so that no iterator in use is invalidated.
  for (const auto& path : vanishing) nodes_.erase(path);
  // Names only, without the folder.
  std::sort(names.begin(), names.end());
  return names;
}

bool MemoryFileServices::IsFolder(const std::string& path) {
  const auto node = Follow(Normalize(path)).node;
  return node && node->kind == Kind::kFolder;
}

// ---- Open files

// Why the node that path leads to cannot be opened for reading, or nothing when it can.
std::optional<Error> MemoryFileServices::CannotRead(const char* operation,
                                                    const std::string& path) const {
  // The checks run in this order: loop, missing, folder, special, unreadable. Errors name the path
  // as given.
  const Followed followed = Follow(Normalize(path));
  const auto& node = followed.node;
  if (followed.loops) return Failed(operation, path, ELOOP);
  if (!node) return Failed(operation, path, ENOENT);
  if (node->kind == Kind::kFolder) return Failed(operation, path, EISDIR);
  if (node->kind == Kind::kSpecial) return Error(operation, path, kNotARegularFile);
  if (node->unreadable) return Failed(operation, path, EACCES);
  return std::nullopt;
}

Result<std::unique_ptr<ReadableFile>> MemoryFileServices::OpenForReading(const std::string& path) {
  if (std::optional<Error> refused = CannotRead("open %s for reading", path)) return *refused;
  const std::string key = Normalize(path);
  // Counted under the path opened, so reading through a link counts under the link's path.
  ++shared_->read_stats[key].opens;
  // Following again is safe, because CannotRead just proved a readable node is there.
  return std::make_unique<Reader>(shared_, Follow(key).node, path, key);
}

Result<std::unique_ptr<WritableFile>> MemoryFileServices::OpenForWriting(const std::string& path) {
  const std::string key = Normalize(path);
  const char* operation = "open %s for writing";
  // Exact lookup: a link is replaced, not followed.
  auto node = Find(key);
  if (node && node->kind == Kind::kLink) {
    // Never followed: the link goes, and a new file takes its place.
    const std::string reason = CannotCreate(key);
    // Replacing a link needs a creatable parent, so a read-only folder refuses.
    if (!reason.empty()) return Error("replace the symbolic link %s", path, reason);
    nodes_.erase(key);
    node = nullptr;
  }
  if (node) {
    if (node->kind == Kind::kFolder) return Failed(operation, path, EISDIR);
    if (node->kind == Kind::kSpecial) return Error(operation, path, kNotARegularFile);
    // An existing file in a read-only folder still opens, because no parent check applies here.
    if (node->read_only) return Failed(operation, path, EACCES);
    // The inode stays. Cleared bytes return nothing to the budget.
    node->content.clear();  // O_TRUNC: the same file, cut to nothing
    node->modified = ++shared_->clock;
  } else {
    const std::string reason = CannotCreate(key);
    // A new file needs an existing, writable parent folder.
    if (!reason.empty()) return Error(operation, path, reason);
    node = NewNode(Kind::kFile);
    nodes_[key] = node;
  }
  return std::make_unique<Writer>(shared_, node, path, key);
}

Result<std::optional<FileInfo>> MemoryFileServices::InfoOfPath(const std::string& path) {
  const auto node = Follow(Normalize(path)).node;
  // A missing path, or links that loop, give an empty result and no error. Unreadable nodes still
  // report.
  if (!node) return std::optional<FileInfo>();
  return std::optional<FileInfo>(shared_->InfoOf(*node));
}

bool MemoryFileServices::NameIsTaken(const std::string& path) {
  // Exact lookup, so a dangling link counts as taken.
  return Find(Normalize(path)) != nullptr;
}

// ---- Whole files

Result<std::optional<std::string>> MemoryFileServices::ReadWholeFile(const std::string& path) {
  const std::string key = Normalize(path);
  const auto node = Follow(key).node;
  // Missing files, and links that loop, return nothing before CannotRead could report ELOOP.
  if (!node) return std::optional<std::string>();
  if (std::optional<Error> refused = CannotRead("read %s", path)) return *refused;
  // A whole-file read counts as one open and one read call.
  ReadStats& stats = shared_->read_stats[key];
  ++stats.opens;
  ++stats.read_calls;
  stats.bytes_read += node->content.size();
  return std::optional<std::string>(node->content);
}

Status MemoryFileServices::ReplaceFile(const std::string& path, std::string_view content) {
  auto failed_because = [&path](const std::string& reason) { return Error("write", path, reason); };
  auto failed = [&](int error_number) { return failed_because(SystemReason(error_number)); };
  // A link is followed: the file it points to is replaced and the link stays.
  const Followed followed = Follow(Normalize(path));
  if (followed.loops) return failed(ELOOP);
  const std::string& key = followed.key;
  // The key differs only when a link was followed. A dangling link fails and does not create its
  // target.
  if (key != Normalize(path) && !followed.node) return failed_because(kLinkLeadsNowhere);
  // Checked at the followed key, so the target's folder must exist and be writable.
  const std::string reason = CannotCreate(key);  // the temporary file is created beside it
  if (!reason.empty()) return failed_because(reason);
  const auto& old = followed.node;
  if (old && old->kind == Kind::kFolder) return failed(EISDIR);
  if (old && old->kind == Kind::kSpecial) return failed_because(kNotARegularFile);
  if (old && old->read_only) return failed(EACCES);
  // The whole content must fit, or nothing is written and the old file stays.
  if (shared_->budget && content.size() > *shared_->budget) return failed(ENOSPC);

  // The new node has a new inode, so open Readers keep the old content; the fault flags carry
  // over.
  auto node = NewNode(Kind::kFile);  // rename() puts a new file in place of the old one
  node->content.assign(content);
  if (old) {
    node->unreadable = old->unreadable;
    node->read_only = old->read_only;
  }
  // The old content's size is not given back to the budget.
  if (shared_->budget) *shared_->budget -= content.size();
  nodes_[key] = std::move(node);
  return {};
}

Result<std::unique_ptr<FileLock>> MemoryFileServices::LockForUpdate(const std::string& path) {
  const std::string key = Normalize(path);
  // A second lock on the same file from one process would wait for itself forever.
  if (!shared_->locked.insert(key).second) {
    throw std::logic_error("LockForUpdate(" + path + ") while already holding that lock");
  }
  // Counted only after the check, so a refused lock is not counted.
  ++shared_->locks_taken[key];
  return std::make_unique<Lock>(shared_, key);
}

bool MemoryFileServices::CanWriteInFolder(const std::string& folder) {
  // Links are followed. A read-only folder, or anything but a folder, gives false.
  const auto node = Follow(Normalize(folder.empty() ? "/" : folder)).node;
  return node && node->kind == Kind::kFolder && !node->read_only;
}

Status MemoryFileServices::CreateFolders(const std::string& folder) {
  auto failed = [&folder](const std::string& reason) {
    return Error("create the folder %s", folder, reason);
  };
  const std::string key = Normalize(folder);
  if (key.empty()) return failed(SystemReason(ENOENT));
  std::vector<std::string> chain;
  // For example, "/a/b/c" gives ["/a/b/c", "/a/b", "/a"]; walking it in reverse creates ancestors
  // first.
  for (std::string at = key; at != "/"; at = ParentOf(at)) chain.push_back(at);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (const auto node = Find(*it)) {
      // A non-folder anywhere on the chain, a link included, fails with EEXIST. Folders that
      // already exist are passed over.
      if (node->kind != Kind::kFolder) return failed(SystemReason(EEXIST));
      continue;
    }
    const std::string reason = CannotCreate(*it);
    // Folders created before a failure stay.
    if (!reason.empty()) return failed(reason);
    nodes_[*it] = NewNode(Kind::kFolder);
  }
  return {};
}

}  // namespace tumbo::testing
