// RIFF (WAV, AVI, RIFF MIDI): the RIFF chunk's size plus its 8-byte header (and the pad byte of
// an odd size), trusted only where the chain of chunks inside it, walked into every LIST, lands
// exactly on that end. An AVI larger than its first RIFF chunk goes on in further RIFF chunks of
// the form AVIX, which are walked the same way. A standard MIDI file (MThd) is walked too: its
// header chunk and as many track chunks as the header counts. What writers append after that
// structure is the file's too: further chunks after a MIDI file's tracks, ID3 tags after a RIFF
// chunk.
//
// checked_to reaches the last chunk header read. Past the last header the content is checked only
// where this reader knows how: the MIDI tracks inside a RIFF MIDI file (each track chunk must end
// with its end-of-track event), and, where data joined at a seam puts the seam inside the PCM
// samples of a WAV file, a continuity test of the samples on both sides of the seam.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

using file_ends::ByteCursor;

constexpr int kMaxDepth = 6;

bool IsChunkId(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// What a PCM format chunk says about the samples.
struct PcmFormat {
  std::uint32_t channels = 0;
  std::uint32_t bits = 0;
  std::uint32_t block_align = 0;
  bool floating = false;
};

std::optional<PcmFormat> ReadPcmFormat(std::string_view fmt) {
  if (fmt.size() < 16) return std::nullopt;
  std::uint32_t tag = file_ends::LittleEndian16(fmt, 0);
  if (tag == 0xFFFE && fmt.size() >= 26) tag = file_ends::LittleEndian16(fmt, 24);  // sub-format
  PcmFormat format;
  format.channels = file_ends::LittleEndian16(fmt, 2);
  format.block_align = file_ends::LittleEndian16(fmt, 12);
  format.bits = file_ends::LittleEndian16(fmt, 14);
  format.floating = tag == 3;
  if (tag != 1 && !(tag == 3 && format.bits == 32)) return std::nullopt;
  if (format.channels == 0 || format.channels > 16) return std::nullopt;
  if (format.bits != 8 && format.bits != 16 && format.bits != 24 && format.bits != 32) {
    return std::nullopt;
  }
  if (format.block_align != format.channels * format.bits / 8) return std::nullopt;
  return format;
}

// One sample on a 16-bit scale.
double SampleAt(std::string_view bytes, std::size_t at, const PcmFormat& format) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  switch (format.bits) {
    case 8:
      return (byte(0) - 128.0) * 256.0;
    case 16:
      return static_cast<std::int16_t>(file_ends::LittleEndian16(bytes, at));
    case 24:
      return static_cast<std::int32_t>(
                 static_cast<std::uint32_t>(byte(0) << 8 | byte(1) << 16 | byte(2) << 24)) /
             65536.0;
    default: {
      const std::uint32_t word = file_ends::LittleEndian32(bytes, at);
      if (format.floating) {
        float value;
        static_assert(sizeof value == sizeof word);
        std::memcpy(&value, &word, sizeof value);
        return std::isfinite(value) ? std::clamp(value * 32768.0, -65536.0, 65536.0) : 1e9;
      }
      return static_cast<std::int32_t>(word) / 65536.0;
    }
  }
}

// The mean, over the channels, of the absolute step from one frame to the next.
double Step(std::string_view bytes, std::size_t frame, const PcmFormat& format) {
  const std::size_t width = format.bits / 8;
  double sum = 0;
  for (std::uint32_t c = 0; c < format.channels; ++c) {
    const std::size_t at = frame * format.block_align + c * width;
    sum += std::abs(SampleAt(bytes, at + format.block_align, format) - SampleAt(bytes, at, format));
  }
  return sum / format.channels;
}

// Whether the samples run on across the seam as they ran before it: the mean step between frames
// just after the seam (the step across it included) is like the mean step over the head's last
// frames, and the step across the seam is no larger than the largest step among those frames. The
// end of the frames looked at past the seam, or nothing where the test fails or cannot be made
// (too few frames, or samples that tell one rest from another no better than chance).
std::optional<std::uint64_t> SamplesRunOn(const ByteSource& data, std::uint64_t samples_begin,
                                          std::uint64_t samples_end, std::uint64_t seam,
                                          const PcmFormat& format) {
  constexpr std::uint64_t kFramesBefore = 4096;
  constexpr std::uint64_t kFramesAfter = 4096;
  constexpr std::uint64_t kFewestFrames = 64;
  constexpr double kQuiet = 16;        // steps this small are silence on any side
  constexpr double kTellsApart = 0.5;  // frame-to-frame steps at most this share of the spread
  const std::uint64_t seam_frame = (seam - samples_begin) / format.block_align;
  const std::uint64_t frames = (samples_end - samples_begin) / format.block_align;
  const std::uint64_t before = std::min(kFramesBefore, seam_frame);
  if (seam_frame + 1 >= frames) return std::nullopt;
  const std::uint64_t after = std::min(kFramesAfter, frames - seam_frame - 1);
  if (before < kFewestFrames || after < kFewestFrames) return std::nullopt;
  const std::uint64_t first = seam_frame - before;
  const std::optional<std::string> bytes =
      file_ends::BytesAt(data, samples_begin + first * format.block_align,
                         static_cast<std::size_t>((before + after + 1) * format.block_align));
  if (!bytes) return std::nullopt;

  double head_sum = 0;
  double head_largest = 0;
  for (std::uint64_t f = 0; f + 1 < before; ++f) {
    const double step = Step(*bytes, f, format);
    head_sum += step;
    head_largest = std::max(head_largest, step);
  }
  const double head_mean = head_sum / static_cast<double>(before - 1);
  // Samples that step from frame to frame about as far as any two of them lie apart (noise), or
  // that hardly move (silence, a flat level), go on alike in any other sound of the kind: the
  // test tells no rest from another. The spread is the mean distance of the head's samples from
  // their mean, on the first channel.
  double level = 0;
  for (std::uint64_t f = 0; f < before; ++f)
    level += SampleAt(*bytes, f * format.block_align, format);
  level /= static_cast<double>(before);
  double spread = 0;
  for (std::uint64_t f = 0; f < before; ++f) {
    spread += std::abs(SampleAt(*bytes, f * format.block_align, format) - level);
  }
  spread /= static_cast<double>(before);
  if (spread < kQuiet || head_mean > kTellsApart * spread) return std::nullopt;
  // The seam may fall inside frame `before`: the steps into and out of it cross the seam.
  const double across = std::max(Step(*bytes, before - 1, format), Step(*bytes, before, format));
  double tail_sum = 0;
  for (std::uint64_t f = before - 1; f < before + after; ++f) tail_sum += Step(*bytes, f, format);
  const double tail_mean = tail_sum / static_cast<double>(after + 1);

  const double ratio = (tail_mean + kQuiet) / (head_mean + kQuiet);
  if (ratio < 0.5 || ratio > 2.0) return std::nullopt;
  if (across > 1.5 * head_largest + kQuiet) return std::nullopt;
  return samples_begin + (first + before + after + 1) * format.block_align;
}

// A standard MIDI file's chunks from `begin`: the header chunk, then chunks up to the number of
// track chunks it counts; each track chunk must end with the end-of-track event. The offset after
// the last track, or nothing where the chunks are not sound or pass `limit`; `checked` follows the
// content read.
enum class Walked { kClosed, kBroken, kDataEnd };

Walked WalkMidi(const ByteSource& data, std::uint64_t begin, std::uint64_t limit,
                std::uint64_t& end, std::uint64_t& checked) {
  const std::optional<std::string> header = file_ends::BytesAt(data, begin, 14);
  if (!header) return begin + 14 > limit ? Walked::kBroken : Walked::kDataEnd;
  if (header->compare(0, 4, "MThd") != 0 || file_ends::BigEndian32(*header, 4) < 6) {
    return Walked::kBroken;
  }
  const std::uint32_t tracks = file_ends::BigEndian16(*header, 10);
  if (tracks == 0) return Walked::kBroken;
  std::uint64_t at = begin + 8 + file_ends::BigEndian32(*header, 4);
  checked = std::max(checked, begin + 14);
  for (std::uint32_t track = 0; track < tracks;) {
    if (at + 8 > limit) return Walked::kBroken;
    const std::optional<std::string> chunk = file_ends::BytesAt(data, at, 8);
    if (!chunk) return Walked::kDataEnd;
    if (!IsChunkId(chunk->substr(0, 4))) return Walked::kBroken;
    const std::uint64_t next = at + 8 + file_ends::BigEndian32(*chunk, 4);
    if (next > limit) return Walked::kBroken;
    checked = std::max(checked, at + 8);
    if (chunk->compare(0, 4, "MTrk") == 0) {
      ++track;
      const std::optional<std::string> closing = file_ends::BytesAt(data, next - 3, 3);
      if (!closing) return Walked::kDataEnd;
      if (next < at + 11 || *closing != std::string_view("\xFF\x2F\x00", 3)) {
        return Walked::kBroken;
      }
      checked = std::max(checked, next);
    }
    at = next;
  }
  end = at;
  return Walked::kClosed;
}

// Whether head begins with four letters or digits, as a chunk's name does.
bool FourCharacterName(std::string_view head) {
  return head.size() >= 4 && std::all_of(head.begin(), head.begin() + 4, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
         });
}

// Whether head (up to 10 bytes) is a whole ID3v2 tag header: versions 2 to 4, and a size of four
// 7-bit bytes.
bool Id3v2Header(std::string_view head) {
  return head.starts_with("ID3") && head.size() == 10 && head[3] >= 2 && head[3] <= 4 &&
         std::all_of(head.begin() + 6, head.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The length of the ID3v2 tag whose header is head, its header and footer included.
std::uint64_t Id3v2Length(std::string_view head) {
  std::uint64_t size = 0;
  for (int i = 6; i < 10; ++i) size = size << 7 | static_cast<unsigned char>(head[i]);
  const bool footer = head[3] == 4 && (head[5] & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

// Where one piece that writers append, beginning at `end` with the bytes head (up to 10), ends;
// nothing where head begins no such piece. A piece whose header the data cuts ends past the data.
std::optional<std::uint64_t> AppendedEnd(std::string_view head, std::uint64_t end, bool midi) {
  if (midi) {
    if (!FourCharacterName(head)) return std::nullopt;
    if (head.size() < 8) return end + 8;
    return end + 8 + file_ends::BigEndian32(head, 4);
  }
  if (Id3v2Header(head)) return end + Id3v2Length(head);
  if ((head.starts_with("id3 ") || head.starts_with("ID3 ")) && head.size() >= 8) {
    const std::uint64_t size = file_ends::LittleEndian32(head, 4);
    return end + 8 + size + (size & 1);
  }
  if (head.starts_with("TAG")) return end + 128;
  return std::nullopt;
}

// What writers append after the structure that ends at `end`, from there on: chunks named by
// four letters or digits after a standard MIDI file's tracks (the XF chunks of karaoke files,
// which the track count leaves out), and after a RIFF chunk an ID3v2 tag (raw, or in an "id3 "
// chunk) and an ID3v1 tag. Where the file ends after them, or nothing where one of them is cut by
// the end of the data.
std::optional<std::uint64_t> PastAppended(const ByteSource& data, std::uint64_t end, bool midi) {
  constexpr int kMostAppended = 16;
  for (int appended = 0; appended < kMostAppended; ++appended) {
    const std::optional<std::uint64_t> next =
        AppendedEnd(file_ends::BytesUpTo(data, end, 10), end, midi);
    if (!next) return end;
    if (*next > data.size()) return std::nullopt;
    end = *next;
  }
  return end;
}

class RiffWalk {
 public:
  explicit RiffWalk(const ReaderInput& input) : input_(input), data_(input.data) {}

  FileEnd Run() {
    const std::optional<std::string> header = file_ends::BytesAt(data_, 0, 12);
    if (!header) return FileEnd::Unknown();
    if (header->compare(0, 4, "MThd") == 0) return RunMidi();
    if (header->compare(0, 4, "RIFF") != 0) return FileEnd::Unknown();
    // A RIFF file names its form, and its chunk holds at least that name.
    if (!IsChunkId(header->substr(8, 4)) || file_ends::LittleEndian32(*header, 4) < 4) {
      return FileEnd::NotThisFormat();
    }
    const bool avi = header->compare(8, 4, "AVI ") == 0;
    midi_ = header->compare(8, 4, "RMID") == 0;
    std::uint64_t riff_begin = 0;
    std::string riff = *header;  // the header of the RIFF chunk at riff_begin
    std::uint64_t first_end = 0;
    while (true) {
      const std::uint64_t size = file_ends::LittleEndian32(riff, 4);
      if (size < 4 || size == 0xFFFFFFFF) return FileEnd::Unknown();
      const std::uint64_t declared_end = riff_begin + 8 + size;
      if (first_end == 0) first_end = declared_end + (size & 1);
      checked_ = riff_begin + 12;
      switch (WalkChunks(riff_begin + 12, declared_end, 0)) {
        case Walked::kBroken:
          return FileEnd::Unknown();
        case Walked::kDataEnd:
          // The file's whole length is known while the first RIFF chunk is not finished.
          // An AVI may go on past its first RIFF chunk, so only other forms declare a length.
          return FileEnd::GoesOn(riff_begin == 0 && !avi ? first_end : 0, EndEvidence::kStructure,
                                 checked_);
        case Walked::kClosed:
          break;
      }
      // An odd size leaves a pad byte after the chunk, counted by the file where it is there.
      std::uint64_t end = declared_end;
      if ((size & 1) != 0 && end < data_.size()) ++end;
      const std::optional<std::string> next = file_ends::BytesAt(data_, end, 12);
      if (avi && next && next->compare(0, 4, "RIFF") == 0 && next->compare(8, 4, "AVIX") == 0) {
        riff_begin = end;
        riff = *next;
        continue;
      }
      const std::optional<std::uint64_t> past = PastAppended(data_, end, /*midi=*/false);
      if (!past) return FileEnd::GoesOn(0, EndEvidence::kStructure, checked_);
      return FileEnd::Complete(*past, EndEvidence::kStructure,
                               std::max(checked_, ContentChecked()));
    }
  }

 private:
  FileEnd RunMidi() {
    std::uint64_t end = 0;
    switch (WalkMidi(data_, 0, UINT64_MAX, end, checked_)) {
      case Walked::kBroken:
        return FileEnd::Unknown();
      case Walked::kDataEnd:
        return FileEnd::GoesOn(0, EndEvidence::kStructure, checked_);
      case Walked::kClosed:
        break;
    }
    const std::optional<std::uint64_t> past = PastAppended(data_, end, /*midi=*/true);
    if (!past) return FileEnd::GoesOn(0, EndEvidence::kStructure, checked_);
    return FileEnd::Complete(*past, EndEvidence::kStructure, checked_);
  }

  // Walks the chunks from begin to end, into every LIST. The chain must land on end, or one byte
  // past it where the last chunk's pad byte is left out of the enclosing size.
  Walked WalkChunks(std::uint64_t begin, std::uint64_t end, int depth) {
    std::uint64_t at = begin;
    while (at < end) {
      if (end - at < 8) return Walked::kBroken;
      const std::optional<std::string> header = file_ends::BytesAt(data_, at, 8);
      if (!header) return Walked::kDataEnd;
      if (!IsChunkId(header->substr(0, 4))) return Walked::kBroken;
      const std::uint64_t size = file_ends::LittleEndian32(*header, 4);
      const std::uint64_t payload = at + 8;
      const std::uint64_t unpadded = payload + size;
      if (unpadded > end) return Walked::kBroken;
      checked_ = std::max(checked_, payload);
      const Walked chunk = Chunk(std::string_view(*header).substr(0, 4), payload, unpadded, depth);
      if (chunk != Walked::kClosed) return chunk;
      const std::uint64_t padded = unpadded + (size & 1);
      if (padded > end) {  // its pad byte left out of the enclosing size
        return unpadded > data_.size() ? Walked::kDataEnd : Walked::kClosed;
      }
      if (padded > data_.size()) return Walked::kDataEnd;
      at = padded;
    }
    return Walked::kClosed;
  }

  // A chunk named id whose payload runs from payload to unpadded: a LIST walked into; at the top
  // level, the format and the samples noted.
  Walked Chunk(std::string_view id, std::uint64_t payload, std::uint64_t unpadded, int depth) {
    if (id == "LIST" && depth < kMaxDepth) return List(payload, unpadded, depth);
    if (depth != 0) return Walked::kClosed;
    if (id == "fmt ") {
      const std::optional<std::string> fmt = file_ends::BytesAt(
          data_, payload,
          static_cast<std::size_t>(std::min<std::uint64_t>(unpadded - payload, 64)));
      if (!fmt) return Walked::kDataEnd;
      format_ = ReadPcmFormat(*fmt);
    } else if (id == "data") {
      samples_begin_ = payload;
      samples_end_ = unpadded;
      if (midi_) {
        std::uint64_t midi_end = 0;
        midi_sound_ =
            WalkMidi(data_, payload, unpadded, midi_end, midi_checked_) == Walked::kClosed &&
            midi_end == unpadded;
      }
    }
    return Walked::kClosed;
  }

  // A LIST chunk's payload: its list type, then the chunks inside it.
  Walked List(std::uint64_t payload, std::uint64_t unpadded, int depth) {
    if (unpadded - payload < 4) return Walked::kBroken;
    const std::optional<std::string> list_type = file_ends::BytesAt(data_, payload, 4);
    if (!list_type) return Walked::kDataEnd;
    if (!IsChunkId(*list_type)) return Walked::kBroken;
    checked_ = std::max(checked_, payload + 4);
    return WalkChunks(payload + 4, unpadded, depth + 1);
  }

  // How far the content past the last chunk header was checked.
  std::uint64_t ContentChecked() const {
    if (midi_) return midi_sound_ ? midi_checked_ : 0;
    const std::optional<std::uint64_t> seam = input_.seam;
    if (!format_ || !seam || *seam <= samples_begin_ || *seam >= samples_end_) return 0;
    return SamplesRunOn(data_, samples_begin_, samples_end_, *seam, *format_).value_or(0);
  }

  const ReaderInput input_;
  const ByteSource& data_;
  std::uint64_t checked_ = 0;
  bool midi_ = false;
  std::optional<PcmFormat> format_;
  std::uint64_t samples_begin_ = 0;
  std::uint64_t samples_end_ = 0;
  bool midi_sound_ = false;
  std::uint64_t midi_checked_ = 0;
};

}  // namespace

FileEnd FindRiffEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  const FileEnd end = RiffWalk(input).Run();
  if (end.kind == FileEnd::Kind::kNotThisFormat) return end;
  const std::string head = file_ends::BytesUpTo(data, 0, 12);
  if (head.starts_with("MThd")) return end.As("MID");
  if (head.size() < 12 || !head.starts_with("RIFF")) return end;
  const std::string_view form = std::string_view(head).substr(8);
  if (form == "WAVE") return end.As("WAV");
  if (form == "AVI ") return end.As("AVI");
  if (form == "RMID") return end.As("MID");
  return end;
}

}  // namespace tumbo
