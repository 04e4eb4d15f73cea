// tumbo_corpus: writes a reproducible folder of CHK files for the benchmark and the smoke check.
//
//   tumbo_corpus --out DIR [--size SIZE] [--seed N] [--smoke]
//
// SIZE takes a K, M or G suffix (powers of 1024); the default is 1G, or 64M with --smoke. The same
// options always give the same bytes.
//
// Every CHK file is filler in which no 128-byte block begins with any built-in signature, with
// real file headers of the built-in types planted at chosen block starts (at offset 0 of some
// files, deep inside others, some types twice), and near misses that must not match: signatures
// at offsets that are not block starts, signatures running over a block boundary, and block starts
// that hold a proper prefix of a signature, or the signature in other letter case, followed by a
// byte that breaks it. Before a file is written, every block start is checked: it matches exactly
// the signatures of the header planted there, or none.
//
// --smoke adds the awkward cases of a folder: an empty CHK file, files shorter than a block or
// ending in a short block that matches, two CHK files with one base name (A.1.CHK, A.2.CHK), a
// lower-case extension, and files that are not scanned (another extension, a hidden name, a
// folder named like a CHK file).

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_table.h"

namespace tumbo_bench {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1024 * 1024;

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "tumbo_corpus: " << message << "\n";
  std::exit(2);
}

// xoshiro256** seeded through splitmix64: fast, and the same stream on every machine (the
// standard library's distributions are not).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) {
    for (auto& word : state_) {
      seed += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      word = z ^ (z >> 31);
    }
  }

  std::uint64_t Next() {
    const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }

  // A number in [0, n), n > 0 (the modulo bias is far too small to matter here).
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  // A number in [low, high].
  std::uint64_t Between(std::uint64_t low, std::uint64_t high) {
    return low + Below(high - low + 1);
  }
  bool Chance(unsigned percent) { return Below(100) < percent; }

  void Fill(unsigned char* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      const std::uint64_t word = Next();
      std::memcpy(data + i, &word, 8);
    }
    if (i < size) {
      const std::uint64_t word = Next();
      std::memcpy(data + i, &word, size - i);
    }
  }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t state_[4];
};

template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);  // keeps embedded zero bytes
}

// A real file header of each distinct built-in signature, as the files of that format begin.
struct Header {
  std::string_view name;
  std::string bytes;
};

const std::vector<Header>& Headers() {
  static const std::vector<Header> headers = {
      {"JPEG/JFIF", Bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")},
      {"GIF89a", Bytes("GIF89a\x10\x00\x10\x00\x80\x00\x00")},
      {"ZIP", Bytes("PK\x03\x04\x14\x00\x00\x00\x08\x00")},
      {"cabinet", Bytes("MSCF\x00\x00\x00\x00")},
      {"MZ executable", Bytes("MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xFF\xFF\x00\x00")},
      {"Write", Bytes("\x31\xBE\x00\x00\x00\xAB\x00\x00")},
      {"bitmap", Bytes("BM\x36\x00\x0C\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00")},
      {"OLE compound", Bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00")},
      {"PDF", Bytes("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")},
      {"HTML", Bytes("<HTML>\r\n<HEAD>\r\n")},
      {"HTML doctype", Bytes("<!DOCTYPE html>\n")},
      {"RIFF/WAVE", Bytes("RIFF\x24\x08\x00\x00WAVEfmt ")},
      {"RAR", Bytes("Rar!\x1A\x07\x00")},
      {"TIFF", Bytes("II*\x00\x08\x00\x00\x00")},
      {"MP3/ID3", Bytes("ID3\x03\x00\x00\x00\x00\x0F\x76")},
  };
  return headers;
}

// The distinct signatures of the table (EXE, DLL and OCX share one, as do others).
std::vector<std::string_view> DistinctSignatures() {
  std::vector<std::string_view> result;
  for (const auto& row : kBuiltinTable) {
    if (std::find(result.begin(), result.end(), row.signature) == result.end()) {
      result.push_back(row.signature);
    }
  }
  return result;
}

// The rows of the table whose signature the block begins with, as a bit set.
std::uint32_t Matches(std::string_view block) {
  std::uint32_t set = 0;
  for (std::size_t row = 0; row < kBuiltinTable.size(); ++row) {
    if (BlockBeginsWith(block, kBuiltinTable[row].signature)) set |= 1u << row;
  }
  return set;
}

// Bytes that no signature begins with. Filler blocks start with one of them, so no filler block
// can begin with a signature, whatever the signatures' lengths (an empty signature aside, which
// matches every block by definition).
std::vector<unsigned char> SafeFirstBytes() {
  bool used[256] = {};
  for (const auto& row : kBuiltinTable) {
    if (!row.signature.empty()) used[static_cast<unsigned char>(row.signature[0])] = true;
  }
  std::vector<unsigned char> safe;
  for (int b = 0; b < 256; ++b) {
    if (!used[b]) safe.push_back(static_cast<unsigned char>(b));
  }
  return safe;
}

// One CHK file being made: its bytes, which blocks are taken, and which headers were planted.
class ChkFile {
 public:
  ChkFile(std::uint64_t size, Rng& rng)
      : data_(size), taken_((size + kBlockSize - 1) / kBlockSize) {
    static const std::vector<unsigned char> safe = SafeFirstBytes();
    rng.Fill(data_.data(), data_.size());
    // Some stretches of zeros, as slack space holds, so the filler is not all noise.
    for (std::uint64_t runs = size / (4 * kMiB); runs > 0; --runs) {
      const std::uint64_t length = std::min<std::uint64_t>(rng.Between(4096, 256 * 1024), size);
      const std::uint64_t start = rng.Below(size - length + 1);
      std::memset(data_.data() + start, 0, length);
    }
    for (std::uint64_t at = 0; at < size; at += kBlockSize) {
      data_[at] = safe[rng.Below(safe.size())];
    }
  }

  std::uint64_t size() const { return data_.size(); }
  std::uint64_t blocks() const { return taken_.size(); }
  // Blocks that hold all of kBlockSize bytes.
  std::uint64_t full_blocks() const { return data_.size() / kBlockSize; }

  // Puts a header at a block start, which must then match at least one signature. False when the
  // block is taken already.
  bool PlantHeader(std::uint64_t block, const std::string& bytes) {
    if (block >= blocks() || taken_[block]) return false;
    Put(block * kBlockSize, bytes);
    const std::uint32_t rows = Matches(View(block));
    if (rows == 0) Fail("a planted header matches no signature");
    taken_[block] = true;
    planted_.push_back({block, rows});
    return true;
  }

  // Puts bytes at a block start that must match no signature (a prefix cut short by the file's
  // end, say).
  void PlantPrefix(std::uint64_t block, const std::string& bytes) {
    Put(block * kBlockSize, bytes);
    taken_[block] = true;
    ++near_misses_;
  }

  // A block start that must not match: a proper prefix of a signature, or the signature with a
  // letter in other case, followed by a byte that breaks it.
  bool PlantBlockNearMiss(std::uint64_t block, Rng& rng) {
    if (block >= full_blocks() || taken_[block]) return false;
    const auto signatures = DistinctSignatures();
    const std::string_view signature = signatures[rng.Below(signatures.size())];
    std::string bytes(signature);
    if (rng.Chance(30) && CaseFlip(bytes, rng)) {
      // the whole signature in other letter case
    } else if (signature.size() >= 2) {
      const std::size_t keep = rng.Between(1, signature.size() - 1);
      bytes.resize(keep + 1);
      do {
        bytes[keep] = static_cast<char>(rng.Below(256));
      } while (bytes[keep] == signature[keep]);
    } else {
      return false;
    }
    Put(block * kBlockSize, bytes);
    if (Matches(View(block)) != 0) {
      data_[block * kBlockSize] = static_cast<char>(SafeFirstBytes()[0]);  // undo: stay filler
      return false;
    }
    taken_[block] = true;
    ++near_misses_;
    return true;
  }

  // A whole signature inside a block, at an offset that is not a block start.
  bool PlantUnaligned(std::uint64_t block, Rng& rng) {
    if (block >= full_blocks() || taken_[block]) return false;
    const auto signatures = DistinctSignatures();
    const std::string_view signature = signatures[rng.Below(signatures.size())];
    if (signature.size() >= kBlockSize) return false;
    const std::uint64_t offset = rng.Between(1, kBlockSize - signature.size());
    Put(block * kBlockSize + offset, std::string(signature));
    taken_[block] = true;
    ++near_misses_;
    return true;
  }

  // A signature that starts in one block and runs on into the next.
  bool PlantStraddling(std::uint64_t block, Rng& rng) {
    if (block + 1 >= full_blocks() || taken_[block] || taken_[block + 1]) return false;
    const auto signatures = DistinctSignatures();
    const std::string_view signature = signatures[rng.Below(signatures.size())];
    if (signature.size() < 2 || signature.size() > kBlockSize) return false;
    const std::uint64_t before = rng.Between(1, signature.size() - 1);  // bytes in the first block
    const std::uint64_t next_start = (block + 1) * kBlockSize;
    const std::string saved(reinterpret_cast<const char*>(data_.data()) + next_start - before,
                            signature.size());
    Put(next_start - before, std::string(signature));
    if (Matches(View(block + 1)) != 0) {  // the tail happens to begin a signature: take it back
      Put(next_start - before, saved);
      return false;
    }
    taken_[block] = taken_[block + 1] = true;
    ++near_misses_;
    return true;
  }

  // Checks that every block start matches exactly what was planted there; dies otherwise.
  void Verify(const std::string& name) const {
    std::vector<std::uint32_t> expected(blocks(), 0);
    for (const auto& plant : planted_) expected[plant.block] = plant.rows;
    for (std::uint64_t block = 0; block < blocks(); ++block) {
      if (Matches(View(block)) != expected[block]) {
        Fail(name + ": block " + std::to_string(block) + " matches other signatures than planned");
      }
    }
  }

  void Write(const fs::path& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) Fail("cannot create " + path.string() + ": " + std::strerror(errno));
    if (!data_.empty() && std::fwrite(data_.data(), 1, data_.size(), file) != data_.size()) {
      Fail("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    if (std::fclose(file) != 0) Fail("cannot write " + path.string() + ": " + std::strerror(errno));
  }

  std::size_t headers() const { return planted_.size(); }
  std::size_t near_misses() const { return near_misses_; }

 private:
  struct Plant {
    std::uint64_t block;
    std::uint32_t rows;
  };

  std::string_view View(std::uint64_t block) const {
    const std::uint64_t at = block * kBlockSize;
    return std::string_view(reinterpret_cast<const char*>(data_.data()) + at,
                            std::min<std::uint64_t>(kBlockSize, data_.size() - at));
  }

  void Put(std::uint64_t at, const std::string& bytes) {
    const std::uint64_t count = std::min<std::uint64_t>(bytes.size(), data_.size() - at);
    std::memcpy(data_.data() + at, bytes.data(), count);
  }

  static bool CaseFlip(std::string& bytes, Rng& rng) {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters.push_back(i);
    }
    if (letters.empty()) return false;
    bytes[letters[rng.Below(letters.size())]] ^= 0x20;
    return true;
  }

  std::vector<unsigned char> data_;
  std::vector<bool> taken_;
  std::vector<Plant> planted_;
  std::size_t near_misses_ = 0;
};

// Hands out header kinds so that every kind turns up before any repeats.
class HeaderDeck {
 public:
  explicit HeaderDeck(Rng& rng) : rng_(rng) {}
  std::size_t Draw() {
    if (deck_.empty()) {
      for (std::size_t i = 0; i < Headers().size(); ++i) deck_.push_back(i);
      for (std::size_t i = deck_.size(); i > 1; --i) std::swap(deck_[i - 1], deck_[rng_.Below(i)]);
    }
    const std::size_t kind = deck_.back();
    deck_.pop_back();
    return kind;
  }

 private:
  Rng& rng_;
  std::vector<std::size_t> deck_;
};

struct Options {
  fs::path out;
  std::uint64_t size = 0;
  std::uint64_t seed = 1;
  bool smoke = false;
};

std::uint64_t ParseSize(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) Fail("bad size: " + std::string(text));
  const std::string_view suffix(end, text.data() + text.size() - end);
  if (suffix.empty()) return value;
  if (suffix == "K" || suffix == "k") return value << 10;
  if (suffix == "M" || suffix == "m") return value << 20;
  if (suffix == "G" || suffix == "g") return value << 30;
  Fail("bad size suffix: " + std::string(text));
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) Fail("missing value after " + std::string(arg));
      return argv[++i];
    };
    if (arg == "--out") {
      options.out = std::string(value());
    } else if (arg == "--size") {
      options.size = ParseSize(value());
    } else if (arg == "--seed") {
      options.seed = ParseSize(value());
    } else if (arg == "--smoke") {
      options.smoke = true;
    } else {
      Fail("usage: tumbo_corpus --out DIR [--size SIZE] [--seed N] [--smoke]");
    }
  }
  if (options.out.empty()) Fail("usage: tumbo_corpus --out DIR [--size SIZE] [--seed N] [--smoke]");
  if (options.size == 0) options.size = options.smoke ? 64 * kMiB : 1024 * kMiB;
  return options;
}

// Sizes of `count` files that add up to about `total`, each within [avg*0.4, avg*1.6], about half
// of them not a multiple of the block size.
std::vector<std::uint64_t> FileSizes(std::uint64_t total, std::size_t count, Rng& rng) {
  const std::uint64_t average = total / count;
  const std::uint64_t low = average * 2 / 5;
  const std::uint64_t high = average * 8 / 5;
  std::vector<std::uint64_t> sizes(count, average);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    // Move an amount from one file to the next, within both bounds.
    const std::uint64_t up = std::min(high - sizes[i], sizes[i + 1] - low);
    const std::uint64_t down = std::min(sizes[i] - low, high - sizes[i + 1]);
    const std::uint64_t shift = rng.Below(up + down + 1);
    sizes[i] = sizes[i] - down + shift;
    sizes[i + 1] = sizes[i + 1] + down - shift;
  }
  for (auto& size : sizes) {
    size -= size % kBlockSize;
    if (rng.Chance(50)) size += rng.Between(1, kBlockSize - 1);
  }
  return sizes;
}

// A CHK file of the given size with headers and near misses planted. `header_at_start` puts a
// header at offset 0; `deep` more kinds go deep into the file, some of them twice.
ChkFile MakeFile(std::uint64_t size, bool header_at_start, std::size_t deep, HeaderDeck& deck,
                 Rng& rng) {
  ChkFile file(size, rng);
  const std::uint64_t full = file.full_blocks();
  if (full == 0) return file;
  if (header_at_start) file.PlantHeader(0, Headers()[deck.Draw()].bytes);
  for (std::size_t i = 0; i < deep && full > 4; ++i) {
    const std::size_t kind = deck.Draw();
    // Mostly near the end, sometimes earlier: a recovered copy runs to the end of its CHK file,
    // and the recovered bytes should stay below the size of the corpus, as they do in practice.
    const std::uint64_t from = rng.Chance(20) ? full * 3 / 10 : full * 4 / 5;
    std::uint64_t block = rng.Between(from, full - 1);
    for (int attempt = 0; attempt < 100 && !file.PlantHeader(block, Headers()[kind].bytes);
         ++attempt) {
      block = rng.Between(from, full - 1);
    }
    // A second occurrence further on, which the copy from the first one must carry along.
    if (rng.Chance(40) && block + 1 < full) {
      const std::uint64_t again = rng.Between(block + 1, full - 1);
      file.PlantHeader(again, Headers()[kind].bytes);
    }
  }
  // About one near miss of each sort per 64 KiB, everywhere in the file.
  const std::uint64_t tries = std::max<std::uint64_t>(full / 512, 8);
  for (std::uint64_t i = 0; i < tries; ++i) {
    file.PlantBlockNearMiss(rng.Below(full), rng);
    file.PlantUnaligned(rng.Below(full), rng);
    file.PlantStraddling(rng.Below(full), rng);
  }
  return file;
}

// A small file spelled out by hand: filler of `size` bytes with the given headers at block starts.
ChkFile MakeSmall(std::uint64_t size, const std::vector<std::pair<std::uint64_t, std::string>>& at,
                  Rng& rng) {
  ChkFile file(size, rng);
  for (const auto& [block, bytes] : at) file.PlantHeader(block, bytes);
  return file;
}

void Emit(const fs::path& folder, const std::string& name, const ChkFile& file) {
  file.Verify(name);
  file.Write(folder / name);
  std::cout << name << "\t" << file.size() << " bytes\t" << file.headers() << " headers\t"
            << file.near_misses() << " near misses\n";
}

std::string FileName(std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "FILE%04zu.CHK", index);
  return name;
}

void MakeCorpus(const Options& options) {
  std::error_code error;
  fs::create_directories(options.out, error);
  if (error) Fail("cannot create " + options.out.string() + ": " + error.message());
  Rng rng(options.seed);
  HeaderDeck deck(rng);

  // The big files: a few of 50-250 MiB for 1 GiB, proportionally smaller for smaller totals.
  std::uint64_t big_total = options.size;
  if (options.smoke) big_total -= std::min<std::uint64_t>(big_total, 2 * kMiB + 512 * 1024);
  const std::size_t count =
      options.smoke ? 5 : std::max<std::size_t>(1, (big_total + 75 * kMiB) / (150 * kMiB));
  const std::vector<std::uint64_t> sizes = FileSizes(big_total, count, rng);
  for (std::size_t i = 0; i < count; ++i) {
    const bool at_start = i == 0 || rng.Chance(15);
    Emit(options.out, FileName(i), MakeFile(sizes[i], at_start, 2 + rng.Below(2), deck, rng));
  }
  if (!options.smoke) return;

  const auto& h = Headers();
  const auto header = [&](std::string_view name) -> const std::string& {
    for (const auto& one : h) {
      if (one.name == name) return one.bytes;
    }
    Fail("no header " + std::string(name));
  };
  // One base name twice: types found in both come from A.2.CHK, the others from where they are.
  Emit(options.out, "A.1.CHK",
       MakeSmall(512 * 1024, {{0, header("ZIP")}, {100, header("JPEG/JFIF")}}, rng));
  Emit(options.out, "A.2.CHK",
       MakeSmall(512 * 1024 + 77, {{30, header("ZIP")}, {2000, header("PDF")}}, rng));
  Emit(options.out, "lost0001.chk", MakeFile(1024 * 1024, true, 2, deck, rng));
  Emit(options.out, "EMPTY.CHK", MakeSmall(0, {}, rng));
  // Shorter than a block, and only the first byte of a signature.
  {
    ChkFile one(1, rng);
    one.PlantPrefix(0, "M");
    Emit(options.out, "TINY1.CHK", one);
  }
  Emit(options.out, "TINY2.CHK", MakeSmall(100, {{0, header("PDF")}}, rng));
  // The last block is the two bytes of a signature and nothing more: it still matches.
  Emit(options.out, "TINY3.CHK", MakeSmall(130, {{1, "PK"}}, rng));
  // The last block is a prefix of a signature: no match.
  {
    ChkFile prefix = MakeSmall(130, {}, rng);
    prefix.PlantPrefix(1, "MSC");
    Emit(options.out, "TINY4.CHK", prefix);
  }
  Emit(options.out, "TINY5.CHK", MakeSmall(128, {{0, header("MZ executable")}}, rng));

  // Not scanned: another extension, a hidden name, a folder with a CHK name.
  MakeSmall(4096, {{0, header("MZ executable")}}, rng).Write(options.out / "NOTES.TXT");
  MakeSmall(4096, {{0, header("RIFF/WAVE")}}, rng).Write(options.out / ".HIDDEN.CHK");
  fs::create_directories(options.out / "SUB.CHK", error);
  if (error) Fail("cannot create " + (options.out / "SUB.CHK").string() + ": " + error.message());
  MakeSmall(4096, {{0, header("GIF89a")}}, rng).Write(options.out / "SUB.CHK" / "FILE0000.CHK");
}

}  // namespace
}  // namespace tumbo_bench

int main(int argc, char** argv) {
  const tumbo_bench::Options options = tumbo_bench::ParseOptions(argc, argv);
  tumbo_bench::MakeCorpus(options);
  return 0;
}
