// JPEG: the marker segments from SOI on, each skipped by its length (so an EXIF thumbnail inside
// APP1, with an EOI of its own, is passed over), and after each start of scan the entropy-coded
// data up to the next marker, over every scan of the file, to the EOI marker.
//
// Huffman-coded scans, sequential and progressive, are decoded as far as needed to check them:
// every code must be in its table, every block must stay within its coefficients, each restart
// interval must hold its number of MCUs and end in the byte before its marker, and the restart
// markers must count 0 to 7 in turn. A scan that fails these checks does not change the end (the
// markers still say where the file ends) but stops checked_to at the start of the failing
// interval, so a join whose tail does not decode is not confirmed. Other scans (lossless,
// arithmetic-coded) are passed over to their marker, and checked_to does not pass their data.
//
// A file may hold more pictures after the first one's EOI: those that an MPF index in the first
// picture's APP2 segment declares (a multi-picture file, a camera's large preview), each walked
// the same way from its declared offset and ending no shorter than its declared size, and any
// picture that begins right where the one before it ended. The file ends after the last of them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_ends/byte_reader.h"
#include "file_ends/format_readers.h"

namespace tumbo {

namespace {

using file_ends::ByteCursor;

constexpr int kLookupBits = 9;

struct HuffmanTable {
  bool defined = false;
  // For each code length 1..16: the largest code of that length (-1 where there is none), and
  // where the values of that length begin, as canonical Huffman codes are decoded.
  std::array<int, 17> max_code{};
  std::array<int, 17> first_code{};
  std::array<int, 17> first_value{};
  std::array<std::uint8_t, 256> values{};
  // The codes of up to kLookupBits bits, by those bits: the code's length (0 for longer codes)
  // and its value.
  std::array<std::uint8_t, 1 << kLookupBits> lookup_length{};
  std::array<std::uint8_t, 1 << kLookupBits> lookup_value{};
};

struct FrameComponent {
  int id = 0;
  int h = 1;
  int v = 1;
  std::uint32_t block_columns = 0;  // its blocks in a scan of it alone
  std::uint32_t block_rows = 0;
};

struct Frame {
  bool seen = false;
  bool sequential_huffman = false;   // SOF0 or SOF1
  bool progressive_huffman = false;  // SOF2
  int precision = 8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<FrameComponent> components;
  int h_max = 1;
  int v_max = 1;
};

struct ScanComponent {
  const FrameComponent* frame_component = nullptr;
  std::size_t index = 0;  // in the frame
  int dc_table = 0;
  int ac_table = 0;
};

enum class ScanKind { kSequential, kDcFirst, kDcRefine, kAcFirst, kAcRefine };

// The refinement scans keep a bit for each coefficient of each block of a component; past this
// many blocks (a picture of some 130 megapixels) they are passed over instead.
constexpr std::uint64_t kMostBlocksFollowed = std::uint64_t{1} << 21;
// Blocks a file may have decoded in all its scans, by its size: enough for any real file, while
// a hostile one of many scans over a huge frame with empty blocks cannot keep the reader busy.
constexpr std::uint64_t kBlocksPerByte = 8;
constexpr std::uint64_t kBlocksAnyFile = std::uint64_t{1} << 22;

bool IsStartOfFrame(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
bool IsRestart(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Builds the decoding table of one DHT table; false where the code lengths overflow the code space.
bool BuildHuffmanTable(const std::array<int, 17>& counts, std::string_view values,
                       HuffmanTable& table) {
  int code = 0;
  int value_index = 0;
  for (int length = 1; length <= 16; ++length) {
    table.first_code[length] = code;
    table.first_value[length] = value_index;
    code += counts[length];
    value_index += counts[length];
    if (code > (1 << length)) return false;
    table.max_code[length] = counts[length] > 0 ? code - 1 : -1;
    code <<= 1;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    table.values[i] = static_cast<std::uint8_t>(values[i]);
  }
  for (int length = 1; length <= kLookupBits; ++length) {
    for (int code = table.first_code[length]; code <= table.max_code[length]; ++code) {
      const int shift = kLookupBits - length;
      for (int rest = 0; rest < (1 << shift); ++rest) {
        const int index = code << shift | rest;
        table.lookup_length[index] = static_cast<std::uint8_t>(length);
        table.lookup_value[index] =
            table.values[table.first_value[length] + code - table.first_code[length]];
      }
    }
  }
  table.defined = true;
  return true;
}

bool ReadHuffmanTables(std::string_view body, std::array<HuffmanTable, 8>& tables) {
  std::size_t at = 0;
  while (at < body.size()) {
    if (body.size() - at < 17) return false;
    const int table_class = static_cast<unsigned char>(body[at]) >> 4;
    const int table_id = static_cast<unsigned char>(body[at]) & 15;
    if (table_class > 1 || table_id > 3) return false;
    std::array<int, 17> counts{};
    int total = 0;
    for (int length = 1; length <= 16; ++length) {
      counts[length] = static_cast<unsigned char>(body[at + length]);
      total += counts[length];
    }
    at += 17;
    if (total > 256 || body.size() - at < static_cast<std::size_t>(total)) return false;
    HuffmanTable table;
    if (!BuildHuffmanTable(counts, body.substr(at, total), table)) return false;
    tables[table_class * 4 + table_id] = table;
    at += total;
  }
  return true;
}

std::uint32_t CeilDiv(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

bool ReadFrame(int marker, std::string_view body, Frame& frame) {
  if (body.size() < 6) return false;
  const std::size_t count = static_cast<unsigned char>(body[5]);
  if (count == 0 || body.size() != 6 + 3 * count) return false;
  frame = Frame{};
  frame.seen = true;
  frame.precision = static_cast<unsigned char>(body[0]);
  frame.height = file_ends::BigEndian16(body, 1);
  frame.width = file_ends::BigEndian16(body, 3);
  if (frame.width == 0) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const auto sampling = static_cast<unsigned char>(body[6 + 3 * i + 1]);
    FrameComponent component{static_cast<unsigned char>(body[6 + 3 * i]), sampling >> 4,
                             sampling & 15};
    if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4) return false;
    frame.h_max = std::max(frame.h_max, component.h);
    frame.v_max = std::max(frame.v_max, component.v);
    frame.components.push_back(component);
  }
  for (FrameComponent& component : frame.components) {
    component.block_columns = CeilDiv(CeilDiv(frame.width * component.h, frame.h_max), 8);
    component.block_rows = CeilDiv(CeilDiv(frame.height * component.v, frame.v_max), 8);
  }
  const bool decodable = (frame.precision == 8 || frame.precision == 12) && frame.height > 0;
  frame.sequential_huffman = decodable && (marker == 0xC0 || marker == 0xC1);
  frame.progressive_huffman = decodable && marker == 0xC2;
  return true;
}

// Reads the bits of entropy-coded data, taking out the stuffed zero after each FF, and stops at
// a marker or at the end of the data. Bytes are fetched ahead into a 64-bit buffer; Align puts
// the cursor back on the first byte not used.
class EntropyBits {
 public:
  enum class Stop { kNone, kMarker, kDataEnd };

  // The bits in hand and where the bytes they came from began, before any stop: with the
  // cursor's offset, all a later reader needs to go on from the same place.
  struct Saved {
    std::uint64_t buffer = 0;
    int count = 0;
    std::array<std::uint64_t, 16> offsets{};
    std::uint64_t fetched = 0;
  };

  explicit EntropyBits(ByteCursor& cursor) : cursor_(cursor) {}

  Saved Save() const { return {buffer_, count_, offsets_, fetched_}; }
  void Load(const Saved& saved) {
    buffer_ = saved.buffer;
    count_ = saved.count;
    offsets_ = saved.offsets;
    fetched_ = saved.fetched;
  }

  // Why the bytes stopped (only once they have); and whether a read needed bits past that.
  Stop stop() const { return stop_; }
  bool exhausted() const { return exhausted_; }

  // The next `count` bits (1 to 16) without taking them; past the stop they read as ones.
  std::uint32_t Peek(int count) {
    if (count_ < count) Fill();
    const std::uint64_t padded = count_ >= 64 ? buffer_ : buffer_ | (~std::uint64_t{0} >> count_);
    return static_cast<std::uint32_t>(padded >> (64 - count));
  }

  // Takes `count` bits; false where there are not so many before the stop.
  bool Skip(int count) {
    if (count_ < count) Fill();
    if (count_ < count) {
      exhausted_ = true;
      return false;
    }
    buffer_ = count == 64 ? 0 : buffer_ << count;
    count_ -= count;
    return true;
  }

  // `count` bits (0 to 16) as a number, or -1 where they run past the stop.
  int Bits(int count) {
    if (count == 0) return 0;
    const std::uint32_t value = Peek(count);
    return Skip(count) ? static_cast<int>(value) : -1;
  }
  int Bit() { return Bits(1); }

  // Drops the rest of the byte in hand, as at the end of a restart interval, and puts the cursor
  // on the first byte not used. Encoders pad with one bits, so false where a zero bit is among
  // those dropped.
  bool Align() {
    const int partial = count_ % 8;
    const bool ones =
        partial == 0 || (buffer_ >> (64 - partial)) == (std::uint64_t{1} << partial) - 1;
    if (count_ >= 8) cursor_.Seek(offsets_[(fetched_ - count_ / 8) % offsets_.size()]);
    buffer_ = 0;
    count_ = 0;
    return ones;
  }

 private:
  void Fill() {
    while (count_ <= 56 && stop_ == Stop::kNone) {
      const std::uint64_t at = cursor_.offset();
      const int byte = cursor_.Next();
      if (byte < 0) {
        stop_ = Stop::kDataEnd;
        return;
      }
      if (byte == 0xFF) {
        const int next = cursor_.Peek();
        if (next < 0) {
          cursor_.Seek(at);
          stop_ = Stop::kDataEnd;
          return;
        }
        if (next != 0x00) {
          cursor_.Seek(at);
          stop_ = Stop::kMarker;
          return;
        }
        cursor_.Next();
      }
      buffer_ |= static_cast<std::uint64_t>(byte) << (56 - count_);
      count_ += 8;
      offsets_[fetched_ % offsets_.size()] = at;
      ++fetched_;
    }
  }

  ByteCursor& cursor_;
  std::uint64_t buffer_ = 0;  // the bits not yet taken, from the top bit down
  int count_ = 0;
  std::array<std::uint64_t, 16> offsets_{};  // where each byte fetched began, by its number
  std::uint64_t fetched_ = 0;
  Stop stop_ = Stop::kNone;
  bool exhausted_ = false;
};

// The value of the next code, -1 where the bits run out first, -2 where no code of the table
// matches: not this image's data.
int DecodeHuffman(EntropyBits& bits, const HuffmanTable& table) {
  const std::uint32_t ahead = bits.Peek(kLookupBits);
  if (const int length = table.lookup_length[ahead]; length > 0) {
    return bits.Skip(length) ? table.lookup_value[ahead] : -1;
  }
  const std::uint32_t long_ahead = bits.Peek(16);
  for (int length = kLookupBits + 1; length <= 16; ++length) {
    const int code = static_cast<int>(long_ahead >> (16 - length));
    if (code <= table.max_code[length]) {
      if (!bits.Skip(length)) return -1;
      return table.values[table.first_value[length] + code - table.first_code[length]];
    }
  }
  return -2;
}

// Decodes one 8 x 8 block; false where the data does not decode.
bool DecodeBlock(EntropyBits& bits, const HuffmanTable& dc, const HuffmanTable& ac,
                 int max_magnitude) {
  const int dc_size = DecodeHuffman(bits, dc);
  if (dc_size < 0 || dc_size > max_magnitude + 1) return false;
  if (bits.Bits(dc_size) < 0) return false;
  for (int k = 1; k < 64;) {
    const int symbol = DecodeHuffman(bits, ac);
    if (symbol < 0) return false;
    const int run = symbol >> 4;
    const int size = symbol & 15;
    if (size == 0) {
      if (run != 15) return true;  // end of block
      k += 16;
      if (k > 64) return false;
      continue;
    }
    k += run;
    if (k > 63 || size > max_magnitude) return false;
    if (bits.Bits(size) < 0) return false;
    ++k;
  }
  return true;
}

// The pictures after the first that are walked, at most.
constexpr std::size_t kMostFurtherPictures = 64;

// A further picture of the file, as an MPF index declares it: where it begins in the file and its
// size.
struct DeclaredPicture {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
};

// The pictures other than the first that the MPF index in an APP2 body (after its "MPF\0") lists,
// with offsets counted from index_at, the index's first byte in the file; none where the index has
// no list of pictures (as in the later pictures), nothing where it makes no sense.
std::optional<std::vector<DeclaredPicture>> ReadMpIndex(std::string_view index,
                                                        std::uint64_t index_at) {
  if (index.size() < 8) return std::nullopt;
  const bool big_endian = index.starts_with("MM");
  if (!big_endian && !index.starts_with("II")) return std::nullopt;
  const auto u16 = [&](std::size_t at) {
    return big_endian ? file_ends::BigEndian16(index, at) : file_ends::LittleEndian16(index, at);
  };
  const auto u32 = [&](std::size_t at) {
    return big_endian ? file_ends::BigEndian32(index, at) : file_ends::LittleEndian32(index, at);
  };
  if (u16(2) != 42) return std::nullopt;
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > index.size()) return std::nullopt;
  const std::uint64_t count = u16(ifd);
  if (ifd + 2 + 12 * count > index.size()) return std::nullopt;
  std::vector<DeclaredPicture> pictures;
  for (std::uint64_t entry = ifd + 2; entry < ifd + 2 + 12 * count; entry += 12) {
    if (u16(entry) != 0xB002) continue;  // the MP entries: 16 bytes for each picture
    const std::uint64_t length = u32(entry + 4);
    const std::uint64_t at = u32(entry + 8);
    if (u16(entry + 2) != 7 || length % 16 != 0 || at + length > index.size()) return std::nullopt;
    for (std::uint64_t picture = at; picture < at + length; picture += 16) {
      const std::uint32_t size = u32(picture + 4);
      const std::uint32_t offset = u32(picture + 8);
      if (offset != 0 && size != 0) pictures.push_back({index_at + offset, size});  // 0: the first
    }
  }
  return pictures;
}

// The data from an offset on, read as data of its own: a picture that begins inside the file.
class ByteSourceFrom final : public ByteSource {
 public:
  ByteSourceFrom(const ByteSource& data, std::uint64_t from) : data_(data), from_(from) {}
  std::uint64_t size() const override { return data_.size() - from_; }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) const override {
    if (offset >= size()) return 0;
    return data_.ReadAt(from_ + offset, buffer, count);
  }

 private:
  const ByteSource& data_;
  std::uint64_t from_;
};

// A place where the walk of a remembered head (head_memo.h) is taken up again for each rest joined
// with it, with the few values that change from one such place to the next: the walk reads only
// head bytes up to there, so every rest gives the walk the same state at that place.
struct ResumePoint {
  enum class Phase { kMarkers, kDecoding, kSkipping };
  Phase phase = Phase::kMarkers;
  std::uint64_t offset = 0;  // of the cursor
  std::uint64_t checked = 0;
  bool frozen = false;
  bool unchecked_scan = false;
  std::uint64_t interval_start = 0;
  std::uint32_t end_of_band_run = 0;
  // Decoding: the scan's MCUs, those of the intervals done, the one reached in this interval,
  // and the bits in hand.
  std::uint64_t mcus = 0;
  std::uint64_t done = 0;
  std::uint64_t within = 0;
  EntropyBits::Saved bits;
  // Decoding and skipping: the restart marker expected next (-1: any).
  int expected_restart = 0;
  // Skipping past a decoded scan: where its decoding ended.
  std::optional<std::uint64_t> decoded_to;
};

// Within this many bytes of a remembered head's end, the walk notes the places it may be taken
// up again at; more than any segment or MCU spans, so the last such place is always among them.
constexpr std::uint64_t kResumeWindow = 1 << 20;

// What the walk of a remembered head keeps: the last place the head settles, and the state there.
struct KeptJpegWalk final : file_ends::HeadMemo::Entry {
  ResumePoint at;
  Frame frame;
  std::array<HuffmanTable, 8> tables{};
  std::vector<ScanComponent> scan;
  int spectral_start = 0;
  int spectral_end = 63;
  int approximation = 0;
  std::uint32_t restart_interval = 0;
  std::vector<DeclaredPicture> declared_pictures;
  ScanKind kind = ScanKind::kSequential;
  std::vector<std::vector<std::uint64_t>> history;
  std::optional<std::size_t> non_zero_component;  // whose history the scan refines
  std::uint64_t blocks_spent = 0;
};

class JpegWalk {
 public:
  // block_budget: the blocks that may still be decoded, shared by the walks of one file's
  // pictures. read_index: whether an MPF index is looked for (in the file's first picture).
  JpegWalk(const ReaderInput& input, std::uint64_t& block_budget, bool read_index)
      : input_(input),
        data_(input.data),
        cursor_(input.data, 2),
        block_budget_(block_budget),
        first_budget_(block_budget),
        read_index_(read_index) {}

  // The further pictures the MPF index declares, once Run has read the first picture's header.
  const std::vector<DeclaredPicture>& declared_pictures() const { return declared_pictures_; }

  // The first picture of a remembered head is walked once: the walk keeps the last place that the
  // head settles, and joined with a rest, goes on from there.
  FileEnd Run() {
    const std::optional<std::string> start = file_ends::BytesAt(data_, 0, 2);
    if (!start || *start != "\xFF\xD8") return FileEnd::Unknown();
    checked_ = 2;
    const std::optional<file_ends::MemoView> memo =
        read_index_ ? file_ends::MemoOf(input_) : std::nullopt;
    const file_ends::HeadMemo::Key key{file_ends::HeadMemo::kJpegWalk, 0, 0, 0};
    if (memo && memo->head_size == data_.size()) {
      noting_ = true;
      const FileEnd end = Walk();
      if (end.kind == FileEnd::Kind::kGoesOn && noted_ && !spoiled_ && !unnoted_change_) {
        memo->memo.Keep(key, Kept());
      }
      return end;
    }
    if (memo) {
      if (const auto* kept = memo->memo.Find<const KeptJpegWalk>(key)) {
        Restore(*kept);
        return Resume(kept->at);
      }
    }
    return Walk();
  }

 private:
  // The marker segments from the cursor on, and the scans after their headers.
  FileEnd Walk() {
    while (true) {
      if (noting_ && InWindow()) Note(ResumePoint{});
      const int marker = NextMarker();
      if (marker == kNoMarker) return FileEnd::Unknown();
      if (marker < 0) return GoesOn();
      if (marker == 0xD9) {
        // An EOI right after a scan that was not decoded says nothing of that scan's data.
        if (!frozen_ && !unchecked_scan_) checked_ = cursor_.offset();
        return FileEnd::Complete(cursor_.offset(), EndEvidence::kStructure, checked_);
      }
      if (marker == 0x00 || marker == 0xD8) return FileEnd::Unknown();
      if (IsRestart(marker) || marker == 0x01) continue;  // markers without a segment
      if (const std::optional<FileEnd> stop = Segment(marker)) return *stop;
    }
  }

  // What NextMarker gives where a byte other than 0xFF stands where a marker should.
  static constexpr int kNoMarker = -2;

  // The marker at the cursor, past its 0xFF and any fill bytes: -1 where the data ends first,
  // kNoMarker where no 0xFF leads it.
  int NextMarker() {
    const int lead = cursor_.Next();
    if (lead < 0) return -1;
    if (lead != 0xFF) return kNoMarker;
    int marker = cursor_.Next();
    while (marker == 0xFF) marker = cursor_.Next();  // fill bytes before a marker
    return marker;
  }

  // The segment of `marker` at the cursor (its length first), and the scan after a scan header:
  // the walk's answer where it stops there, nothing where it goes on after it.
  std::optional<FileEnd> Segment(int marker) {
    const std::optional<std::string> length_bytes = cursor_.Take(2);
    if (!length_bytes) return GoesOn();
    const std::uint32_t length = file_ends::BigEndian16(*length_bytes, 0);
    if (length < 2) return FileEnd::Unknown();
    const std::optional<bool> sound = ReadSegment(marker, length - 2);
    if (!sound) return GoesOn();
    if (!*sound) return FileEnd::Unknown();
    unnoted_change_ = true;
    if (marker == 0xDA) {
      if (!ReadScan()) return GoesOn();
      AfterScan();
    } else {
      if (!frozen_) checked_ = cursor_.offset();
      unchecked_scan_ = false;
    }
    return std::nullopt;
  }

  void AfterScan() {
    if (!frozen_ && !unchecked_scan_) checked_ = cursor_.offset();
  }

  // Goes on from a place that a remembered head's walk noted, the state there restored.
  FileEnd Resume(const ResumePoint& at) {
    cursor_.Seek(at.offset);
    if (at.phase == ResumePoint::Phase::kDecoding) {
      if (!FinishDecodedScan(DecodeScan(at.mcus, &at))) return GoesOn();
      AfterScan();
    } else if (at.phase == ResumePoint::Phase::kSkipping) {
      if (!SkipToMarker(at.expected_restart, at.decoded_to)) return GoesOn();
      AfterScan();
    }
    return Walk();
  }

  // Notes the place the walk of a remembered head has reached, where it may be taken up again.
  void Note(ResumePoint at) {
    if (notes_closed_) return;
    at.offset = cursor_.offset();
    at.checked = checked_;
    at.frozen = frozen_;
    at.unchecked_scan = unchecked_scan_;
    at.interval_start = interval_start_;
    at.end_of_band_run = end_of_band_run_;
    noted_at_ = at;
    noted_ = true;
    unnoted_change_ = false;
    undo_.clear();
  }

  // Whether the cursor is near enough the data's end for its places to be noted.
  bool InWindow() const { return data_.size() - cursor_.offset() <= kResumeWindow; }

  // The state at the last noted place: the state now, with the few values that change between
  // such places as they were there.
  std::unique_ptr<KeptJpegWalk> Kept() const {
    auto kept = std::make_unique<KeptJpegWalk>();
    kept->at = noted_at_;
    kept->frame = frame_;
    kept->tables = tables_;
    kept->scan = scan_;
    kept->spectral_start = spectral_start_;
    kept->spectral_end = spectral_end_;
    kept->approximation = approximation_;
    kept->restart_interval = restart_interval_;
    kept->declared_pictures = declared_pictures_;
    kept->kind = kind_;
    kept->history = history_;
    if (non_zero_ != nullptr) {
      kept->non_zero_component = scan_[0].index;
      std::vector<std::uint64_t>& blocks = kept->history[scan_[0].index];
      for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) {
        blocks[static_cast<std::size_t>(undo->first)] = undo->second;
      }
    }
    kept->blocks_spent = first_budget_ - block_budget_;
    return kept;
  }

  void Restore(const KeptJpegWalk& kept) {
    frame_ = kept.frame;
    tables_ = kept.tables;
    scan_ = kept.scan;
    for (ScanComponent& component : scan_) {
      component.frame_component = &frame_.components[component.index];
    }
    spectral_start_ = kept.spectral_start;
    spectral_end_ = kept.spectral_end;
    approximation_ = kept.approximation;
    restart_interval_ = kept.restart_interval;
    declared_pictures_ = kept.declared_pictures;
    kind_ = kept.kind;
    history_ = kept.history;
    if (kept.non_zero_component) non_zero_ = &history_[*kept.non_zero_component];
    block_budget_ -= std::min(block_budget_, kept.blocks_spent);
    checked_ = kept.at.checked;
    frozen_ = kept.at.frozen;
    unchecked_scan_ = kept.at.unchecked_scan;
    interval_start_ = kept.at.interval_start;
    end_of_band_run_ = kept.at.end_of_band_run;
  }

  FileEnd GoesOn() const { return FileEnd::GoesOn(0, EndEvidence::kStructure, checked_); }

  void Freeze(std::uint64_t at) {
    if (!frozen_) checked_ = std::max(checked_, std::min(at, cursor_.offset()));
    frozen_ = true;
  }

  // The segment's body: true where it is sound, false where it is damaged, nothing where the data
  // ends inside it.
  std::optional<bool> ReadSegment(int marker, std::uint32_t body_length) {
    const bool needed = IsStartOfFrame(marker) || marker == 0xC4 || marker == 0xDD ||
                        marker == 0xDA || (marker == 0xE2 && read_index_);
    if (!needed) {
      if (!cursor_.Skip(body_length)) return std::nullopt;
      return true;
    }
    const std::uint64_t body_at = cursor_.offset();
    const std::optional<std::string> body = cursor_.Take(body_length);
    if (!body) return std::nullopt;
    if (marker == 0xE2) {
      if (!body->starts_with(std::string_view("MPF\0", 4))) return true;
      const std::optional<std::vector<DeclaredPicture>> pictures =
          ReadMpIndex(std::string_view(*body).substr(4), body_at + 4);
      if (!pictures) return false;
      declared_pictures_.insert(declared_pictures_.end(), pictures->begin(), pictures->end());
      return true;
    }
    if (IsStartOfFrame(marker)) {
      // A new frame has histories of its own; the last scan's refinement is over.
      history_.clear();
      non_zero_ = nullptr;
      return ReadFrame(marker, *body, frame_);
    }
    if (marker == 0xC4) return ReadHuffmanTables(*body, tables_);
    if (marker == 0xDD) {
      if (body->size() != 2) return false;
      restart_interval_ = file_ends::BigEndian16(*body, 0);
      return true;
    }
    return ReadScanHeader(*body);
  }

  bool ReadScanHeader(std::string_view body) {
    if (!frame_.seen || body.empty()) return false;
    const std::size_t count = static_cast<unsigned char>(body[0]);
    if (count == 0 || count > 4 || body.size() != 4 + 2 * count) return false;
    scan_.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const int id = static_cast<unsigned char>(body[1 + 2 * i]);
      const int tables = static_cast<unsigned char>(body[2 + 2 * i]);
      ScanComponent component{nullptr, 0, tables >> 4, tables & 15};
      for (std::size_t c = 0; c < frame_.components.size(); ++c) {
        if (frame_.components[c].id != id) continue;
        component.frame_component = &frame_.components[c];
        component.index = c;
      }
      if (component.frame_component == nullptr) return false;
      scan_.push_back(component);
    }
    const std::size_t tail = 1 + 2 * count;
    spectral_start_ = static_cast<unsigned char>(body[tail]);
    spectral_end_ = static_cast<unsigned char>(body[tail + 1]);
    approximation_ = static_cast<unsigned char>(body[tail + 2]);
    return spectral_start_ <= 63 && spectral_end_ <= 63 && spectral_start_ <= spectral_end_;
  }

  bool TableDefined(int id, bool ac) const { return id <= 3 && tables_[(ac ? 4 : 0) + id].defined; }

  // What kind of scan this reader decodes the scan just begun as, or nothing where it does not.
  std::optional<ScanKind> Kind() const {
    const bool dc_only = spectral_start_ == 0 && spectral_end_ == 0;
    const int high = approximation_ >> 4;
    std::optional<ScanKind> kind;
    if (frame_.sequential_huffman && spectral_start_ == 0 && spectral_end_ == 63 &&
        approximation_ == 0) {
      kind = ScanKind::kSequential;
    } else if (frame_.progressive_huffman && dc_only) {
      kind = high == 0 ? ScanKind::kDcFirst : ScanKind::kDcRefine;
    } else if (frame_.progressive_huffman && spectral_start_ > 0 && scan_.size() == 1) {
      kind = high == 0 ? ScanKind::kAcFirst : ScanKind::kAcRefine;
    } else {
      return std::nullopt;
    }
    for (const ScanComponent& component : scan_) {
      const bool dc_needed = *kind == ScanKind::kSequential || *kind == ScanKind::kDcFirst;
      const bool ac_needed = *kind != ScanKind::kDcFirst && *kind != ScanKind::kDcRefine;
      if ((dc_needed && !TableDefined(component.dc_table, false)) ||
          (ac_needed && !TableDefined(component.ac_table, true))) {
        return std::nullopt;
      }
    }
    return kind;
  }

  // How many MCUs the scan just begun holds; nothing where it is too large to follow.
  std::optional<std::uint64_t> McuCount() const {
    if (scan_.size() == 1) {
      const FrameComponent& c = *scan_[0].frame_component;
      return std::uint64_t{c.block_columns} * c.block_rows;
    }
    if (BlocksPerMcu() > 10) return std::nullopt;
    return std::uint64_t{CeilDiv(frame_.width, 8 * frame_.h_max)} *
           CeilDiv(frame_.height, 8 * frame_.v_max);
  }

  // The refinement scans need to know which coefficients of each block are already non-zero:
  // one bit per coefficient, for each block of the component.
  std::vector<std::uint64_t>* NonZeroOf(const ScanComponent& component) {
    if (history_.size() != frame_.components.size()) history_.assign(frame_.components.size(), {});
    std::vector<std::uint64_t>& blocks = history_[component.index];
    const std::uint64_t count = std::uint64_t{component.frame_component->block_columns} *
                                component.frame_component->block_rows;
    if (count > kMostBlocksFollowed) return nullptr;
    if (blocks.size() != count) blocks.assign(static_cast<std::size_t>(count), 0);
    return &blocks;
  }

  std::uint64_t BlocksPerMcu() const {
    if (scan_.size() == 1) return 1;
    std::uint64_t blocks = 0;
    for (const ScanComponent& component : scan_) {
      blocks += component.frame_component->h * component.frame_component->v;
    }
    return blocks;
  }

  bool DecodeMcu(EntropyBits& bits, std::uint64_t mcu) {
    const int max_magnitude = frame_.precision == 12 ? 14 : 10;
    if (kind_ == ScanKind::kAcFirst || kind_ == ScanKind::kAcRefine) {
      std::uint64_t& non_zero = (*non_zero_)[static_cast<std::size_t>(mcu)];
      if (noting_) {
        if (InWindow()) {
          undo_.emplace_back(mcu, non_zero);
        } else {
          unnoted_change_ = true;
        }
      }
      const HuffmanTable& ac = tables_[4 + scan_[0].ac_table];
      return kind_ == ScanKind::kAcFirst ? DecodeAcFirst(bits, ac, max_magnitude, non_zero)
                                         : DecodeAcRefine(bits, ac, non_zero);
    }
    for (const ScanComponent& component : scan_) {
      const int blocks =
          scan_.size() == 1 ? 1 : component.frame_component->h * component.frame_component->v;
      for (int b = 0; b < blocks; ++b) {
        // Kind() has made sure that the tables each kind uses are defined.
        bool sound;
        if (kind_ == ScanKind::kSequential) {
          sound = DecodeBlock(bits, tables_[component.dc_table], tables_[4 + component.ac_table],
                              max_magnitude);
        } else if (kind_ == ScanKind::kDcFirst) {
          const int size = DecodeHuffman(bits, tables_[component.dc_table]);
          sound = size >= 0 && size <= max_magnitude + 1 && bits.Bits(size) >= 0;
        } else {
          sound = bits.Bit() >= 0;
        }
        if (!sound) return false;
      }
    }
    return true;
  }

  // The first pass over a band of coefficients of one block, with runs of empty blocks.
  bool DecodeAcFirst(EntropyBits& bits, const HuffmanTable& ac, int max_magnitude,
                     std::uint64_t& non_zero) {
    if (end_of_band_run_ > 0) {
      --end_of_band_run_;
      return true;
    }
    for (int k = spectral_start_; k <= spectral_end_; ++k) {
      const int symbol = DecodeHuffman(bits, ac);
      if (symbol < 0) return false;
      const int run = symbol >> 4;
      const int size = symbol & 15;
      if (size == 0) {
        if (run == 15) {
          k += 15;
          if (k > spectral_end_) return false;
          continue;
        }
        if (!ReadEndOfBandRun(bits, run)) return false;
        --end_of_band_run_;
        return true;
      }
      k += run;
      if (k > spectral_end_ || size > max_magnitude || bits.Bits(size) < 0) return false;
      non_zero |= std::uint64_t{1} << k;
    }
    return true;
  }

  // A refinement pass: a correction bit for each coefficient that is already non-zero, and newly
  // non-zero coefficients of magnitude one between them.
  bool DecodeAcRefine(EntropyBits& bits, const HuffmanTable& ac, std::uint64_t& non_zero) {
    int k = spectral_start_;
    if (end_of_band_run_ == 0) {
      for (; k <= spectral_end_; ++k) {
        const int symbol = DecodeHuffman(bits, ac);
        if (symbol < 0) return false;
        const int run = symbol >> 4;
        const int size = symbol & 15;
        if (size > 1) return false;
        if (size == 0 && run != 15) {
          if (!ReadEndOfBandRun(bits, run)) return false;
          break;
        }
        if (size == 1 && bits.Bit() < 0) return false;
        if (!PastZeros(bits, k, run, non_zero)) return false;
        if (size == 1) {
          if (k > spectral_end_) return false;
          non_zero |= std::uint64_t{1} << k;
        }
      }
      if (end_of_band_run_ == 0) return true;
    }
    if (!CorrectRest(bits, k, non_zero)) return false;
    --end_of_band_run_;
    return true;
  }

  // Moves k past `run` coefficients that are still zero, reading the correction bit of each
  // non-zero one on the way; k stays at the next zero one, or passes the band's end.
  bool PastZeros(EntropyBits& bits, int& k, int run, std::uint64_t non_zero) const {
    while (k <= spectral_end_) {
      if ((non_zero >> k & 1) != 0) {
        if (bits.Bit() < 0) return false;
      } else if (--run < 0) {
        break;
      }
      ++k;
    }
    return true;
  }

  // A correction bit for each non-zero coefficient from k to the end of the band.
  bool CorrectRest(EntropyBits& bits, int k, std::uint64_t non_zero) const {
    if (k > spectral_end_) return true;
    std::uint64_t rest = non_zero >> k << k;
    if (spectral_end_ < 63) rest &= (std::uint64_t{1} << (spectral_end_ + 1)) - 1;
    for (; rest != 0; rest &= rest - 1) {
      if (bits.Bit() < 0) return false;
    }
    return true;
  }

  bool ReadEndOfBandRun(EntropyBits& bits, int run) {
    end_of_band_run_ = std::uint32_t{1} << run;
    if (run > 0) {
      const int extra = bits.Bits(run);
      if (extra < 0) return false;
      end_of_band_run_ += static_cast<std::uint32_t>(extra);
    }
    return true;
  }

  // The entropy-coded data of one scan, up to the marker after it (cursor on its FF); false
  // where the data ends first.
  bool ReadScan() {
    const std::optional<ScanKind> kind = Kind();
    std::optional<std::uint64_t> mcus;
    if (kind) mcus = McuCount();
    non_zero_ = nullptr;
    if (mcus && (*kind == ScanKind::kAcFirst || *kind == ScanKind::kAcRefine)) {
      non_zero_ = NonZeroOf(scan_[0]);
      if (non_zero_ == nullptr) mcus.reset();
    }
    if (mcus) {
      const std::uint64_t blocks = *mcus * BlocksPerMcu();
      if (blocks > block_budget_) {
        mcus.reset();
        // A longer file has more blocks to spend: its walk would not pass over this scan.
        spoiled_ = true;
      } else {
        block_budget_ -= blocks;
      }
    }
    unchecked_scan_ = !mcus;
    if (!mcus) return SkipToMarker(-1, std::nullopt);
    kind_ = *kind;
    return FinishDecodedScan(DecodeScan(*mcus, nullptr));
  }

  // After a scan's intervals are decoded, up to the marker after them.
  bool FinishDecodedScan(std::optional<bool> decoded) {
    if (!decoded) return false;
    if (!*decoded) Freeze(interval_start_);
    // The marker after the scan follows the byte that holds the end of its last MCU.
    return SkipToMarker(-1, cursor_.offset());
  }

  // Decodes every restart interval of the scan, from its start or from a noted place in it:
  // true where all hold, false where one does not, nothing where the data ends inside the scan.
  std::optional<bool> DecodeScan(std::uint64_t mcus, const ResumePoint* from) {
    int expected_restart = from != nullptr ? from->expected_restart : 0;
    std::uint64_t done = from != nullptr ? from->done : 0;
    while (done < mcus) {
      const std::uint64_t interval = restart_interval_ == 0
                                         ? mcus - done
                                         : std::min<std::uint64_t>(restart_interval_, mcus - done);
      EntropyBits bits(cursor_);
      std::uint64_t i = 0;
      if (from != nullptr) {
        bits.Load(from->bits);
        i = from->within;
        from = nullptr;
      } else {
        interval_start_ = cursor_.offset();
        end_of_band_run_ = 0;
      }
      for (;; ++i) {
        if (noting_ && bits.stop() == EntropyBits::Stop::kNone && InWindow()) {
          ResumePoint at;
          at.phase = ResumePoint::Phase::kDecoding;
          at.mcus = mcus;
          at.done = done;
          at.within = i;
          at.bits = bits.Save();
          at.expected_restart = expected_restart;
          Note(at);
        }
        if (i == interval) break;
        if (!DecodeMcu(bits, done + i)) {
          if (bits.exhausted() && bits.stop() == EntropyBits::Stop::kDataEnd) return std::nullopt;
          // Bits past the data's end read as ones, and a longer file has others there: what
          // follows (checked_to frozen, the data passed over to its end) is not noted.
          if (bits.stop() == EntropyBits::Stop::kDataEnd) notes_closed_ = true;
          return false;
        }
      }
      if (!bits.Align()) return false;
      done += interval;
      if (done == mcus) break;
      // The rest of the interval's last byte is padding; then its restart marker, in turn.
      const std::uint64_t marker_at = cursor_.offset();
      const std::optional<std::string> marker = cursor_.Take(2);
      if (!marker) return std::nullopt;
      if (static_cast<unsigned char>((*marker)[0]) != 0xFF ||
          static_cast<unsigned char>((*marker)[1]) != 0xD0 + expected_restart) {
        cursor_.Seek(marker_at);
        return false;
      }
      expected_restart = (expected_restart + 1) & 7;
    }
    return true;
  }

  // Passes over entropy-coded data to the next marker that is not a restart marker, leaving the
  // cursor on its FF. Restart markers must count 0 to 7 in turn, from expected_restart (-1: any);
  // where they do not, checked_to stops here. After a decoded scan (decoded_to: where its
  // decoding ended), a marker anywhere else stops checked_to at the scan's last interval. False
  // where the data ends first.
  bool SkipToMarker(int expected_restart, std::optional<std::uint64_t> decoded_to) {
    while (true) {
      const std::uint64_t at = cursor_.offset();
      int byte = cursor_.Next();
      if (byte < 0) return Stuck(at, expected_restart, decoded_to);
      if (byte != 0xFF) continue;
      byte = cursor_.Peek();
      if (byte < 0) return Stuck(at, expected_restart, decoded_to);
      if (byte == 0x00) {
        cursor_.Next();
        continue;
      }
      if (byte == 0xFF) continue;  // a fill byte; the next FF may begin the marker
      if (!IsRestart(byte)) {
        cursor_.Seek(at);
        if (decoded_to && at != *decoded_to) Freeze(interval_start_);
        return true;
      }
      cursor_.Next();
      const int number = byte - 0xD0;
      if (expected_restart >= 0 && number != expected_restart) Freeze(at);
      expected_restart = (number + 1) & 7;
    }
  }

  // The data ends while passing over entropy-coded data from `at`: the place is noted.
  bool Stuck(std::uint64_t at, int expected_restart, std::optional<std::uint64_t> decoded_to) {
    if (noting_) {
      cursor_.Seek(at);
      ResumePoint point;
      point.phase = ResumePoint::Phase::kSkipping;
      point.expected_restart = expected_restart;
      point.decoded_to = decoded_to;
      Note(point);
    }
    return false;
  }

  const ReaderInput input_;
  const ByteSource& data_;
  ByteCursor cursor_;
  Frame frame_;
  std::array<HuffmanTable, 8> tables_{};  // DC tables 0-3, then AC tables 0-3
  std::vector<ScanComponent> scan_;
  int spectral_start_ = 0;
  int spectral_end_ = 63;
  int approximation_ = 0;
  std::uint32_t restart_interval_ = 0;
  std::uint64_t interval_start_ = 0;
  std::uint64_t checked_ = 0;
  bool frozen_ = false;
  bool unchecked_scan_ = false;  // the last scan read was passed over, not decoded
  std::uint64_t& block_budget_;
  const std::uint64_t first_budget_;
  const bool read_index_;
  std::vector<DeclaredPicture> declared_pictures_;
  ScanKind kind_ = ScanKind::kSequential;
  std::uint32_t end_of_band_run_ = 0;
  std::vector<std::vector<std::uint64_t>> history_;  // per frame component, per block
  std::vector<std::uint64_t>* non_zero_ = nullptr;   // the history of the scan's component
  // Noting the places of a remembered head's walk: whether it is, whether no more places are
  // noted, whether a place is noted, the last one, whether the state changed since in a way the
  // place does not hold (unnoted_change_), or may differ on longer data (spoiled_), and the
  // refinement history changed since, to undo.
  bool noting_ = false;
  bool notes_closed_ = false;
  bool noted_ = false;
  ResumePoint noted_at_;
  bool unnoted_change_ = false;
  bool spoiled_ = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> undo_;
};

// The end of a file whose first picture ends at first.length: past the further pictures that the
// index declares, in order of offset, and those that begin right where the one before ended.
// checked_to goes on only where each picture begins where the one before ended, checked to its end.
FileEnd FurtherPictures(const ByteSource& data, const FileEnd& first,
                        std::vector<DeclaredPicture> pictures, std::uint64_t& block_budget) {
  std::sort(pictures.begin(), pictures.end(),
            [](const DeclaredPicture& a, const DeclaredPicture& b) { return a.start < b.start; });
  std::uint64_t declared_end = 0;
  for (const DeclaredPicture& picture : pictures) {
    declared_end = std::max(declared_end, picture.start + picture.size);
  }
  const auto goes_on = [&](std::uint64_t checked) {
    return FileEnd::GoesOn(declared_end > data.size() ? declared_end : 0, EndEvidence::kStructure,
                           checked);
  };
  std::uint64_t end = first.length;
  std::uint64_t checked = first.checked_to;
  for (std::size_t next = 0, walked = 0;;) {
    DeclaredPicture picture;
    if (next < pictures.size()) {
      picture = pictures[next++];
      if (picture.start < end) return FileEnd::Unknown();  // inside a picture before it
      if (picture.start >= data.size()) return goes_on(checked);
    } else if (const std::string ahead = file_ends::BytesUpTo(data, end, 3);
               ahead == "\xFF\xD8\xFF") {
      picture.start = end;
    } else if (!ahead.empty() && ahead.size() < 3 &&
               std::string_view("\xFF\xD8").starts_with(ahead)) {
      return goes_on(checked);  // the data ends in what may begin one
    } else {
      break;
    }
    // Each walk reads ahead in large chunks: a file of very many small pictures is left whole.
    if (++walked > kMostFurtherPictures) return FileEnd::Unknown();
    const bool checked_on = checked == end && picture.start == end;
    const ByteSourceFrom picture_data(data, picture.start);
    const FileEnd part =
        JpegWalk(ReaderInput::OnePiece(picture_data), block_budget, /*read_index=*/false).Run();
    if (part.kind == FileEnd::Kind::kUnknown) return FileEnd::Unknown();
    if (checked_on) checked = picture.start + part.checked_to;
    if (part.kind == FileEnd::Kind::kGoesOn) return goes_on(checked);
    end = std::max(picture.start + part.length, picture.start + picture.size);
    if (end > data.size()) return goes_on(checked);
  }
  return FileEnd::Complete(end, EndEvidence::kStructure, checked);
}

}  // namespace

FileEnd FindJpegEnd(const ReaderInput& input) {
  const ByteSource& data = input.data;
  std::uint64_t block_budget =
      kBlocksAnyFile + kBlocksPerByte * std::min<std::uint64_t>(data.size(), UINT64_MAX / 16);
  JpegWalk walk(input, block_budget, /*read_index=*/true);
  const FileEnd first = walk.Run();
  if (first.kind != FileEnd::Kind::kComplete) return first;
  return FurtherPictures(data, first, walk.declared_pictures(), block_budget);
}

}  // namespace tumbo
