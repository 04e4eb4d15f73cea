// The work of the format readers stays in proportion to the data they are asked about: the bytes
// they read, what an inflation gives for the bytes it takes, and what a head joined with one
// candidate rest after another is read for again.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "file_ends/byte_reader.h"
#include "file_ends/head_memo.h"
#include "file_ends/zlib_check.h"
#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::JoinConfirmed;
using file_end_testing::Junk;
using file_ends::InflateOutcome;
using Kind = FileEnd::Kind;

// Counts the bytes read through it.
class CountingByteSource final : public ByteSource {
 public:
  explicit CountingByteSource(std::string_view bytes) : bytes_(bytes) {}

  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) const override {
    const std::size_t got = bytes_.ReadAt(offset, buffer, count);
    read_ += got;
    return got;
  }
  std::uint64_t read() const { return read_; }

 private:
  MemoryByteSource bytes_;
  mutable std::uint64_t read_ = 0;
};

void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value);
  out += static_cast<char>(value >> 8);
}
void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void Set32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

std::string RawDeflate(std::string_view bytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::uint32_t Crc(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Lines of words: text that deflates about threefold, the same for the same seed.
std::string Words(std::size_t size, std::uint32_t seed) {
  static constexpr const char* kWords[] = {"lost",   "cluster", "chain", "check", "sector",
                                           "volume", "found",   "entry", "file",  "record",
                                           "table",  "block",   "disk",  "seam",  "rest"};
  std::string text;
  std::uint32_t state = seed;
  while (text.size() < size) {
    state = state * 1664525u + 1013904223u;
    text += kWords[(state >> 24) % 15];
    text += std::to_string((state >> 8) % 1000);
    text += (state >> 16) % 11 == 0 ? '\n' : ' ';
  }
  return text.substr(0, size);
}

struct ZipEntry {
  std::string name;
  std::string content;
  bool deflated;
  bool descriptor;  // sizes and CRC only in a data descriptor after the data
};

// An archive of the entries: local records, central directory, end record.
std::string Zip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string central;
  for (const ZipEntry& entry : entries) {
    const std::string data = entry.deflated ? RawDeflate(entry.content) : entry.content;
    const std::uint32_t crc = Crc(entry.content);
    const std::uint32_t flags = entry.descriptor ? 0x0008 : 0;
    const std::uint32_t method = entry.deflated ? 8 : 0;
    const auto offset = static_cast<std::uint32_t>(out.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, method);
    Put32(out, 0);  // time and date
    Put32(out, entry.descriptor ? 0 : crc);
    Put32(out, entry.descriptor ? 0 : static_cast<std::uint32_t>(data.size()));
    Put32(out, entry.descriptor ? 0 : static_cast<std::uint32_t>(entry.content.size()));
    Put16(out, static_cast<std::uint32_t>(entry.name.size()));
    Put16(out, 0);
    out += entry.name + data;
    if (entry.descriptor) {
      Put32(out, 0x08074b50);
      Put32(out, crc);
      Put32(out, static_cast<std::uint32_t>(data.size()));
      Put32(out, static_cast<std::uint32_t>(entry.content.size()));
    }
    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, method);
    Put32(central, 0);
    Put32(central, crc);
    Put32(central, static_cast<std::uint32_t>(data.size()));
    Put32(central, static_cast<std::uint32_t>(entry.content.size()));
    Put16(central, static_cast<std::uint32_t>(entry.name.size()));
    Put32(central, 0);  // extra and comment lengths
    Put32(central, 0);  // disk, internal attributes
    Put32(central, 0);  // external attributes
    Put32(central, offset);
    central += entry.name;
  }
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put32(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, directory_at);
  Put16(out, 0);
  return out;
}

// A PDF file of the objects (their dictionaries and content), with its cross-reference table.
std::string Pdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t table = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    const std::string number = std::to_string(offset);
    out += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  return out;
}

TEST(ReadBoundsTest, InflationGivesAtMostItsRatioForTheBytesItTakes) {
  const std::string text = Words(300 * 1024, 3);
  struct Case {
    const char* what;
    std::string content;
    InflateOutcome::Status status;
  };
  const Case kCases[] = {
      {"text, about threefold", text, InflateOutcome::Status::kEnded},
      {"4 MiB of zeros, a thousandfold", std::string(4 << 20, '\0'),
       InflateOutcome::Status::kTooDense},
      {"text after 1 MiB of zeros", std::string(1 << 20, '\0') + text,
       InflateOutcome::Status::kTooDense},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string deflated = RawDeflate(c.content);
    const MemoryByteSource data(deflated);
    const InflateOutcome outcome =
        file_ends::InflateRawAt(ReaderInput::OnePiece(data), 0, deflated.size(), c.content.size());
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_LE(outcome.produced,
              file_ends::kMostInflateRatio * (outcome.consumed + file_ends::kInflateSlack) + 1);
    if (c.status == InflateOutcome::Status::kEnded) {
      EXPECT_EQ(outcome.produced, c.content.size());
      EXPECT_EQ(outcome.consumed, deflated.size());
      EXPECT_EQ(outcome.crc, Crc(c.content));
    }
  }
}

TEST(ReadBoundsTest, ZipEntryTooDenseToInflateIsPlacedByItsDescriptorUnchecked) {
  const std::string archive = Zip({
      {"zeros", std::string(4 << 20, '\0'), true, true},
      {"words", Words(2000, 5), true, false},
  });
  const std::size_t zeros_data = 30 + 5;
  const FileEnd whole = file_end_testing::EndOf("ZIP", archive + Junk(3000));
  EXPECT_EQ(whole.kind, Kind::kComplete) << whole;
  EXPECT_EQ(whole.length, archive.size()) << whole;
  EXPECT_EQ(whole.evidence, EndEvidence::kStructure) << whole;
  EXPECT_LE(whole.checked_to, zeros_data) << whole;

  // Without its end, as a CHK file that holds only the archive's start: it goes on.
  const FileEnd cut = file_end_testing::EndOf("ZIP", archive.substr(0, archive.size() / 2));
  EXPECT_EQ(cut.kind, Kind::kGoesOn) << cut;
}

// Tries the file's first `seam` bytes, as a remembered head, with a dozen rests of junk and with
// the file's own rest: every answer is the one that the head without a memo gives, the file's
// own rest alone is taken (where `joins`), and the head's bytes are read at most twice in all,
// with at most `per_rest` bytes more for each rest (by default half a kilobyte: the frame or
// sub-block that the seam cuts).
void ExpectHeadReadOnce(std::string_view type, const std::string& file, std::size_t seam,
                        bool joins, std::size_t per_rest = 512) {
  const std::string_view head_bytes = std::string_view(file).substr(0, seam);
  const CountingByteSource counted(head_bytes);
  const file_ends::RememberedHead head(counted);
  EXPECT_EQ(FindFileEnd(type, ReaderInput::HeadAlone(head)).kind, Kind::kGoesOn);

  constexpr int kDecoys = 12;
  std::vector<std::string> tails;
  for (int i = 0; i < kDecoys; ++i) tails.push_back(Junk(file.size() - seam, 20 + i));
  tails.push_back(file.substr(seam) + Junk(500));
  for (const std::string& tail_bytes : tails) {
    const MemoryByteSource tail(tail_bytes);
    const FileEnd end =
        FindFileEnd(type, ReaderInput::HeadWithRest(file_ends::JoinedByteSource(head, tail)));
    const MemoryByteSource plain_head(head_bytes);
    const FileEnd plain =
        FindFileEnd(type, ReaderInput::HeadWithRest(file_ends::JoinedByteSource(plain_head, tail)));
    EXPECT_EQ(end.kind, plain.kind) << end << " against " << plain;
    EXPECT_EQ(end.length, plain.length) << end << " against " << plain;
    EXPECT_EQ(end.checked_to, plain.checked_to) << end << " against " << plain;
    EXPECT_EQ(end.evidence, plain.evidence) << end << " against " << plain;
    EXPECT_EQ(JoinConfirmed(end, seam), joins && &tail_bytes == &tails.back()) << end;
  }
  EXPECT_LE(counted.read(), 2 * head_bytes.size() + per_rest * tails.size())
      << "for " << tails.size() << " rests";
}

// A head joined with one candidate after another: every answer is the one that the head without
// a memo gives, and the head's bytes are read about once, not once for each candidate: the ZIP
// reader's records, CRCs and inflations, the PDF reader's search for end markers.
TEST(ReadBoundsTest, RememberedHeadIsCheckedOnceForAllItsCandidateRests) {
  const std::string words = Words(600 * 1024, 9);
  struct Case {
    const char* what;
    const char* type;
    std::string archive;
    std::size_t seam;
  };
  const std::string declared = Zip({{"a.txt", words, true, false}, {"b", "bee", false, false}});
  const std::string streamed = Zip({{"a.txt", words, true, true}, {"b", "bee", false, false}});
  const std::string stored = Zip({{"a.txt", words, false, false}, {"b", "bee", false, false}});
  std::vector<ZipEntry> small;
  for (int i = 0; i < 1500; ++i)
    small.push_back({std::to_string(i), Words(900, i), true, i % 2 == 0});
  const std::string many = Zip(small);
  const std::string pdf =
      Pdf({"<< /Type /Catalog >>", "<< /Length 614400 >>\nstream\n" + words + "\nendstream"});
  const Case kCases[] = {
      {"a deflated entry with its sizes in its header", "ZIP", declared, declared.size() * 2 / 3},
      {"a deflated entry with a data descriptor", "ZIP", streamed, streamed.size() * 2 / 3},
      {"a stored entry", "ZIP", stored, stored.size() * 2 / 3},
      {"1,500 small entries", "ZIP", many, many.size() * 2 / 3},
      {"a PDF file cut in its content", "PDF", pdf, pdf.size() * 2 / 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ExpectHeadReadOnce(c.type, c.archive, c.seam, /*joins=*/true);
  }
}

// Bits from the top of each byte down, a stuffed zero after each FF, as JPEG scans hold them.
class ScanBits {
 public:
  void Put(std::uint32_t value, int count) {
    for (int i = count; i-- > 0;) {
      byte_ = byte_ << 1 | (value >> i & 1);
      if (++bits_ == 8) {
        out_ += static_cast<char>(byte_);
        if (byte_ == 0xFF) out_ += '\0';
        byte_ = 0;
        bits_ = 0;
      }
    }
  }
  // The bytes so far, the last one padded with ones.
  std::string Finish() {
    while (bits_ != 0) Put(1, 1);
    return std::exchange(out_, {});
  }

 private:
  std::string out_;
  std::uint32_t byte_ = 0;
  int bits_ = 0;
};

// A greyscale baseline JPEG (sides multiples of 8) whose blocks hold a DC difference and a seeded
// number of AC coefficients, with a restart marker after every `restart` blocks (none for 0).
std::string Jpeg(std::uint32_t width, std::uint32_t height, std::uint32_t restart,
                 std::uint32_t seed) {
  std::string out("\xFF\xD8", 2);
  const auto segment = [&](int marker, std::string_view body) {
    const auto length = static_cast<std::uint32_t>(body.size() + 2);
    out += {'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
            static_cast<char>(length)};
    out += body;
  };
  std::string frame{'\x08', static_cast<char>(height >> 8), static_cast<char>(height),
                    static_cast<char>(width >> 8), static_cast<char>(width)};
  frame += std::string("\x01\x01\x11\x00", 4);
  segment(0xC0, frame);
  // DC: the one code 0, for differences of 11 bits. AC: 0 ends the block, 1 is a coefficient of
  // 10 bits.
  std::string tables = std::string("\x00\x01", 2) + std::string(15, '\0') + "\x0B";
  tables += std::string("\x10\x02", 2) + std::string(15, '\0') + std::string("\x00\x0A", 2);
  segment(0xC4, tables);
  if (restart != 0) {
    segment(0xDD, std::string{static_cast<char>(restart >> 8), static_cast<char>(restart)});
  }
  segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
  ScanBits bits;
  std::uint32_t state = seed;
  const auto next = [&] { return state = state * 1664525u + 1013904223u, state >> 8; };
  const std::uint32_t blocks = width / 8 * (height / 8);
  for (std::uint32_t block = 0; block < blocks; ++block) {
    if (restart != 0 && block > 0 && block % restart == 0) {
      out += bits.Finish();
      out += {'\xFF', static_cast<char>(0xD0 + (block / restart - 1) % 8)};
    }
    bits.Put(0, 1);
    bits.Put(next() & 0x7FF, 11);
    const std::uint32_t coefficients = next() % 64;
    for (std::uint32_t k = 0; k < coefficients; ++k) {
      bits.Put(1, 1);
      bits.Put(next() & 0x3FF, 10);
    }
    if (coefficients < 63) bits.Put(0, 1);
  }
  out += bits.Finish();
  out += "\xFF\xD9";
  return out;
}

// A GIF of one image whose LZW data is `codes` seeded single-pixel codes, a clear code every 2,000.
std::string Gif(std::uint32_t codes, std::uint32_t seed) {
  std::string out("GIF89a", 6);
  Put16(out, 1000);
  Put16(out, 1000);
  out += std::string("\x00\x00\x00", 3);  // no colour table
  out += '\x2C';
  Put32(out, 0);
  Put16(out, 1000);
  Put16(out, 1000);
  out += std::string("\x00\x08", 2);  // no local colour table; codes of 8 bits and more
  std::string data;
  std::uint32_t pending = 0;
  int pending_bits = 0;
  int code_size = 9;
  int next_code = 258;
  bool first = true;
  const auto emit = [&](std::uint32_t code) {
    pending |= code << pending_bits;
    for (pending_bits += code_size; pending_bits >= 8; pending_bits -= 8, pending >>= 8) {
      data += static_cast<char>(pending);
    }
  };
  std::uint32_t state = seed;
  for (std::uint32_t i = 0; i < codes; ++i) {
    if (i % 2000 == 0) {
      emit(256);
      code_size = 9;
      next_code = 258;
      first = true;
    }
    state = state * 1664525u + 1013904223u;
    emit(state >> 24);
    if (!first && next_code < 4096 && ++next_code == (1 << code_size) && code_size < 12) {
      ++code_size;
    }
    first = false;
  }
  emit(257);
  if (pending_bits > 0) data += static_cast<char>(pending);
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::string block = data.substr(at, 255);
    out += static_cast<char>(block.size());
    out += block;
  }
  out += std::string("\x00\x3B", 2);
  return out;
}

// MPEG-1 layer III frames of 417 bytes (128 kbit/s, 44.1 kHz), their audio junk.
std::string Mp3(int frames) {
  std::string out;
  for (int i = 0; i < frames; ++i) out += std::string("\xFF\xFB\x90\x44", 4) + Junk(413, 40 + i);
  return out;
}

// The readers that walk a head from its start (JPEG marker segments and scans, GIF blocks and
// LZW data, the MP3 frame chain, the HTML text and closing-tag scans) go on from where the head
// left them, for a rest that goes on in the middle of a scan, an image, a frame or the text.
TEST(ReadBoundsTest, RememberedHeadIsWalkedOnceForAllItsCandidateRests) {
  struct Case {
    const char* what;
    const char* type;
    std::string file;
    bool joins;
  };
  const Case kCases[] = {
      {"a JPEG scan", "JPG", Jpeg(256, 256, 0, 3), true},
      {"a JPEG scan with restart intervals", "JPG", Jpeg(256, 128, 7, 4), true},
      {"a GIF image's LZW data", "GIF", Gif(60000, 5), true},
      {"an MP3 frame chain", "MP3", Mp3(300), true},
      {"an HTML page", "HTM",
       "<!DOCTYPE html>\n<html><body>\n" + Words(120 * 1024, 6) + "\n</body></html>\n", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const FileEnd whole = file_end_testing::EndOf(c.type, c.file + Junk(100));
    EXPECT_EQ(whole.kind, Kind::kComplete) << whole;
    EXPECT_EQ(whole.length, c.file.size()) << whole;
    // Past two thirds of the file, off any frame's or sub-block's start.
    ExpectHeadReadOnce(c.type, c.file, c.file.size() * 2 / 3 + 101, c.joins);
  }
}

// Wherever the seam falls in a small file (a marker segment, a restart marker, the history of a
// progressive scan, a sub-block, a frame header, a tag), the walk taken up again from the head's
// memo answers as a walk from the start does, for the file's own rest and for junk.
TEST(ReadBoundsTest, RememberedHeadAnswersAsAWholeWalkAtEverySeam) {
  const std::pair<const char*, const char*> kFiles[] = {
      {"JPG", "jpeg_baseline.jpg"}, {"JPG", "jpeg_progressive.jpg"},
      {"JPG", "jpeg_restart.jpg"},  {"JPG", "jpeg_component_scans.jpg"},
      {"GIF", "gif_animated.gif"},  {"MP3", "mp3_tagged.mp3"},
      {"EXE", "pe_console.exe"},    {"DLL", "pe_debug.dll"},
  };
  for (const auto& [type, name] : kFiles) {
    SCOPED_TRACE(name);
    const std::string file = file_end_testing::Sample(name);
    for (std::size_t seam = 1; seam < file.size(); seam += 5) {
      const std::string_view head_bytes = std::string_view(file).substr(0, seam);
      const MemoryByteSource plain_head(head_bytes);
      const file_ends::RememberedHead head(plain_head);
      const FileEnd alone = FindFileEnd(type, ReaderInput::HeadAlone(head));
      for (const std::string& tail_bytes :
           {file.substr(seam), file.substr(seam, (file.size() - seam) / 2), Junk(600, 9)}) {
        const MemoryByteSource tail(tail_bytes);
        const FileEnd end =
            FindFileEnd(type, ReaderInput::HeadWithRest(file_ends::JoinedByteSource(head, tail)));
        const FileEnd plain = FindFileEnd(
            type, ReaderInput::HeadWithRest(file_ends::JoinedByteSource(plain_head, tail)));
        ASSERT_TRUE(end.kind == plain.kind && end.length == plain.length &&
                    end.checked_to == plain.checked_to && end.evidence == plain.evidence)
            << "seam " << seam << " (head alone: " << alone << "): " << end << " against " << plain;
      }
    }
  }
}

// A program's image checksum runs over the head and the rest: the head's part is summed once, not
// once for each candidate rest. The headers, the section table and the records that confirm a
// rest (a few kilobytes) are read again for each.
TEST(ReadBoundsTest, ProgramChecksumSumsTheHeadOnce) {
  for (const char* name : {"pe_debug.dll", "pe_console.exe", "pe_library.dll"}) {
    SCOPED_TRACE(name);
    const std::string program = file_end_testing::Sample(name);
    ExpectHeadReadOnce("DLL", program, program.size() * 2 / 3 + 101, /*joins=*/true,
                       /*per_rest=*/2560);
  }
}

// TIFF layouts whose IFDs would have the reader read the same bytes over and over.
std::string TiffOfIfds(int ifds, std::uint32_t strips, std::uint32_t shift) {
  // Header, then the strip offsets and byte counts (shift x ifds bytes more, for shifted
  // copies), then the IFDs in a chain.
  std::string out("II*\0\0\0\0\0", 8);
  const auto table = static_cast<std::uint32_t>(out.size());
  const std::uint32_t table_bytes = strips * 4 + shift * static_cast<std::uint32_t>(ifds);
  for (std::uint32_t i = 0; i < table_bytes / 4; ++i) Put32(out, 8);  // every strip at 8
  const std::uint32_t counts = static_cast<std::uint32_t>(out.size());
  for (std::uint32_t i = 0; i < table_bytes / 4; ++i) Put32(out, 16);  // of 16 bytes
  Set32(out, 4, static_cast<std::uint32_t>(out.size()));
  for (int i = 0; i < ifds; ++i) {
    const auto at = static_cast<std::uint32_t>(out.size());
    const std::uint32_t shifted = shift * static_cast<std::uint32_t>(i);
    Put16(out, 3);
    for (const auto& [tag, place] : {std::pair{256u, 0u}, std::pair{273u, table + shifted},
                                     std::pair{279u, counts + shifted}}) {
      Put16(out, tag);
      Put16(out, 4);  // LONG
      Put32(out, tag == 256 ? 1 : strips);
      Put32(out, tag == 256 ? 64 : place);
    }
    Put32(out, i + 1 < ifds ? at + 2 + 3 * 12 + 4 : 0);
  }
  return out;
}

// A TIFF whose one IFD lists `count` sub-IFDs, all at one real IFD.
std::string TiffOfSubIfds(std::uint32_t count) {
  std::string out("II*\0\x08\0\0\0", 8);
  const std::uint32_t list = 8 + 2 + 4 * 12 + 4;
  const std::uint32_t sub = list + count * 4;
  Put16(out, 4);
  for (const auto& [tag, type, n, value] :
       {std::tuple{256u, 4u, 1u, 64u}, std::tuple{273u, 4u, 1u, 8u}, std::tuple{279u, 4u, 1u, 8u},
        std::tuple{330u, 4u, count, count == 1 ? sub : list}}) {
    Put16(out, tag);
    Put16(out, type);
    Put32(out, n);
    Put32(out, value);
  }
  Put32(out, 0);
  for (std::uint32_t i = 0; i < count; ++i) Put32(out, sub);
  Put16(out, 3);
  for (const auto& [tag, value] :
       {std::pair{256u, 64u}, std::pair{273u, 8u}, std::pair{279u, 8u}}) {
    Put16(out, tag);
    Put16(out, 4);
    Put32(out, 1);
    Put32(out, value);
  }
  Put32(out, 0);
  return out;
}

TEST(ReadBoundsTest, TiffReaderReadsInProportionToTheData) {
  struct Case {
    const char* what;
    std::string file;
    Kind kind;
  };
  const Case kCases[] = {
      {"300 IFDs sharing one strip table of 4000 strips", TiffOfIfds(300, 4000, 0),
       Kind::kComplete},
      {"300 IFDs, each with the strip table shifted by one strip", TiffOfIfds(300, 4000, 4),
       Kind::kUnknown},
      {"one IFD listing 500,000 sub-IFDs, all the same", TiffOfSubIfds(500000), Kind::kUnknown},
      {"one IFD listing 2 sub-IFDs, the same one twice", TiffOfSubIfds(2), Kind::kUnknown},
      {"one IFD listing one sub-IFD", TiffOfSubIfds(1), Kind::kComplete},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const CountingByteSource data(c.file);
    const FileEnd end = FindFileEnd("TIF", ReaderInput::OnePiece(data));
    EXPECT_EQ(end.kind, c.kind) << end;
    if (c.kind == Kind::kComplete) {
      EXPECT_EQ(end.length, c.file.size()) << end;
    }
    // A few times the data, and at most a megabyte and a read more on small data.
    EXPECT_LE(data.read(), 2 * c.file.size() + (1 << 20) + 64 * 1024);
  }
}

}  // namespace
}  // namespace tumbo
