#include "fakes/memory_file_services.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "common/paths.h"
#include "common/wildcard.h"
#include "platform/platform_error.h"

namespace tumbo::testing {

namespace {

[[noreturn]] void Fail(const std::string& operation, const std::string& path, int error_number) {
  throw PlatformError(operation, path, SystemReason(error_number));
}

}  // namespace

class MemoryFileServices::Lock : public FileLock {
 public:
  Lock(MemoryFileServices* files, std::string path) : files_(files), path_(std::move(path)) {}
  ~Lock() override { files_->locked_.erase(path_); }

 private:
  MemoryFileServices* files_;
  std::string path_;
};

MemoryFileServices::MemoryFileServices() { nodes_["/"] = NewNode(Kind::kFolder); }

MemoryFileServices::~MemoryFileServices() = default;

// ---- Paths and nodes

std::string MemoryFileServices::Normalize(const std::string& path) {
  if (path.empty()) return path;
  std::string result = "/";
  for (char c : path) {
    if (c == '/' && result.back() == '/') continue;
    result += c;
  }
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string MemoryFileServices::ParentOf(const std::string& normalized) {
  const std::size_t slash = normalized.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return normalized.substr(0, slash);
}

std::shared_ptr<MemoryFileServices::Node> MemoryFileServices::Find(
    const std::string& normalized) const {
  const auto it = nodes_.find(normalized);
  return it == nodes_.end() ? nullptr : it->second;
}

std::shared_ptr<MemoryFileServices::Node> MemoryFileServices::NewNode(Kind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->inode = next_inode_++;
  node->modified = ++clock_;
  return node;
}

void MemoryFileServices::MakeParents(const std::string& normalized) {
  if (normalized == "/" || normalized.empty()) return;
  const std::string parent = ParentOf(normalized);
  MakeParents(parent);
  auto& node = nodes_[parent];
  if (!node || node->kind != Kind::kFolder) node = NewNode(Kind::kFolder);
}

std::string MemoryFileServices::CannotCreate(const std::string& normalized) const {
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
  nodes_[key] = std::move(node);
}

void MemoryFileServices::AddFolder(const std::string& path) {
  const std::string key = Normalize(path);
  MakeParents(key);
  auto& node = nodes_[key];
  if (!node || node->kind != Kind::kFolder) node = NewNode(Kind::kFolder);
}

void MemoryFileServices::AddSpecial(const std::string& path) {
  const std::string key = Normalize(path);
  MakeParents(key);
  nodes_[key] = NewNode(Kind::kSpecial);
}

void MemoryFileServices::Remove(const std::string& path) {
  const std::string key = Normalize(path);
  if (key == "/") return;
  const std::string below = key + "/";
  for (auto it = nodes_.lower_bound(below); it != nodes_.end() && it->first.starts_with(below);) {
    it = nodes_.erase(it);
  }
  nodes_.erase(key);
}

std::optional<std::string> MemoryFileServices::Contents(const std::string& path) const {
  const auto node = Find(Normalize(path));
  if (!node || node->kind != Kind::kFile) return std::nullopt;
  return node->content;
}

bool MemoryFileServices::Exists(const std::string& path) const {
  return Find(Normalize(path)) != nullptr;
}

std::vector<std::string> MemoryFileServices::AllFiles() const {
  std::vector<std::string> files;
  for (const auto& [path, node] : nodes_) {
    if (node->kind == Kind::kFile) files.push_back(path);
  }
  return files;
}

// ---- Faults and counters

void MemoryFileServices::MakeUnreadable(const std::string& path) {
  if (const auto node = Find(Normalize(path))) node->unreadable = true;
}

void MemoryFileServices::MakeReadOnly(const std::string& path) {
  if (const auto node = Find(Normalize(path))) node->read_only = true;
}

void MemoryFileServices::SetDiskBudget(std::uint64_t bytes) { budget_ = bytes; }

void MemoryFileServices::ClearDiskBudget() { budget_.reset(); }

void MemoryFileServices::VanishAfterListing(const std::string& path) {
  vanish_after_listing_.insert(Normalize(path));
}

MemoryFileServices::ReadStats MemoryFileServices::ReadStatsOf(const std::string& path) const {
  const auto it = read_stats_.find(Normalize(path));
  return it == read_stats_.end() ? ReadStats{} : it->second;
}

int MemoryFileServices::LocksTaken(const std::string& path) const {
  const auto it = locks_taken_.find(Normalize(path));
  return it == locks_taken_.end() ? 0 : it->second;
}

bool MemoryFileServices::IsLocked(const std::string& path) const {
  return locked_.contains(Normalize(path));
}

// ---- Listing

std::vector<std::string> MemoryFileServices::ListNormalFiles(const std::string& pattern) {
  const std::string folder_part = FolderPart(pattern, PathStyle::kPosix);
  const std::string name_pattern = FileNamePart(pattern, PathStyle::kPosix);
  const std::string folder = Normalize(folder_part.empty() ? "/" : folder_part);
  const auto node = Find(folder);
  if (!node || node->kind != Kind::kFolder) return {};
  if (node->unreadable) Fail("list %s", folder_part.empty() ? "." : folder_part, EACCES);

  const std::string prefix = folder == "/" ? "/" : folder + "/";
  std::vector<std::string> names;
  std::vector<std::string> vanishing;
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix);
       ++it) {
    const std::string name = it->first.substr(prefix.size());
    if (name.find('/') != std::string::npos) continue;  // deeper down
    if (it->second->kind != Kind::kFile || name.starts_with('.')) continue;
    if (!WildcardMatch(name_pattern, name)) continue;
    names.push_back(name);
    if (vanish_after_listing_.erase(it->first) > 0) vanishing.push_back(it->first);
  }
  for (const auto& path : vanishing) nodes_.erase(path);
  std::sort(names.begin(), names.end());
  return names;
}

bool MemoryFileServices::IsFolder(const std::string& path) {
  const auto node = Find(Normalize(path));
  return node && node->kind == Kind::kFolder;
}

// ---- Numbered files

void MemoryFileServices::CheckFree(int file_number) const {
  if (open_.contains(file_number)) {
    throw std::logic_error("file number " + std::to_string(file_number) + " is already open");
  }
}

MemoryFileServices::OpenFile& MemoryFileServices::Opened(int file_number, bool writing) {
  const auto it = open_.find(file_number);
  if (it == open_.end()) {
    throw std::logic_error("file number " + std::to_string(file_number) + " is not open");
  }
  if (it->second.writing != writing) {
    throw std::logic_error("file number " + std::to_string(file_number) + " is not open for " +
                           (writing ? "writing" : "reading"));
  }
  return it->second;
}

void MemoryFileServices::OpenForReading(int file_number, const std::string& path) {
  CheckFree(file_number);
  const std::string key = Normalize(path);
  const auto node = Find(key);
  const char* operation = "open %s for reading";
  if (!node) Fail(operation, path, ENOENT);
  if (node->kind == Kind::kFolder) Fail(operation, path, EISDIR);
  if (node->kind == Kind::kSpecial) Fail(operation, path, ENXIO);
  if (node->unreadable) Fail(operation, path, EACCES);
  open_[file_number] = OpenFile{node, key, false, 0};
  ++read_stats_[key].opens;
}

void MemoryFileServices::OpenForWriting(int file_number, const std::string& path) {
  CheckFree(file_number);
  const std::string key = Normalize(path);
  const char* operation = "open %s for writing";
  auto node = Find(key);
  if (node) {
    if (node->kind == Kind::kFolder) Fail(operation, path, EISDIR);
    if (node->kind == Kind::kSpecial) Fail(operation, path, ENXIO);
    if (node->read_only) Fail(operation, path, EACCES);
    node->content.clear();  // O_TRUNC: the same file, cut to nothing
    node->modified = ++clock_;
  } else {
    const std::string reason = CannotCreate(key);
    if (!reason.empty()) throw PlatformError(operation, path, reason);
    node = NewNode(Kind::kFile);
    nodes_[key] = node;
  }
  open_[file_number] = OpenFile{node, key, true, 0};
}

std::size_t MemoryFileServices::Read(int file_number, char* buffer, std::size_t count) {
  OpenFile& file = Opened(file_number, false);
  const std::string& content = file.node->content;
  const std::size_t start = std::min<std::uint64_t>(file.position, content.size());
  const std::size_t n = std::min(count, content.size() - start);
  std::copy_n(content.data() + start, n, buffer);
  file.position = start + n;
  ReadStats& stats = read_stats_[file.path];
  ++stats.read_calls;
  stats.bytes_read += n;
  return n;
}

bool MemoryFileServices::AtEnd(int file_number) {
  const OpenFile& file = Opened(file_number, false);
  return file.position >= file.node->content.size();
}

void MemoryFileServices::WriteAt(OpenFile& file, std::string_view bytes) {
  std::size_t fits = bytes.size();
  if (budget_) fits = std::min<std::uint64_t>(fits, *budget_);
  std::string& content = file.node->content;
  if (fits > 0) {
    if (content.size() < file.position + fits) content.resize(file.position + fits);
    content.replace(file.position, fits, bytes.data(), fits);
    file.position += fits;
    file.node->modified = ++clock_;
    if (budget_) *budget_ -= fits;
  }
  if (fits < bytes.size()) Fail("write %s", file.path, ENOSPC);
}

void MemoryFileServices::Write(int file_number, std::string_view bytes) {
  WriteAt(Opened(file_number, true), bytes);
}

void MemoryFileServices::Close(int file_number) { open_.erase(file_number); }

void MemoryFileServices::CloseAll() { open_.clear(); }

// ---- Support for the fast scan

FileInfo MemoryFileServices::InfoOf(int file_number) {
  const auto it = open_.find(file_number);
  if (it == open_.end()) {
    throw std::logic_error("file number " + std::to_string(file_number) + " is not open");
  }
  const Node& node = *it->second.node;
  return FileInfo{1, node.inode, node.content.size(), node.modified};
}

std::optional<FileInfo> MemoryFileServices::InfoOfPath(const std::string& path) {
  const auto node = Find(Normalize(path));
  if (!node) return std::nullopt;
  return FileInfo{1, node->inode, node->content.size(), node->modified};
}

void MemoryFileServices::Seek(int file_number, std::uint64_t offset) {
  OpenFile& file = Opened(file_number, false);
  file.position = std::min<std::uint64_t>(offset, file.node->content.size());
}

std::uint64_t MemoryFileServices::CopyBytes(int from, int to, std::uint64_t max_bytes) {
  OpenFile& source = Opened(from, false);
  OpenFile& target = Opened(to, true);
  const std::string& content = source.node->content;
  const std::size_t start = std::min<std::uint64_t>(source.position, content.size());
  // A copy of the bytes: source and target may be one file.
  const std::string bytes =
      content.substr(start, static_cast<std::size_t>(std::min<std::uint64_t>(
                                max_bytes, content.size() - start)));
  const std::uint64_t fits =
      budget_ ? std::min<std::uint64_t>(bytes.size(), *budget_) : bytes.size();
  source.position = start + fits;
  ReadStats& stats = read_stats_[source.path];
  ++stats.read_calls;
  stats.bytes_read += fits;
  WriteAt(target, bytes);
  return bytes.size();
}

// ---- Whole files

std::optional<std::string> MemoryFileServices::ReadWholeFile(const std::string& path) {
  const std::string key = Normalize(path);
  const auto node = Find(key);
  if (!node || node->kind != Kind::kFile || node->unreadable) return std::nullopt;
  ReadStats& stats = read_stats_[key];
  ++stats.opens;
  ++stats.read_calls;
  stats.bytes_read += node->content.size();
  return node->content;
}

Outcome MemoryFileServices::ReplaceFile(const std::string& path, std::string_view content) {
  const std::string key = Normalize(path);
  auto failed = [&path](int error_number) {
    return Outcome::Failed(PlatformError("write", path, SystemReason(error_number)).what());
  };
  const std::string reason = CannotCreate(key);  // the temporary file is created beside it
  if (!reason.empty()) return Outcome::Failed(PlatformError("write", path, reason).what());
  const auto old = Find(key);
  if (old && old->kind == Kind::kFolder) return failed(EISDIR);
  if (old && old->read_only) return failed(EACCES);
  if (budget_ && content.size() > *budget_) return failed(ENOSPC);

  auto node = NewNode(Kind::kFile);  // rename() puts a new file in place of the old one
  node->content.assign(content);
  if (old) {
    node->unreadable = old->unreadable;
    node->read_only = old->read_only;
  }
  if (budget_) *budget_ -= content.size();
  nodes_[key] = std::move(node);
  return Outcome{};
}

std::unique_ptr<FileLock> MemoryFileServices::LockForUpdate(const std::string& path) {
  const std::string key = Normalize(path);
  // A second lock on the same file from one process would wait for itself forever.
  if (!locked_.insert(key).second) {
    throw std::logic_error("LockForUpdate(" + path + ") while already holding that lock");
  }
  ++locks_taken_[key];
  return std::make_unique<Lock>(this, key);
}

bool MemoryFileServices::CanWriteInFolder(const std::string& folder) {
  const auto node = Find(Normalize(folder.empty() ? "/" : folder));
  return node && node->kind == Kind::kFolder && !node->read_only;
}

bool MemoryFileServices::MakeFolders(const std::string& folder) {
  const std::string key = Normalize(folder);
  if (key.empty()) return false;
  std::vector<std::string> chain;
  for (std::string at = key; at != "/"; at = ParentOf(at)) chain.push_back(at);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (const auto node = Find(*it)) {
      if (node->kind != Kind::kFolder) return false;
      continue;
    }
    if (!CannotCreate(*it).empty()) return false;
    nodes_[*it] = NewNode(Kind::kFolder);
  }
  return true;
}

}  // namespace tumbo::testing
