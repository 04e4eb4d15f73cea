// The scan of one file type. It behaves as if it read every CHK file in 128-byte blocks, but reads
// through a large buffer and, where the run announced its signatures, reads each CHK file only
// once: the first pass fills the index for every announced signature while it looks for its own,
// and later types whose CHK file has not changed since go straight to their noted block.
#include "recovery/recover_file_type.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "common/paths.h"
#include "recovery/block_test.h"
#include "recovery/chk_byte_source.h"
#include "recovery/file_end_step.h"
#include "recovery/recovered_file.h"

namespace tumbo {

namespace {

// A CHK file open for reading, and what it is.
struct ChkFile {
  std::size_t number;       // its place in the run's list
  const std::string& name;  // as listed
  std::string path;         // source folder + name
  std::unique_ptr<ReadableFile> reader;
  FileInfo info;
};

// One pass over a CHK file from its first byte, and who needs its bytes.
struct Pass {
  std::optional<FirstMatchFinder> finder;  // the index, while it takes notes
  bool looking = true;                  // the block test, until a block begins with the signature
  std::unique_ptr<RecoveredFile> copy;  // the copy that the block test started
  std::optional<FileIdentity> copy_identity;
  std::uint64_t offset = 0;  // of the next byte to read
  bool at_end = false;
  std::optional<std::uint64_t> match;  // FileEnds=cut: the block that begins with the signature

  bool NeedsBytes() const { return !at_end && (looking || (finder && !finder->done())); }
};

// A step of the scan: true to go on, false where an event said stop; or the error that ended it.
using Step = Result<bool>;

// Whether a step ends the scan of the CHK file: an event said stop, or it failed.
bool Ends(const Step& step) { return !step || !*step; }

// What happened at a block that begins with the signature.
struct CopyStart {
  bool go_on = true;
  std::unique_ptr<RecoveredFile> copy;   // null when the copy was refused
  std::optional<FileIdentity> identity;  // of the recovered file, where it could be found
  std::string path;                      // of the recovered file
};

// The work of one RecoverFileType call.
class TypeScan {
 public:
  // planner: where recovered files end (FileEnds=cut); null to copy each to the end of its CHK
  // file.
  TypeScan(FileServices& files, ScanEvents& events, const ScanTuning& tuning, MatchIndex& index,
           RunTally& tally, const RunPlan& plan, const std::vector<std::string>& chk_files,
           const std::string& file_type, const std::string& signature, FileEndPlanner* planner,
           std::vector<std::string> sharing)
      : files_(files),
        events_(events),
        tuning_(tuning),
        index_(index),
        tally_(tally),
        dest_folder_(plan.dest_folder),
        source_folder_(FolderPart(plan.source_spec)),
        names_(chk_files),
        file_type_(file_type),
        type_number_(static_cast<std::uint32_t>(tally.file_types.size())),
        signature_(signature),
        slot_(index.signatures().SlotOf(signature)),
        run_bytes_at_start_(tally.run_bytes_done),
        planner_(planner),
        sharing_(std::move(sharing)) {}

  // Scans every CHK file of the run; false when an event said stop.
  Step Run() {
    tally_.file_types.push_back(file_type_);
    if (Status noted = NoteChkFiles(); !noted) return noted.error();
    if (!Shown(events_.TypeStarted(file_type_, Progress()))) return false;
    for (std::size_t number = 0; number < names_.size(); ++number) {
      const Step scanned = ScanChkFile(number);
      if (!scanned) return scanned;
      if (!*scanned) {
        TellIncomplete();
        return false;
      }
    }
    ++tally_.types_done;
    tally_.chk_files_read = names_.size();
    return true;
  }

 private:
  // The recovered file being written, while it is: what a stopped run names as incomplete.
  struct Writing {
    std::string path;
    std::uint64_t length = 0;  // that it would have had
    std::uint64_t written = 0;
  };

  // A close request stopped the scan: the file being written, if any and not whole, is told.
  void TellIncomplete() {
    if (writing_ && writing_->written < writing_->length) {
      events_.CopyStopped(writing_->path, writing_->written, writing_->length);
    }
    writing_.reset();
  }

  // The CHK files as they are now: what the recovered files must never overwrite, and the bytes
  // this type has to go through.
  Status NoteChkFiles() {
    chk_files_.reserve(names_.size());
    for (const std::string& name : names_) {
      const Result<std::optional<FileInfo>> info = files_.InfoOfPath(source_folder_ + name);
      if (!info) return info.error();
      if (*info) {
        chk_files_.emplace_back((*info)->device, (*info)->inode);
        listing_bytes_ += (*info)->size;
      }
    }
    // Sorted, so that the test at every copy start stays cheap in a folder of thousands.
    std::sort(chk_files_.begin(), chk_files_.end());
    return {};
  }

  Step ScanChkFile(std::size_t number) {
    const std::string& name = names_[number];
    Result<std::unique_ptr<ReadableFile>> opened = files_.OpenForReading(source_folder_ + name);
    if (!opened) return opened.error();
    ChkFile chk{number, name, source_folder_ + name, std::move(*opened), {}};
    const Result<FileInfo> info = chk.reader->Info();
    if (!info) return info.error();
    chk.info = *info;
    file_total_ = chk.info.size;
    file_done_ = 0;
    if (!Shown(events_.ChkFileStarted(chk.path, Progress()))) return false;

    const bool noted = index_.HasNotesFor(chk.number, chk.info);
    const Step go_on = noted && slot_ >= 0
                           ? CopyFromNotes(chk, index_.FirstBlock(chk.number, slot_))
                           : ReadThrough(chk, !noted);
    if (Ends(go_on)) return go_on;

    chk.reader.reset();
    file_done_ = file_total_;  // a copy from the notes counts as a full read
    if (!Shown(events_.ChkFileDone(chk.path, Progress()))) return false;
    tally_.run_bytes_done += file_total_;
    file_done_ = file_total_ = 0;
    return true;
  }

  // Reads the CHK file from its first byte through the buffer for as long as anyone needs its
  // bytes: the block test until it finds a block, a copy that it started, and, when take_notes is
  // set, the index until every announced signature is found. Once only the copy needs the rest,
  // the rest goes through the copy step's kernel copies.
  Step ReadThrough(ChkFile& chk, bool take_notes) {
    Pass pass;
    if (take_notes && !index_.signatures().empty()) pass.finder.emplace(index_.signatures());
    pass.looking = CanBeginABlock(signature_);
    std::vector<char>& buffer = Buffer();
    while (pass.NeedsBytes()) {
      const Result<std::size_t> got = chk.reader->Read(buffer.data(), buffer.size());
      if (!got) return got.error();
      pass.at_end = *got < buffer.size();
      const Step taken = TakeBytes(chk, pass, buffer.data(), *got);
      if (Ends(taken)) return taken;
      pass.offset += *got;
      file_done_ = pass.offset;
      if (!Tick()) return false;
    }
    if (pass.finder && (pass.finder->done() || (pass.at_end && pass.offset == chk.info.size))) {
      index_.Keep(chk.number, chk.info, pass.finder->first_blocks());
    }
    if (planner_) return pass.match ? CutFrom(chk, *pass.match) : Step(true);
    if (pass.copy) {
      if (!pass.at_end) {
        const Step copied = CopyRest(*pass.copy, *chk.reader);
        if (Ends(copied)) return copied;
      }
      if (Status finished = FinishCopy(*pass.copy, pass.copy_identity); !finished) {
        return finished.error();
      }
    }
    return true;
  }

  // The next bytes of the pass, from its offset on: for the index, the block test and the copy.
  Step TakeBytes(const ChkFile& chk, Pass& pass, const char* bytes, std::size_t count) {
    if (pass.offset == 0) {
      tally_.misses.See(chk.number, std::string_view(bytes, count), index_.signatures(),
                        signature_);
    }
    if (pass.finder && !pass.finder->done()) pass.finder->Feed(pass.offset, bytes, count);
    std::size_t copy_from = 0;
    if (pass.looking) {
      copy_from = FirstBlockBeginningWith(bytes, count, signature_);
      if (copy_from == std::string::npos) return true;
      pass.looking = false;
      if (planner_) {
        // The files are written once the block is known, each to its planned end.
        pass.match = pass.offset + copy_from;
        return true;
      }
      Result<CopyStart> start = StartCopy(chk, pass.offset + copy_from);
      if (!start) return start.error();
      if (!start->go_on) return false;
      pass.copy = std::move(start->copy);
      pass.copy_identity = start->identity;
    }
    if (pass.copy) {
      return AppendToCopy(*pass.copy, std::string_view(bytes + copy_from, count - copy_from));
    }
    return true;
  }

  // What ReadThrough would do, from the notes of an unchanged CHK file.
  Step CopyFromNotes(ChkFile& chk, std::uint64_t first_block) {
    if (first_block == kNoBlock) return true;
    if (planner_) return CutFrom(chk, first_block * kBlockSize);
    Result<CopyStart> start = StartCopy(chk, first_block * kBlockSize);
    if (!start) return start.error();
    if (!start->go_on || !start->copy) return start->go_on;
    file_done_ = start->copy->next_offset();
    if (Status moved = chk.reader->Seek(start->copy->next_offset()); !moved) return moved.error();
    const Step copied = CopyRest(*start->copy, *chk.reader);
    if (Ends(copied)) return copied;
    if (Status finished = FinishCopy(*start->copy, start->identity); !finished) {
      return finished.error();
    }
    return true;
  }

  // FileEnds=cut: writes the file that begins at offset match to the end the planner gives, and,
  // after a file cut inside the CHK file, each further one that begins at a block after its end.
  // A file joined with another CHK file's bytes or copied to the end is the last. A find whose
  // bytes are no file of the type, or whose content is of another type of the table with the same
  // signature, is not written; the search goes on at the next block, or after the file's end
  // where it was cut inside the CHK file.
  Step CutFrom(ChkFile& chk, std::uint64_t match) {
    for (std::uint32_t number = 1;;) {
      Result<EndPlan> planned =
          planner_->Plan(file_type_, *chk.reader, chk.number, chk.info, match);
      if (!planned) return planned.error();
      const EndPlan& plan = *planned;
      const std::string written_as = OtherTypeOfContent(plan);
      if (plan.not_a_file || !written_as.empty()) {
        ++(plan.not_a_file ? tally_.ends.not_a_file : tally_.ends.other_type);
        events_.FindLeftOut(RecoveredPath(chk.name, file_type_, number), chk.name, match,
                            written_as);
        if (!plan.not_a_file && plan.how != HowEnded::kCut) return true;
        const std::uint64_t end = match + std::max<std::uint64_t>(plan.head_bytes, 1);
        std::optional<std::uint64_t> next;
        const Step found = FindFrom(chk, (end + kBlockSize - 1) / kBlockSize * kBlockSize, next);
        if (Ends(found)) return found;
        if (!next) return true;
        match = *next;
        continue;
      }
      Result<CopyStart> start = StartCopy(chk, match, number++);
      if (!start) return start.error();
      if (!start->go_on) return false;
      if (!start->copy) return true;  // refused, as without cutting: nothing more from this file
      RecoveredFile& copy = *start->copy;
      if (writing_) {
        writing_->length = plan.head_bytes + (plan.how == HowEnded::kJoined ? plan.tail_bytes : 0);
      }
      if (Status moved = chk.reader->Seek(match); !moved) return moved.error();
      file_done_ = match;
      const Step head = CopySome(copy, *chk.reader, plan.head_bytes, /*of_this_chk=*/true);
      if (Ends(head)) return head;
      // Fewer bytes than planned: another program made the CHK file shorter meanwhile.
      if (copy.bytes_written() < plan.head_bytes) return BecameShorter(chk.path);
      std::string tail_name;
      if (plan.how == HowEnded::kJoined) {
        tail_name = names_[plan.tail_file];
        const Step tail = CopySome(copy, *plan.tail, plan.tail_bytes, /*of_this_chk=*/false);
        if (Ends(tail)) return tail;
        if (copy.bytes_written() < plan.head_bytes + plan.tail_bytes) {
          return BecameShorter(plan.tail->path());
        }
      }
      if (Status finished = FinishCopy(copy, start->identity); !finished) return finished.error();
      NoteEnd(plan.how, chk.name, tail_name, start->identity);
      events_.FileEnded(start->path, copy.bytes_written(), plan.how, chk.name, tail_name);
      if (plan.how != HowEnded::kCut) return true;

      const std::uint64_t end = match + plan.head_bytes;
      std::optional<std::uint64_t> next;
      const Step found = FindFrom(chk, (end + kBlockSize - 1) / kBlockSize * kBlockSize, next);
      if (Ends(found)) return found;
      if (!next) return true;
      match = *next;
    }
  }

  // The type of the table, other than this scan's, that the planned file's content shows and that
  // shares this scan's signature: the file is written by that type's scan alone. Empty text where
  // the content tells no such type.
  std::string OtherTypeOfContent(const EndPlan& plan) const {
    if (plan.content_type.empty() || EqualsIgnoringAsciiCase(plan.content_type, file_type_)) {
      return {};
    }
    for (const std::string& other : sharing_) {
      if (EqualsIgnoringAsciiCase(other, plan.content_type)) return other;
    }
    return {};
  }

  // The first block at or after offset `from` (a block start) that begins with the signature,
  // read through the buffer from there; false when an event said stop.
  Step FindFrom(ChkFile& chk, std::uint64_t from, std::optional<std::uint64_t>& found) {
    if (!CanBeginABlock(signature_) || from >= chk.info.size) return true;
    if (Status moved = chk.reader->Seek(from); !moved) return moved.error();
    std::vector<char>& buffer = Buffer();
    for (std::uint64_t offset = from;;) {
      const Result<std::size_t> read = chk.reader->Read(buffer.data(), buffer.size());
      if (!read) return read.error();
      const std::size_t got = *read;
      if (got == 0) return true;
      const std::size_t at = FirstBlockBeginningWith(buffer.data(), got, signature_);
      file_done_ = std::max(file_done_, offset + (at == std::string::npos ? got : at));
      if (at != std::string::npos) {
        found = offset + at;
        return true;
      }
      offset += got;
      if (!Tick()) return false;
      if (got < buffer.size()) return true;
    }
  }

  // Counts how a recovered file ended, and notes it with the file's record, so that a later copy
  // that replaces the file takes it out of the counts again (DropEnd).
  void NoteEnd(HowEnded how, const std::string& chk_name, const std::string& tail_name,
               const std::optional<FileIdentity>& identity) {
    std::string join = how == HowEnded::kJoined ? chk_name + "+" + tail_name : std::string();
    switch (how) {
      case HowEnded::kCut:
        ++tally_.ends.cut;
        break;
      case HowEnded::kJoined:
        ++tally_.ends.joined;
        // The same join made for another type of the same signature (EXE and DLL) is named once.
        if (std::find(tally_.ends.joins.begin(), tally_.ends.joins.end(), join) ==
            tally_.ends.joins.end()) {
          tally_.ends.joins.push_back(join);
        }
        break;
      case HowEnded::kCopiedToEnd:
        ++tally_.ends.copied_to_end;
        break;
    }
    if (!identity) return;
    if (const auto it = tally_.recovered_files.find(*identity);
        it != tally_.recovered_files.end()) {
      it->second.ended = how;
      it->second.join = std::move(join);
    }
  }

  // A recovered file that a later copy replaced no longer counts among the ends; its join is
  // named as long as another file that exists was made by it.
  void DropEnd(const RecoveredFileRecord& replaced) {
    if (!replaced.ended) return;
    switch (*replaced.ended) {
      case HowEnded::kCut:
        --tally_.ends.cut;
        break;
      case HowEnded::kJoined: {
        --tally_.ends.joined;
        const bool still_made =
            std::any_of(tally_.recovered_files.begin(), tally_.recovered_files.end(),
                        [&](const auto& entry) { return entry.second.join == replaced.join; });
        if (!still_made) std::erase(tally_.ends.joins, replaced.join);
        break;
      }
      case HowEnded::kCopiedToEnd:
        --tally_.ends.copied_to_end;
        break;
    }
  }

  // Copies count bytes of `from` from its read position into the copy; the window breathes
  // between the steps. Bytes of the CHK file being read count for its progress.
  Step CopySome(RecoveredFile& copy, ReadableFile& from, std::uint64_t count, bool of_this_chk) {
    return copy.CopySome(from, count, tuning_.copy_step_bytes,
                         [this, of_this_chk](std::uint64_t copied) {
                           tally_.summary.bytes_recovered += copied;
                           if (writing_) writing_->written += copied;
                           if (of_this_chk) file_done_ += copied;
                           return Tick();
                         });
  }

  // Creates the recovered file for a copy from offset start, unless its name is that of a CHK
  // file of the source folder: that copy is refused, so CHK files never change. number: the n-th
  // file of the type in this CHK file (more than one only with FileEnds=cut).
  Result<CopyStart> StartCopy(const ChkFile& chk, std::uint64_t start, std::uint32_t number = 1) {
    const std::string recovered = RecoveredPath(chk.name, file_type_, number);
    const Result<std::optional<FileInfo>> found = files_.InfoOfPath(recovered);
    if (!found) return found.error();
    const std::optional<FileInfo>& existing = *found;
    if (existing && IsChkFile(*existing, chk.info)) {
      ++tally_.summary.copies_refused;
      return CopyStart{Shown(events_.CopyRefused(recovered, Progress())), nullptr, std::nullopt,
                       recovered};
    }
    Result<std::unique_ptr<WritableFile>> opened = files_.OpenForWriting(recovered);
    if (!opened) return opened.error();
    auto copy = std::make_unique<RecoveredFile>(std::move(*opened), start);
    writing_ = Writing{recovered, chk.info.size > start ? chk.info.size - start : 0, 0};
    // The file now at the name is the one written to. Where it is the file that was there before
    // (cut and written again, not a link put aside for a new file) and this run recovered that
    // file, the new copy replaces it.
    std::optional<FileIdentity> identity;
    std::optional<RecoveredFileRecord> replaced;
    const Result<std::optional<FileInfo>> now = files_.InfoOfPath(recovered);
    if (!now) return now.error();
    if (const std::optional<FileInfo>& created = *now) {
      identity = Identity(*created);
      if (existing && Identity(*existing) == *identity) replaced = TakeRecord(*identity);
      tally_.recovered_files[*identity] = RecoveredFileRecord{
          static_cast<std::uint32_t>(chk.number), type_number_, 0, number, {}, {}};
    }
    if (replaced) {
      tally_.summary.bytes_recovered -= replaced->bytes;
      DropEnd(*replaced);
      events_.CopyReplaced(recovered, chk.path,
                           RecoveredPath(names_[replaced->chk_file],
                                         tally_.file_types[replaced->file_type], replaced->number),
                           source_folder_ + names_[replaced->chk_file]);
    } else {
      ++tally_.summary.files_recovered;
    }
    return CopyStart{Shown(events_.CopyStarted(recovered, Progress())), std::move(copy), identity,
                     recovered};
  }

  std::string RecoveredPath(const std::string& chk_name, const std::string& file_type,
                            std::uint32_t number = 1) const {
    const std::string suffix = number > 1 ? "-" + std::to_string(number) : "";
    return dest_folder_ + BaseName(FileNamePart(chk_name)) + suffix + "." + file_type;
  }

  static FileIdentity Identity(const FileInfo& info) { return {info.device, info.inode}; }

  // The record of the recovered file with that identity, taken out of the tally; nothing when
  // the file is none that this run recovered.
  std::optional<RecoveredFileRecord> TakeRecord(const FileIdentity& identity) {
    const auto it = tally_.recovered_files.find(identity);
    if (it == tally_.recovered_files.end()) return std::nullopt;
    const RecoveredFileRecord record = it->second;
    tally_.recovered_files.erase(it);
    return record;
  }

  // Closes a whole copy and notes its size, which the summary drops should a later copy of the
  // run replace it.
  Status FinishCopy(RecoveredFile& copy, const std::optional<FileIdentity>& identity) {
    if (Status closed = copy.Close(); !closed) return closed;
    writing_.reset();
    if (!identity) return {};
    if (const auto it = tally_.recovered_files.find(*identity);
        it != tally_.recovered_files.end()) {
      it->second.bytes = copy.bytes_written();
    }
    return {};
  }

  bool IsChkFile(const FileInfo& info, const FileInfo& being_read) const {
    if (info.SameFileAs(being_read)) return true;
    return std::binary_search(chk_files_.begin(), chk_files_.end(),
                              std::make_pair(info.device, info.inode));
  }

  Step AppendToCopy(RecoveredFile& copy, std::string_view bytes) {
    if (Status appended = copy.Append(bytes); !appended) return appended.error();
    tally_.summary.bytes_recovered += bytes.size();
    if (writing_) writing_->written += bytes.size();
    return true;
  }

  // The rest of the CHK file, from its read position, through the copy step.
  Step CopyRest(RecoveredFile& copy, ReadableFile& chk) {
    return CopySome(copy, chk, std::numeric_limits<std::uint64_t>::max(), /*of_this_chk=*/true);
  }

  std::vector<char>& Buffer() {
    const std::size_t size = std::max(kBlockSize, tuning_.buffer_bytes / kBlockSize * kBlockSize);
    if (buffer_.size() != size) buffer_.resize(size);
    return buffer_;
  }

  // After an event at which the window served its events: the next pulse is due a pulse interval
  // from now.
  bool Shown(bool go_on) {
    last_pulse_ = std::chrono::steady_clock::now();
    return go_on;
  }

  // Lets the window breathe about every pulse interval of work between the events.
  bool Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_pulse_ < tuning_.pulse_interval) return true;
    last_pulse_ = now;
    return events_.Working(Progress());
  }

  RunProgress Progress() const {
    RunProgress p;
    p.types_done = tally_.types_done;
    p.types_total = std::max(tally_.types_announced, tally_.types_done + 1);
    p.file_bytes_done = file_done_;
    p.file_bytes_total = std::max(file_total_, file_done_);
    p.run_bytes_done = tally_.run_bytes_done + file_done_;
    const auto types_left = static_cast<std::uint64_t>(p.types_total - p.types_done);
    p.run_bytes_total =
        std::max(p.run_bytes_done, run_bytes_at_start_ + listing_bytes_ * types_left);
    return p;
  }

  FileServices& files_;
  ScanEvents& events_;
  const ScanTuning& tuning_;
  MatchIndex& index_;
  RunTally& tally_;
  const std::string& dest_folder_;
  const std::string source_folder_;
  const std::vector<std::string>& names_;  // the run's CHK files
  const std::string& file_type_;
  const std::uint32_t type_number_;  // the type's place in tally_.file_types
  const std::string& signature_;
  const int slot_;  // of the signature among the announced ones; -1 when not announced
  const std::uint64_t run_bytes_at_start_;
  FileEndPlanner* const planner_;
  // The other types of the announced table with this scan's signature.
  const std::vector<std::string> sharing_;

  std::vector<std::pair<std::uint64_t, std::uint64_t>> chk_files_;  // device and inode
  std::uint64_t listing_bytes_ = 0;
  std::vector<char> buffer_;
  std::optional<Writing> writing_;

  // The CHK file being read.
  std::uint64_t file_total_ = 0;
  std::uint64_t file_done_ = 0;

  std::chrono::steady_clock::time_point last_pulse_ = std::chrono::steady_clock::now();
};

std::string WhyNotAFileType(const std::string& file_type) {
  if (file_type.find(Separator()) != std::string::npos) {
    return std::string("a file name cannot hold \"") + Separator() + "\"";
  }
  if (file_type.find('\0') != std::string::npos) return "a file name cannot hold a zero byte";
  if (file_type == "." || file_type == "..") return "\".\" and \"..\" are not file types";
  return {};
}

}  // namespace

std::string FileTypeError(const std::string& file_type) {
  const std::string why = WhyNotAFileType(file_type);
  if (why.empty()) return {};
  return "Cannot recover the file type \"" + file_type + "\": " + why;
}

Result<std::vector<std::string>> ListChkFiles(FileServices& files, const std::string& source_spec) {
  return files.ListNormalFiles(FolderPart(source_spec) + "*.chk");
}

RecoveryRun::RecoveryRun(FileServices& files, ScanEvents& events, RunPlan plan,
                         std::vector<std::string> chk_files)
    : files_(files), events_(events), plan_(std::move(plan)), chk_files_(std::move(chk_files)) {
  tally_.summary.destination = plan_.dest_folder;
}

RecoveryRun::RecoveryRun(FileServices& files, ScanEvents& events, RunPlan plan)
    : RecoveryRun(files, events, plan, {}) {
  Result<std::vector<std::string>> listed = ListChkFiles(files, plan_.source_spec);
  if (listed) {
    chk_files_ = std::move(*listed);
  } else {
    listing_failed_ = listed.error();
  }
}

void RecoveryRun::Announce(const std::vector<std::string>& signatures,
                           std::vector<std::string> file_types) {
  index_ = MatchIndex(signatures, chk_files_.size());
  signatures_ = signatures;
  file_types_ = std::move(file_types);
  tally_.types_announced = static_cast<int>(signatures.size());
}

Result<ScanEnd> RecoveryRun::RecoverFileType(const std::string& file_type,
                                             const std::string& signature) {
  if (!FileTypeError(file_type).empty()) return ScanEnd::kInvalidFileType;
  if (listing_failed_) return *listing_failed_;
  if (file_ends_ == FileEndsMode::kCut && !planner_) {
    // A CHK file that begins with a signature of the table is no rest of another file. Without
    // announced signatures, this type's own counts.
    std::vector<std::string> signatures = signatures_;
    if (signatures.empty()) signatures.push_back(signature);
    planner_ = std::make_unique<FileEndPlanner>(files_, FolderPart(plan_.source_spec), chk_files_,
                                                std::move(signatures));
  }
  std::vector<std::string> sharing;
  for (std::size_t i = 0; i < file_types_.size() && i < signatures_.size(); ++i) {
    if (signatures_[i] == signature && !EqualsIgnoringAsciiCase(file_types_[i], file_type)) {
      sharing.push_back(file_types_[i]);
    }
  }
  TypeScan scan(files_, events_, tuning_, index_, tally_, plan_, chk_files_, file_type, signature,
                planner_.get(), std::move(sharing));
  const Step scanned = scan.Run();
  if (!scanned) return scanned.error();
  return *scanned ? ScanEnd::kDone : ScanEnd::kCloseRequested;
}

RunSummary RecoveryRun::Summary() const {
  RunSummary summary = tally_.summary;
  summary.chk_files_read = tally_.chk_files_read;
  return summary;
}

}  // namespace tumbo
