// The recovery scan. It behaves as if it read every CHK file in 128-byte blocks once per file
// type, but reads through a large buffer and, where the run announced its signatures, reads each
// CHK file only once: the first pass notes for every announced signature the first block that
// begins with it, and later types whose CHK file has not changed since go straight to that block.
#include "recovery/recover_file_type.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "common/paths.h"

namespace tumbo {

namespace {

constexpr std::size_t kBlockSize = 128;
constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};

constexpr char kSearching[] = "Searching";
constexpr char kRecovering[] = "***** Recovering *****";

// The block test: the signature at the block's first byte, byte for byte. An empty signature
// begins every block; one longer than the block begins none.
bool BlockBeginsWith(const char* block, std::size_t length, const std::string& signature) {
  if (signature.empty()) return true;
  // The first byte alone settles almost every block, without a call to memcmp.
  return signature.size() <= length && block[0] == signature[0] &&
         std::memcmp(block + 1, signature.data() + 1, signature.size() - 1) == 0;
}

std::string WhyNotAFileType(const std::string& file_type) {
  if (file_type.find(Separator()) != std::string::npos) {
    return std::string("a file name cannot hold \"") + Separator() + "\"";
  }
  if (file_type.find('\0') != std::string::npos) return "a file name cannot hold a zero byte";
  if (file_type == "." || file_type == "..") return "\".\" and \"..\" are not file types";
  return {};
}

}  // namespace

InvalidFileType::InvalidFileType(const std::string& file_type)
    : std::runtime_error("Cannot recover the file type \"" + file_type +
                         "\": " + WhyNotAFileType(file_type)),
      file_type_(file_type) {}

// The announced signatures, and for every CHK file read so far where each of them first begins
// a block. A few integers per CHK file and signature, whatever the size of the files.
class ScanIndex {
 public:
  struct Entry {
    bool noted = false;  // first_block is complete for info
    FileInfo info;
    std::vector<std::uint64_t> first_block;  // per signature; kNoBlock when none begins a block
  };

  explicit ScanIndex(const std::vector<std::string>& signatures) {
    for (const std::string& signature : signatures) {
      if (slot_of_.count(signature) != 0) continue;  // EXE, DLL and OCX share one entry
      const int slot = static_cast<int>(signatures_.size());
      slot_of_.emplace(signature, slot);
      signatures_.push_back(signature);
      if (signature.empty()) {
        empty_.push_back(slot);
        ++notable_;
      } else if (signature.size() <= kBlockSize) {
        by_first_byte_[static_cast<unsigned char>(signature[0])].push_back(slot);
        ++notable_;
      }
    }
  }

  // The slot of an announced signature, or -1.
  int SlotOf(const std::string& signature) const {
    auto it = slot_of_.find(signature);
    return it == slot_of_.end() ? -1 : it->second;
  }
  std::size_t size() const { return signatures_.size(); }
  bool empty() const { return signatures_.empty(); }

  // Signatures that can begin a block at all (not longer than a block).
  int notable() const { return notable_; }
  const std::vector<int>& EmptySignatures() const { return empty_; }
  const std::vector<int>& StartingWith(unsigned char byte) const { return by_first_byte_[byte]; }
  const std::string& Signature(int slot) const { return signatures_[slot]; }

  // The entry of a CHK file, made when it is first read; its count is the distinct files read.
  Entry& EntryFor(const std::string& path) { return entries_[path]; }
  std::size_t files_read() const { return entries_.size(); }

 private:
  std::vector<std::string> signatures_;
  std::unordered_map<std::string, int> slot_of_;
  std::vector<int> empty_;
  std::array<std::vector<int>, 256> by_first_byte_;
  int notable_ = 0;
  std::unordered_map<std::string, Entry> entries_;
};

namespace {

// Notes, during one pass over a CHK file, the first block that begins with each announced
// signature. Stops looking for a signature once it is found.
class BlockNoter {
 public:
  explicit BlockNoter(const ScanIndex& index)
      : index_(index), first_block_(index.size(), kNoBlock), pending_(index.notable()) {}

  void See(std::uint64_t block_number, const char* block, std::size_t length) {
    if (block_number == 0) {
      for (int slot : index_.EmptySignatures()) Found(slot, 0);
    }
    for (int slot : index_.StartingWith(static_cast<unsigned char>(block[0]))) {
      if (first_block_[slot] == kNoBlock &&
          BlockBeginsWith(block, length, index_.Signature(slot))) {
        Found(slot, block_number);
      }
    }
  }

  bool done() const { return pending_ == 0; }
  std::vector<std::uint64_t> TakeResult() { return std::move(first_block_); }

 private:
  void Found(int slot, std::uint64_t block_number) {
    if (first_block_[slot] != kNoBlock) return;
    first_block_[slot] = block_number;
    --pending_;
  }

  const ScanIndex& index_;
  std::vector<std::uint64_t> first_block_;
  int pending_;
};

}  // namespace

// One RecoverFileType call.
class TypeScan {
 public:
  TypeScan(RecoveryRun& run, const std::string& file_type, const std::string& signature)
      : run_(run),
        files_(run.files_),
        windows_(run.windows_),
        file_type_(file_type),
        signature_(signature),
        buffer_size_(std::max(kBlockSize, run.tuning_.buffer_bytes / kBlockSize * kBlockSize)) {}

  void Run() {
    if (!WhyNotAFileType(file_type_).empty()) throw InvalidFileType(file_type_);
    if (!run_.index_) run_.index_ = std::make_unique<ScanIndex>(std::vector<std::string>{});
    slot_ = run_.index_->SlotOf(signature_);
    run_bytes_at_start_ = run_.run_bytes_done_;

    folder_ = FolderPart(run_.source_spec_);
    const std::vector<std::string> names = files_.ListNormalFiles(folder_ + "*.chk");
    // The CHK files as they are now: what the recovered files must never overwrite, and the
    // bytes this type has to go through.
    for (const std::string& name : names) {
      if (std::optional<FileInfo> info = files_.InfoOfPath(folder_ + name)) {
        chk_files_.emplace_back(info->device, info->inode);
        listing_bytes_ += info->size;
      }
    }
    // Sorted, so that the test at every copy start stays cheap in a folder of thousands.
    std::sort(chk_files_.begin(), chk_files_.end());

    windows_.StatusSetType(file_type_);
    windows_.StatusSetState(kSearching);
    YieldWithProgress();

    for (const std::string& name : names) ScanChkFile(name);
    ++run_.types_done_;
  }

 private:
  enum class CopyState { kSearching, kCopying, kRefused };

  void ScanChkFile(const std::string& name) {
    const std::string path = folder_ + name;
    files_.OpenForReading(1, path);
    const FileInfo info = files_.InfoOf(1);
    file_total_ = info.size;
    file_done_ = 0;
    state_ = CopyState::kSearching;
    recovered_open_ = false;
    current_ = info;
    windows_.StatusSetFile(path);
    YieldWithProgress();

    ScanIndex::Entry& entry = run_.index_->EntryFor(path);
    const bool noted = entry.noted && entry.info == info;
    if (noted && slot_ >= 0) {
      UseNotes(name, entry.first_block[slot_]);
    } else {
      ScanInFull(name, info, noted ? nullptr : &entry);
    }

    files_.Close(1);
    if (recovered_open_) files_.Close(2);
    file_done_ = file_total_;  // a pass from the notes counts as a full scan
    windows_.StatusSetState(kSearching);
    YieldWithProgress();
    run_.run_bytes_done_ += file_total_;
    file_done_ = file_total_ = 0;
  }

  // Reads the CHK file from its first byte, block by block as far as the tests go, through the
  // buffer. With an entry to fill, notes every announced signature on the way.
  void ScanInFull(const std::string& name, const FileInfo& info, ScanIndex::Entry* entry) {
    std::optional<BlockNoter> noter;
    if (entry != nullptr && !run_.index_->empty()) noter.emplace(*run_.index_);
    const bool target_can_match = signature_.size() <= kBlockSize;
    std::vector<char>& buffer = Buffer();
    std::uint64_t offset = 0;
    bool reached_end = false;
    for (;;) {
      const bool noting = noter && !noter->done();
      if (state_ == CopyState::kCopying && !noting) {
        CopyRest();
        break;
      }
      // Nothing more to learn from this file: the target is settled and every note is taken.
      if (!noting && !(state_ == CopyState::kSearching && target_can_match)) break;

      const std::size_t got = files_.Read(1, buffer.data(), buffer_size_);
      std::size_t copy_from = 0;
      for (std::size_t at = 0; at < got; at += kBlockSize) {
        const char* block = buffer.data() + at;
        const std::size_t length = std::min(kBlockSize, got - at);
        if (noter && !noter->done()) noter->See((offset + at) / kBlockSize, block, length);
        if (state_ == CopyState::kSearching && BlockBeginsWith(block, length, signature_)) {
          state_ = StartCopy(name) ? CopyState::kCopying : CopyState::kRefused;
          copy_from = at;
          if (!noter || noter->done()) break;  // the rest of the buffer is only copied
        }
      }
      if (state_ == CopyState::kCopying && got > copy_from) {
        WriteRecovered(buffer.data() + copy_from, got - copy_from);
      }
      offset += got;
      file_done_ = offset;
      Tick();
      if (got < buffer_size_) {
        reached_end = true;
        break;
      }
    }
    if (noter && (noter->done() || (reached_end && offset == info.size))) {
      entry->noted = true;
      entry->info = info;
      entry->first_block = noter->TakeResult();
    }
  }

  // What a full scan would do, from the notes of an unchanged CHK file.
  void UseNotes(const std::string& name, std::uint64_t first_block) {
    if (first_block == kNoBlock) return;
    if (!StartCopy(name)) return;
    state_ = CopyState::kCopying;
    file_done_ = first_block * kBlockSize;
    files_.Seek(1, file_done_);
    CopyRest();
  }

  // Opens the recovered file as file 2, unless its name is that of a CHK file of the source
  // folder: that copy is skipped, so CHK files never change. Makes the copy-start status change
  // and its yield either way.
  bool StartCopy(const std::string& name) {
    const std::string recovered =
        run_.dest_folder_ + BaseName(FileNamePart(name)) + "." + file_type_;
    if (std::optional<FileInfo> existing = files_.InfoOfPath(recovered);
        existing && IsChkFile(*existing)) {
      ++run_.summary_.copies_refused;
      windows_.StatusSetState("Skipped: " + recovered + " would overwrite a CHK file");
      YieldWithProgress();
      return false;
    }
    files_.OpenForWriting(2, recovered);
    recovered_open_ = true;
    ++run_.summary_.files_recovered;
    windows_.StatusSetState(kRecovering);
    YieldWithProgress();
    return true;
  }

  bool IsChkFile(const FileInfo& info) const {
    if (info.SameFileAs(current_)) return true;
    return std::binary_search(chk_files_.begin(), chk_files_.end(),
                              std::make_pair(info.device, info.inode));
  }

  // Copies file 1 from its position to its end onto file 2, in kernel copies of a step each, and
  // lets the window breathe between steps; a close request there keeps what was copied so far.
  void CopyRest() {
    const std::uint64_t step = std::max<std::uint64_t>(1, run_.tuning_.copy_step_bytes);
    for (;;) {
      const std::uint64_t copied = files_.CopyBytes(1, 2, step);
      run_.summary_.bytes_recovered += copied;
      file_done_ += copied;
      Tick();
      if (copied < step) break;
    }
  }

  void WriteRecovered(const char* bytes, std::size_t count) {
    files_.Write(2, std::string_view(bytes, count));
    run_.summary_.bytes_recovered += count;
  }

  std::vector<char>& Buffer() {
    if (buffer_.size() != buffer_size_) buffer_.resize(buffer_size_);
    return buffer_;
  }

  // Lets the window breathe about every pulse interval of work between the yield points; a
  // close request may end the run here.
  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_pulse_ < run_.tuning_.pulse_interval) return;
    last_pulse_ = now;
    windows_.StatusSetProgress(Progress());
    windows_.Pulse();
  }

  void YieldWithProgress() {
    windows_.StatusSetProgress(Progress());
    windows_.Yield();
    last_pulse_ = std::chrono::steady_clock::now();
  }

  RunProgress Progress() const {
    RunProgress p;
    p.types_done = run_.types_done_;
    p.types_total = std::max(run_.types_announced_, run_.types_done_ + 1);
    p.file_bytes_done = file_done_;
    p.file_bytes_total = std::max(file_total_, file_done_);
    p.run_bytes_done = run_.run_bytes_done_ + file_done_;
    p.run_bytes_total = std::max(
        p.run_bytes_done, run_bytes_at_start_ + listing_bytes_ * static_cast<std::uint64_t>(
                                                                     p.types_total - p.types_done));
    return p;
  }

  RecoveryRun& run_;
  FileServices& files_;
  WindowServices& windows_;
  const std::string& file_type_;
  const std::string& signature_;
  const std::size_t buffer_size_;
  std::vector<char> buffer_;

  int slot_ = -1;  // of the signature among the announced ones
  std::string folder_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> chk_files_;  // device and inode
  std::uint64_t listing_bytes_ = 0;
  std::uint64_t run_bytes_at_start_ = 0;

  // The CHK file being read.
  FileInfo current_;
  std::uint64_t file_total_ = 0;
  std::uint64_t file_done_ = 0;
  CopyState state_ = CopyState::kSearching;
  bool recovered_open_ = false;

  std::chrono::steady_clock::time_point last_pulse_ = std::chrono::steady_clock::now();
};

RecoveryRun::RecoveryRun(FileServices& files, WindowServices& windows, std::string source_spec,
                         std::string dest_folder)
    : files_(files),
      windows_(windows),
      source_spec_(std::move(source_spec)),
      dest_folder_(std::move(dest_folder)) {
  summary_.destination = dest_folder_;
}

RecoveryRun::~RecoveryRun() = default;

void RecoveryRun::Announce(const std::vector<std::string>& signatures) {
  index_ = std::make_unique<ScanIndex>(signatures);
  types_announced_ = static_cast<int>(signatures.size());
}

RunSummary RecoveryRun::Summary() const {
  RunSummary summary = summary_;
  summary.chk_files_read = index_ ? index_->files_read() : 0;
  return summary;
}

void RecoveryRun::SetTuning(const ScanTuning& tuning) { tuning_ = tuning; }

void RecoverFileType(RecoveryRun& run, const std::string& file_type, const std::string& signature) {
  TypeScan(run, file_type, signature).Run();
}

}  // namespace tumbo
