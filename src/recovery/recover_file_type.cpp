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
  std::optional<FileId> copy_identity;
  std::uint64_t offset = 0;  // of the next byte to read
  bool at_end = false;
  std::optional<std::uint64_t> match;  // FileEnds=cut: the block that begins with the signature

  bool NeedsBytes() const { return !at_end && (looking || (finder && !finder->done())); }
  // Whether the index's notes tell all the file holds: every signature was found, or the whole
  // file was read as it is now.
  bool NotesComplete(std::uint64_t file_size) const {
    return finder && (finder->done() || (at_end && offset == file_size));
  }
};

// A step of the scan: true to go on, false where an event said stop; or the error that ended it.
using Step = Result<bool>;

// Whether a step ends the scan of the CHK file: an event said stop, or it failed.
bool Ends(const Step& step) { return !step || !*step; }

// Where the cut scan of a CHK file goes after one find.
struct NextFind {
  bool go_on = true;  // false: an event said stop
  // The first block at or after this offset is where the next file is looked for; nothing when
  // the CHK file is done with.
  std::optional<std::uint64_t> look_after;

  static NextFind Stop() { return {false, std::nullopt}; }
  static NextFind Done() { return {true, std::nullopt}; }
  static NextFind LookAfter(std::uint64_t offset) { return {true, offset}; }
};

// The first block start at or after offset.
std::uint64_t BlockAtOrAfter(std::uint64_t offset) {
  return (offset + kBlockSize - 1) / kBlockSize * kBlockSize;
}

// What happened at a block that begins with the signature.
struct CopyStart {
  bool go_on = true;
  std::unique_ptr<RecoveredFile> copy;  // null when the copy was refused
  std::optional<FileId> identity;       // of the recovered file, where it could be found
  std::string path;                     // of the recovered file
};

// The work of one RecoverFileType call.
class TypeScan {
 public:
  // planner: where recovered files end (FileEnds=cut); null to copy each to the end of its CHK
  // file.
  TypeScan(FileServices& files, ScanEvents& events, const ScanTuning& tuning, MatchIndex& index,
           RunTally& tally, const RunPlan& plan, const ChkFileSet& chk_files,
           const std::string& file_type, const std::string& signature, FileEndPlanner* planner,
           std::vector<std::string> sharing)
      : files_(files),
        events_(events),
        tuning_(tuning),
        index_(index),
        tally_(tally),
        dest_folder_(plan.dest_folder),
        chk_files_(chk_files),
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
    if (!Shown(events_.TypeStarted(file_type_, Progress()))) return false;
    for (std::size_t number = 0; number < chk_files_.size(); ++number) {
      const Step scanned = ScanChkFile(number);
      if (!scanned) return scanned;
      if (!*scanned) {
        TellIncomplete();
        return false;
      }
    }
    ++tally_.types_done;
    tally_.chk_files_read = chk_files_.size();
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

  Step ScanChkFile(std::size_t number) {
    const std::string path = chk_files_.PathOf(number);
    Result<std::unique_ptr<ReadableFile>> opened = files_.OpenForReading(path);
    if (!opened) return opened.error();
    ChkFile chk{number, chk_files_.name(number), path, std::move(*opened), {}};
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
    if (const Step read = ReadWhileNeeded(chk, pass); Ends(read)) return read;
    if (pass.NotesComplete(chk.info.size)) {
      index_.Keep(chk.number, chk.info, pass.finder->first_blocks());
    }
    if (planner_) return pass.match ? CutFrom(chk, *pass.match) : Step(true);
    return pass.copy ? EndPassCopy(chk, pass) : Step(true);
  }

  // Reads the CHK file from the pass's offset through the buffer until no one needs its bytes;
  // false when an event said stop.
  Step ReadWhileNeeded(ChkFile& chk, Pass& pass) {
    std::vector<char>& buffer = Buffer();
    while (pass.NeedsBytes()) {
      const Result<std::size_t> read = chk.reader->Read(buffer.data(), buffer.size());
      if (!read) return read.error();
      const std::size_t got = *read;
      pass.at_end = got < buffer.size();
      if (const Step taken = TakeBytes(chk, pass, buffer.data(), got); Ends(taken)) return taken;
      pass.offset += got;
      file_done_ = pass.offset;
      if (!Tick()) return false;
    }
    return true;
  }

  // Ends the copy that the pass started: the rest of the CHK file, then the close.
  Step EndPassCopy(ChkFile& chk, Pass& pass) {
    if (!pass.at_end) {
      if (const Step copied = CopyRest(*pass.copy, *chk.reader); Ends(copied)) return copied;
    }
    if (Status finished = FinishCopy(*pass.copy, pass.copy_identity); !finished) {
      return finished.error();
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
    if (const Step copied = CopyRest(*start->copy, *chk.reader); Ends(copied)) return copied;
    if (Status finished = FinishCopy(*start->copy, start->identity); !finished) {
      return finished.error();
    }
    return true;
  }

  // FileEnds=cut: writes the file that begins at offset match to the end the planner gives, and,
  // after a file cut inside the CHK file, each further one that begins at a block after its end.
  // A file joined with another CHK file's bytes or copied to the end is the last.
  Step CutFrom(ChkFile& chk, std::uint64_t match) {
    for (std::uint32_t number = 1;;) {
      const Result<EndPlan> plan =
          planner_->Plan(file_type_, *chk.reader, chk.number, chk.info, match);
      if (!plan) return plan.error();
      const std::string written_as = OtherTypeOfContent(*plan);
      const Result<NextFind> next =
          plan->not_a_file || !written_as.empty()
              ? Result<NextFind>(LeaveOut(chk, *plan, match, number, written_as))
              : WritePlanned(chk, *plan, match, number++);
      if (!next) return next.error();
      if (!next->go_on) return false;
      if (!next->look_after) return true;
      std::optional<std::uint64_t> found;
      const Step searched = FindFrom(chk, BlockAtOrAfter(*next->look_after), found);
      if (Ends(searched)) return searched;
      if (!found) return true;
      match = *found;
    }
  }

  // A find that is not written: its bytes are no file of the type, or its content is of another
  // type of the table with the same signature (written_as), whose scan writes it. The search goes
  // on at the next block, or after the file's end where it was cut inside the CHK file.
  NextFind LeaveOut(const ChkFile& chk, const EndPlan& plan, std::uint64_t match,
                    std::uint32_t number, const std::string& written_as) {
    ++(plan.not_a_file ? tally_.ends.not_a_file : tally_.ends.other_type);
    events_.FindLeftOut(RecoveredPath(chk.name, file_type_, number), chk.name, match, written_as);
    if (!plan.not_a_file && plan.how != HowEnded::kCut) return NextFind::Done();
    return NextFind::LookAfter(match + std::max<std::uint64_t>(plan.head_bytes, 1));
  }

  // Writes the n-th file of the type in this CHK file (number), which begins at offset match, as
  // the plan says; the search goes on after its end where it was cut inside the CHK file.
  Result<NextFind> WritePlanned(ChkFile& chk, const EndPlan& plan, std::uint64_t match,
                                std::uint32_t number) {
    Result<CopyStart> start = StartCopy(chk, match, number);
    if (!start) return start.error();
    if (!start->go_on) return NextFind::Stop();
    if (!start->copy) return NextFind::Done();  // refused, as without cutting: nothing more here
    RecoveredFile& copy = *start->copy;
    const bool joined = plan.how == HowEnded::kJoined;
    if (writing_) writing_->length = plan.head_bytes + (joined ? plan.tail_bytes : 0);
    const Step copied = CopyPlanned(chk, plan, match, copy);
    if (!copied) return copied.error();
    if (!*copied) return NextFind::Stop();
    const std::string tail_name = joined ? chk_files_.name(plan.tail_file) : std::string();
    if (Status finished = FinishCopy(copy, start->identity); !finished) return finished.error();
    NoteEnd(plan.how, chk.name, tail_name, start->identity);
    events_.FileEnded(start->path, copy.bytes_written(), plan.how, chk.name, tail_name);
    if (plan.how != HowEnded::kCut) return NextFind::Done();
    return NextFind::LookAfter(match + plan.head_bytes);
  }

  // Copies what the plan names: the head from offset match of the CHK file, and for a join the
  // tail from the other CHK file. Fewer bytes than planned mean that another program made a
  // file shorter meanwhile: a failed read that names it. False when an event said stop.
  Step CopyPlanned(ChkFile& chk, const EndPlan& plan, std::uint64_t match, RecoveredFile& copy) {
    if (Status moved = chk.reader->Seek(match); !moved) return moved.error();
    file_done_ = match;
    const Step head = CopySome(copy, *chk.reader, plan.head_bytes, /*of_this_chk=*/true);
    if (Ends(head)) return head;
    if (copy.bytes_written() < plan.head_bytes) return BecameShorter(chk.path);
    if (plan.how != HowEnded::kJoined) return true;
    const Step tail = CopySome(copy, *plan.tail, plan.tail_bytes, /*of_this_chk=*/false);
    if (Ends(tail)) return tail;
    if (copy.bytes_written() < plan.head_bytes + plan.tail_bytes) {
      return BecameShorter(plan.tail->path());
    }
    return true;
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
  // Another type of the same signature may have searched from there already (the index notes
  // it); what it found is taken as it is, else the search is noted for the types after this one.
  Step FindFrom(ChkFile& chk, std::uint64_t from, std::optional<std::uint64_t>& found) {
    if (!CanBeginABlock(signature_) || from >= chk.info.size) return true;
    const bool noted = slot_ >= 0 && index_.HasNotesFor(chk.number, chk.info);
    if (noted) {
      if (const std::optional<std::uint64_t> next =
              index_.NextBlock(chk.number, slot_, from / kBlockSize)) {
        if (*next != kNoBlock) found = *next * kBlockSize;
        file_done_ = std::max(file_done_, found.value_or(chk.info.size));
        return true;
      }
    }
    if (const Step read = ReadOnTo(chk, from, found); Ends(read)) return read;
    if (noted) {
      index_.NoteNextBlock(chk.number, slot_, from / kBlockSize,
                           found ? *found / kBlockSize : kNoBlock);
    }
    return true;
  }

  // FindFrom's search through the buffer; false when an event said stop.
  Step ReadOnTo(ChkFile& chk, std::uint64_t from, std::optional<std::uint64_t>& found) {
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
               const std::optional<FileId>& identity) {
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
    std::optional<FileId> identity;
    std::optional<RecoveredFileRecord> replaced;
    const Result<std::optional<FileInfo>> now = files_.InfoOfPath(recovered);
    if (!now) return now.error();
    if (const std::optional<FileInfo>& created = *now) {
      identity = created->id;
      if (existing && existing->id == *identity) replaced = TakeRecord(*identity);
      tally_.recovered_files[*identity] = RecoveredFileRecord{
          static_cast<std::uint32_t>(chk.number), type_number_, 0, number, {}, {}};
    }
    if (replaced) {
      tally_.summary.bytes_recovered -= replaced->bytes;
      DropEnd(*replaced);
      events_.CopyReplaced(recovered, chk.path,
                           RecoveredPath(chk_files_.name(replaced->chk_file),
                                         tally_.file_types[replaced->file_type], replaced->number),
                           chk_files_.PathOf(replaced->chk_file));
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

  // The record of the recovered file with that identity, taken out of the tally; nothing when
  // the file is none that this run recovered.
  std::optional<RecoveredFileRecord> TakeRecord(const FileId& identity) {
    const auto it = tally_.recovered_files.find(identity);
    if (it == tally_.recovered_files.end()) return std::nullopt;
    const RecoveredFileRecord record = it->second;
    tally_.recovered_files.erase(it);
    return record;
  }

  // Closes a whole copy and notes its size, which the summary drops should a later copy of the
  // run replace it.
  Status FinishCopy(RecoveredFile& copy, const std::optional<FileId>& identity) {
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
    return info.id == being_read.id || chk_files_.ids().Contains(info.id);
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

  ScanProgress Progress() const {
    ScanProgress p;
    p.types_done = tally_.types_done;
    p.types_total = std::max(tally_.types_announced, tally_.types_done + 1);
    p.file_bytes_done = file_done_;
    p.file_bytes_total = std::max(file_total_, file_done_);
    p.run_bytes_done = tally_.run_bytes_done + file_done_;
    const auto types_left = static_cast<std::uint64_t>(p.types_total - p.types_done);
    // What is left is told by the CHK files' sizes as listed; a file that another program changed
    // since moves the total only as far as what was read of it.
    p.run_bytes_total =
        std::max(p.run_bytes_done, run_bytes_at_start_ + chk_files_.listed_bytes() * types_left);
    return p;
  }

  FileServices& files_;
  ScanEvents& events_;
  const ScanTuning& tuning_;
  MatchIndex& index_;
  RunTally& tally_;
  const std::string& dest_folder_;
  const ChkFileSet& chk_files_;
  const std::string& file_type_;
  const std::uint32_t type_number_;  // the type's place in tally_.file_types
  const std::string& signature_;
  const int slot_;  // of the signature among the announced ones; -1 when not announced
  const std::uint64_t run_bytes_at_start_;
  FileEndPlanner* const planner_;
  // The other types of the announced table with this scan's signature.
  const std::vector<std::string> sharing_;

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

RecoveryRun::RecoveryRun(FileServices& files, ScanEvents& events, RunPlan plan,
                         ChkFileSet chk_files)
    : files_(files), events_(events), plan_(std::move(plan)), chk_files_(std::move(chk_files)) {
  tally_.summary.destination = plan_.dest_folder;
}

RecoveryRun::RecoveryRun(FileServices& files, ScanEvents& events, RunPlan plan)
    : RecoveryRun(files, events, plan, ChkFileSet()) {
  Result<ChkFileSet> listed = ChkFileSet::List(files, plan_.source_spec);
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
    planner_ = std::make_unique<FileEndPlanner>(files_, chk_files_, std::move(signatures));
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

RecoveryTotals RecoveryRun::Summary() const {
  RecoveryTotals summary = tally_.summary;
  summary.chk_files_read = tally_.chk_files_read;
  return summary;
}

}  // namespace tumbo
