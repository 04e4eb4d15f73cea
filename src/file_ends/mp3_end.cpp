// MP3: the ID3v2 tags at the start, each skipped by its size (and its footer), then the chain of
// MPEG audio frames, each frame's length told by its header (version, layer, bit rate, sample
// rate, padding), then an optional APE tag and an ID3v1 tag. The file ends after the last frame
// of the chain, or after the tags that follow it.
//
// The chain is trusted only after a run of frames alike in version, layer, sample rate and
// channel count; a stream may change those between frames (recordings joined into one), where a
// run of frames of the new kind follows the change. Files joined end to end are one file too:
// where a new ID3v2 tag or a run of frames begins right after the tags or frames, the walk goes
// on from there. Where something else follows, the data after it is looked through for a new run
// of frames of any kind: finding one means the stream may go on past damage, and the end is
// unknown, unless a new ID3v2 tag (another file) comes first. A free-format stream, whose frame
// lengths the headers do not tell, has no known end.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

constexpr int kTrustedRun = 4;                     // frames in a row before the chain is trusted
constexpr int kResyncRun = 3;                      // frames in a row that show the stream going on
constexpr std::uint64_t kResyncReach = 64 * 1024;  // how far past the chain to look for them
constexpr std::uint64_t kZeroPaddingReach = 64 * 1024;

struct FrameHeader {
  int version = 0;  // 1 for MPEG-1, 2 for MPEG-2, 3 for MPEG-2.5
  int layer = 0;
  int sample_rate_index = 0;
  bool mono = false;
  std::uint64_t length = 0;
  bool free_format = false;

  bool SameStream(const FrameHeader& other) const {
    return version == other.version && layer == other.layer &&
           sample_rate_index == other.sample_rate_index && mono == other.mono;
  }
};

// Bit rates in kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index].
constexpr std::array<std::array<std::array<int, 15>, 3>, 2> kBitRates = {{
    {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}},
    {{{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}},
}};
constexpr std::array<int, 3> kSampleRates = {44100, 48000, 32000};  // MPEG-1; halved, quartered

std::optional<FrameHeader> ReadFrameHeader(std::string_view bytes) {
  const auto b = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
  if (b(0) != 0xFF || (b(1) & 0xE0) != 0xE0) return std::nullopt;
  const int version_bits = (b(1) >> 3) & 3;
  const int layer_bits = (b(1) >> 1) & 3;
  const int bit_rate_index = b(2) >> 4;
  const int sample_rate_index = (b(2) >> 2) & 3;
  if (version_bits == 1 || layer_bits == 0 || bit_rate_index == 15 || sample_rate_index == 3 ||
      (b(3) & 3) == 2) {
    return std::nullopt;
  }
  FrameHeader header;
  header.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 3;
  header.layer = 4 - layer_bits;
  header.sample_rate_index = sample_rate_index;
  header.mono = (b(3) >> 6) == 3;
  if (bit_rate_index == 0) {
    header.free_format = true;
    return header;
  }
  const std::uint64_t bit_rate =
      1000ull * kBitRates[header.version == 1 ? 0 : 1][header.layer - 1][bit_rate_index];
  const std::uint64_t sample_rate = kSampleRates[sample_rate_index] >> (header.version == 1   ? 0
                                                                        : header.version == 2 ? 1
                                                                                              : 2);
  const std::uint64_t padding = (b(2) >> 1) & 1;
  if (header.layer == 1) {
    header.length = (12 * bit_rate / sample_rate + padding) * 4;
  } else if (header.layer == 3 && header.version != 1) {
    header.length = 72 * bit_rate / sample_rate + padding;
  } else {
    header.length = 144 * bit_rate / sample_rate + padding;
  }
  return header;
}

std::optional<FrameHeader> FrameHeaderAt(const ByteSource& data, std::uint64_t offset) {
  const std::optional<std::string> bytes = file_ends::BytesAt(data, offset, 4);
  if (!bytes) return std::nullopt;
  return ReadFrameHeader(*bytes);
}

// Whether `run` frames like `like` follow one another from offset (frames cut by the end of the
// data count as following); reached_end is set where the answer rests on where the data ends.
bool RunOfFramesAt(const ByteSource& data, std::uint64_t offset, const FrameHeader& like, int run,
                   bool* reached_end = nullptr) {
  for (int i = 0; i < run; ++i) {
    if (offset >= data.size()) {
      if (reached_end != nullptr) *reached_end = true;
      return i > 0;
    }
    if (offset + 4 > data.size() && reached_end != nullptr) *reached_end = true;
    const std::optional<FrameHeader> header = FrameHeaderAt(data, offset);
    if (!header || header->free_format || !header->SameStream(like)) return false;
    offset += header->length;
  }
  return true;
}

// The size of the ID3v2 tag at offset with its header and footer, or nothing where there is no
// sound tag header there.
std::optional<std::uint64_t> Id3v2SizeAt(const ByteSource& data, std::uint64_t offset) {
  const std::optional<std::string> header = file_ends::BytesAt(data, offset, 10);
  if (!header || header->compare(0, 3, "ID3") != 0) return std::nullopt;
  const auto b = [&](int i) { return static_cast<unsigned char>((*header)[i]); };
  if (b(3) < 2 || b(3) > 4 || b(4) == 0xFF) return std::nullopt;
  std::uint64_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if (b(i) >= 0x80) return std::nullopt;
    size = size << 7 | b(i);
  }
  const bool footer = b(3) == 4 && (b(5) & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

// Whether a run of frames (of any kind) begins at offset.
bool RunBeginsAt(const ByteSource& data, std::uint64_t offset, int run,
                 bool* reached_end = nullptr) {
  if (offset + 4 > data.size() && reached_end != nullptr) *reached_end = true;
  const std::optional<FrameHeader> header = FrameHeaderAt(data, offset);
  return header && !header->free_format && RunOfFramesAt(data, offset, *header, run, reached_end);
}

// Whether the stream seems to go on somewhere in the data after offset: a run of frames before
// any new ID3v2 tag.
bool StreamGoesOnAfter(const ByteSource& data, std::uint64_t offset) {
  const std::string window = file_ends::BytesUpTo(data, offset, kResyncReach);
  for (std::size_t at = 0; at + 4 <= window.size(); ++at) {
    if (window.compare(at, 3, "ID3") == 0 && Id3v2SizeAt(data, offset + at)) return false;
    if (static_cast<unsigned char>(window[at]) == 0xFF &&
        RunBeginsAt(data, offset + at, kResyncRun)) {
      return true;
    }
  }
  return false;
}

// A frame of the chain that a remembered head (head_memo.h) holds, the last one before the walk
// read past the head or had an answer rest on where the head ends: the walk goes on from there
// for each rest joined with the head.
struct ChainPlace {
  std::uint64_t at = 0;
  std::uint64_t checked = 0;
  FrameHeader stream;
  int frames = 0;
};
struct Mp3Place final : file_ends::HeadMemo::Entry {
  explicit Mp3Place(const ChainPlace& place) : place(place) {}
  ChainPlace place;
};

// The walk: tags and frames, part after part of the files joined end to end. The cursor stands
// where the walk is (the file's end so far) and carries how far the content was checked: tag
// headers, frame headers and tags' markers.
class Mp3Walk {
 public:
  explicit Mp3Walk(const ReaderInput& input)
      : data_(input.data),
        cursor_(input.data),
        memo_(file_ends::MemoOf(input)),
        head_alone_(memo_ && memo_->head_size == data_.size()),
        kept_(memo_ && !head_alone_ ? memo_->memo.Find<const Mp3Place>(kKey) : nullptr) {}

  FileEnd Run() {
    // One pass for each file of those joined end to end.
    for (bool first_part = true;; first_part = false) {
      if (kept_ != nullptr) {
        Resume();
      } else if (const std::optional<FileEnd> stop = BeginPart(first_part)) {
        return *stop;
      }
      if (const std::optional<FileEnd> stop = FollowFrames()) return *stop;
      if (frames_ < kTrustedRun) return FileEnd::Unknown();
      if (at() == data_.size()) return Complete();
      if (const std::optional<FileEnd> stop = AfterFrames()) return *stop;
    }
  }

 private:
  static constexpr file_ends::HeadMemo::Key kKey{file_ends::HeadMemo::kMp3Frames, 0, 0, 0};

  std::uint64_t at() const { return cursor_.offset(); }

  FileEnd Complete() const { return cursor_.Complete(at(), EndEvidence::kStructure); }
  FileEnd GoesOn() {
    if (head_alone_ && noted_) memo_->memo.Keep(kKey, std::make_unique<Mp3Place>(*noted_));
    return cursor_.GoesOn(0, EndEvidence::kStructure);
  }

  // Goes on from the place that the head's walk kept.
  void Resume() {
    cursor_.Seek(kept_->place.at);
    cursor_.CheckedTo(kept_->place.checked);
    stream_ = kept_->place.stream;
    frames_ = kept_->place.frames;
    kept_ = nullptr;
  }

  // The ID3v2 tags and the zero bytes before a part's first frame, and that frame; an answer
  // where the part ends before its frames begin.
  std::optional<FileEnd> BeginPart(bool first_part) {
    frames_ = 0;
    bool tagged = false;
    while (const std::optional<std::uint64_t> tag = Id3v2SizeAt(data_, at())) {
      cursor_.CheckedTo(at() + 10);
      if (*tag > data_.size() - at()) return GoesOn();
      cursor_.Skip(*tag);
      tagged = true;
    }
    // Some writers leave zero bytes between the tag and the first frame.
    if (first_part || tagged) {
      const std::uint64_t from = at();
      while (cursor_.Peek() == 0 && at() - from < kZeroPaddingReach) cursor_.Next();
      if (cursor_.AtEnd()) return GoesOn();
    }
    const std::optional<FrameHeader> first = FrameHeaderAt(data_, at());
    if (!first) return at() + 4 > data_.size() ? GoesOn() : FileEnd::Unknown();
    if (first->free_format) return FileEnd::Unknown();
    stream_ = *first;
    return std::nullopt;
  }

  // The chain of frames from the cursor on; an answer where the data ends inside it, nothing
  // where something that is no frame of the stream follows it.
  std::optional<FileEnd> FollowFrames() {
    while (!cursor_.AtEnd()) {
      if (head_alone_ && !reached_end_) {
        noted_ = ChainPlace{at(), cursor_.checked_to(), stream_, frames_};
      }
      const std::optional<FrameHeader> header = FrameHeaderAt(data_, at());
      if (!header) {
        if (at() + 4 > data_.size()) return GoesOn();  // a frame header cut by the end of the data
        return std::nullopt;
      }
      if (header->free_format) return std::nullopt;
      if (!header->SameStream(stream_)) {
        if (!RunOfFramesAt(data_, at(), *header, kTrustedRun, &reached_end_)) return std::nullopt;
        stream_ = *header;
      }
      cursor_.CheckedTo(at() + 4);
      if (!cursor_.Skip(header->length)) return GoesOn();
      ++frames_;
    }
    return std::nullopt;
  }

  // Whether a tag that begins with marker and is tag_size bytes long is cut by the data's end.
  bool CutShort(std::string_view marker, std::size_t tag_size) const {
    const std::string rest = file_ends::BytesUpTo(data_, at(), tag_size);
    return rest.size() < tag_size && marker.starts_with(rest.substr(0, marker.size()));
  }

  // Tags after the frames: an APE tag with its header, then an ID3v1 tag; then another file
  // joined right on (nothing: the walk goes on with it), or the file's end.
  std::optional<FileEnd> AfterFrames() {
    // A tag that the end of the data cuts leaves the file going on.
    if (CutShort("APETAGEX", 32)) return GoesOn();
    if (const std::optional<FileEnd> stop = SkipApeTag()) return *stop;
    if (CutShort("TAG", 128)) return GoesOn();
    bool closed = false;  // by an ID3v1 tag, which is a file's last
    if (file_ends::BytesUpTo(data_, at(), 3) == "TAG") {
      cursor_.CheckedTo(at() + 3);  // its text unchecked
      cursor_.Skip(128);
      closed = true;
      if (cursor_.AtEnd()) return Complete();
    }
    // Another file joined right on: its tag, or its frames.
    if (CutShort("ID3", 10)) return GoesOn();
    if (Id3v2SizeAt(data_, at()) || RunBeginsAt(data_, at(), kTrustedRun, &reached_end_)) {
      return std::nullopt;
    }
    if (closed) return Complete();
    if (file_ends::BytesUpTo(data_, at(), 11) == "LYRICSBEGIN") return FileEnd::Unknown();
    if (StreamGoesOnAfter(data_, at())) return FileEnd::Unknown();
    return Complete();
  }

  // An APE tag at the cursor, skipped; an answer where it fails or ends the data.
  std::optional<FileEnd> SkipApeTag() {
    const std::optional<std::string> ape = file_ends::BytesAt(data_, at(), 32);
    if (!ape || !ape->starts_with("APETAGEX")) return std::nullopt;
    const std::uint32_t flags = file_ends::LittleEndian32(*ape, 20);
    if ((flags & 0x20000000) == 0) return FileEnd::Unknown();  // not the tag's header
    const std::uint64_t end = at() + 32 + file_ends::LittleEndian32(*ape, 12);
    if (end > data_.size()) return GoesOn();
    const std::optional<std::string> footer = file_ends::BytesAt(data_, end - 32, 8);
    if (!footer || *footer != "APETAGEX") return FileEnd::Unknown();
    cursor_.Seek(end);
    cursor_.CheckedTo(end - 24);  // the footer's marker; the items between are not checked
    if (cursor_.AtEnd()) return Complete();
    return std::nullopt;
  }

  const ByteSource& data_;
  file_ends::WalkCursor cursor_;
  const std::optional<file_ends::MemoView> memo_;
  const bool head_alone_;
  // The head's place to go on from, for a head joined with a rest; used once.
  const Mp3Place* kept_;
  FrameHeader stream_;  // the kind of frames of the chain
  int frames_ = 0;      // in the part's chain
  // The head's last frame that may be gone on from, and whether an answer rested on the data's
  // end since the walk began (after which no frame is noted).
  std::optional<ChainPlace> noted_;
  bool reached_end_ = false;
};

}  // namespace

FileEnd FindMp3End(const ReaderInput& input) {
  // "ID3" begins an MP3 file only as a tag header of a known version (2 to 4, its revision not
  // 0xFF). A size byte with its top bit set may be a damaged tag, and is left to the walk.
  if (const std::string tag = file_ends::BytesUpTo(input.data, 0, 5);
      tag.size() == 5 && tag.starts_with("ID3") &&
      (tag[3] < 2 || tag[3] > 4 || static_cast<unsigned char>(tag[4]) == 0xFF)) {
    return FileEnd::NotThisFormat();
  }
  return Mp3Walk(input).Run();
}

}  // namespace tumbo
