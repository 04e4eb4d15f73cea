// tumbo_reference: what a recovery run with the built-in table must leave in the destination
// folder, worked out the plain way, to check the program's output against.
//
//   tumbo_reference list CHKDIR              expected files: name, source, offset, length
//   tumbo_reference check CHKDIR OUTDIR      OUTDIR holds exactly the expected files (exit 1 if
//   not) tumbo_reference write CHKDIR OUTDIR      writes the expected files into OUTDIR
//   tumbo_reference foremost-conf MAXSIZE    the same signatures as a foremost table, header only
//
// The recovery, deliberately simple: for each type in table order, for each CHK file in
// byte-sorted name order, read 128-byte blocks from the start; the first block that begins with
// the signature gives the expected file BaseName + "." + type, holding the bytes from that block
// to the end of the CHK file. A later CHK file with the same base name replaces the earlier one.
// CHK files are the regular files of the folder whose names end in ".chk" in any letter case and
// do not begin with a dot.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_table.h"

namespace tumbo_bench {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "tumbo_reference: " << message << "\n";
  std::exit(2);
}

struct Closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, Closer>;

File Open(const fs::path& path, const char* mode) {
  File file(std::fopen(path.c_str(), mode));
  if (!file) Fail("cannot open " + path.string() + ": " + std::strerror(errno));
  return file;
}

struct Expected {
  fs::path source;
  std::uint64_t offset;
  std::uint64_t length;
};

bool IsChkName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".chk";
}

std::vector<std::string> ChkFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && IsChkName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
  return names;
}

// The block at which the CHK file first begins with the signature, if any.
std::optional<std::uint64_t> FirstMatch(const fs::path& path, std::string_view signature) {
  File file = Open(path, "rb");
  std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);
  char block[kBlockSize];
  for (std::uint64_t index = 0;; ++index) {
    const std::size_t got = std::fread(block, 1, kBlockSize, file.get());
    if (got == 0) break;
    if (BlockBeginsWith(std::string_view(block, got), signature)) return index;
  }
  if (std::ferror(file.get())) Fail("cannot read " + path.string());
  return std::nullopt;
}

std::map<std::string, Expected> ExpectedFiles(const fs::path& folder) {
  const std::vector<std::string> names = ChkFiles(folder);
  std::map<std::string, Expected> expected;
  for (const auto& row : kBuiltinTable) {
    for (const auto& name : names) {
      const fs::path path = folder / name;
      const auto block = FirstMatch(path, row.signature);
      if (!block) continue;
      const std::uint64_t offset = *block * kBlockSize;
      const std::string base = name.substr(0, name.find('.'));
      expected[base + "." + std::string(row.type)] = {path, offset, fs::file_size(path) - offset};
    }
  }
  return expected;
}

void List(const fs::path& folder) {
  std::uint64_t bytes = 0;
  const auto expected = ExpectedFiles(folder);
  for (const auto& [name, file] : expected) {
    std::cout << name << "\t" << file.source.string() << "\t" << file.offset << "\t" << file.length
              << "\n";
    bytes += file.length;
  }
  std::cerr << expected.size() << " expected files, " << bytes << " bytes\n";
}

// Whether `path` holds exactly the bytes of the expected file; says where it differs if not.
bool SameBytes(const fs::path& path, const Expected& file) {
  const std::uint64_t size = fs::file_size(path);
  if (size != file.length) {
    std::cerr << path.string() << ": " << size << " bytes, expected " << file.length
              << " (from offset " << file.offset << " of " << file.source.string() << ")\n";
    return false;
  }
  File got = Open(path, "rb");
  File want = Open(file.source, "rb");
  if (fseeko(want.get(), static_cast<off_t>(file.offset), SEEK_SET) != 0) {
    Fail("cannot seek in " + file.source.string());
  }
  std::vector<char> a(1 << 20), b(1 << 20);
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(a.size(), size - done));
    if (std::fread(a.data(), 1, chunk, got.get()) != chunk ||
        std::fread(b.data(), 1, chunk, want.get()) != chunk) {
      Fail("short read comparing " + path.string());
    }
    if (std::memcmp(a.data(), b.data(), chunk) != 0) {
      std::size_t at = 0;
      while (a[at] == b[at]) ++at;
      std::cerr << path.string() << ": differs at byte " << done + at << " from offset "
                << file.offset << " of " << file.source.string() << "\n";
      return false;
    }
    done += chunk;
  }
  return true;
}

// Reads back what `list` printed.
std::map<std::string, Expected> ReadList(const fs::path& list) {
  File file = Open(list, "r");
  std::map<std::string, Expected> expected;
  char line[8192];
  while (std::fgets(line, sizeof line, file.get()) != nullptr) {
    std::string_view rest(line);
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    std::string_view fields[4];
    for (int i = 0; i < 4; ++i) {
      const std::size_t tab = i < 3 ? rest.find('\t') : rest.size();
      if (tab == std::string_view::npos) Fail("bad line in " + list.string() + ": " + line);
      fields[i] = rest.substr(0, tab);
      rest.remove_prefix(std::min(rest.size(), tab + 1));
    }
    Expected one{std::string(fields[1]), 0, 0};
    std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), one.offset);
    std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), one.length);
    expected[std::string(fields[0])] = one;
  }
  return expected;
}

int Check(const fs::path& folder, const fs::path& out, const fs::path& list) {
  const auto expected = list.empty() ? ExpectedFiles(folder) : ReadList(list);
  int faults = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || expected.count(name) == 0) {
      std::cerr << "unexpected in the output: " << name << "\n";
      ++faults;
    }
  }
  std::uint64_t bytes = 0;
  for (const auto& [name, file] : expected) {
    const fs::path path = out / name;
    if (!fs::is_regular_file(path)) {
      std::cerr << "missing from the output: " << name << " (" << file.length
                << " bytes from offset " << file.offset << " of " << file.source.string() << ")\n";
      ++faults;
    } else if (!SameBytes(path, file)) {
      ++faults;
    }
    bytes += file.length;
  }
  if (faults != 0) {
    std::cerr << "tumbo_reference: " << faults << " fault(s) in " << out.string() << "\n";
    return 1;
  }
  std::cerr << "output matches the reference: " << expected.size() << " files, " << bytes
            << " bytes\n";
  return 0;
}

void Write(const fs::path& folder, const fs::path& out) {
  fs::create_directories(out);
  std::vector<char> buffer(1 << 20);
  for (const auto& [name, file] : ExpectedFiles(folder)) {
    File in = Open(file.source, "rb");
    File copy = Open(out / name, "wb");
    if (fseeko(in.get(), static_cast<off_t>(file.offset), SEEK_SET) != 0) {
      Fail("cannot seek in " + file.source.string());
    }
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
      if (std::fwrite(buffer.data(), 1, got, copy.get()) != got) Fail("cannot write " + name);
    }
  }
}

void ForemostConf(std::uint64_t max_size) {
  std::cout << "# The built-in signatures of tumbo, header only, no footer.\n";
  for (const auto& row : kBuiltinTable) {
    std::cout << row.type << "\ty\t" << max_size << "\t";
    for (const char c : row.signature) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      std::cout << hex;
    }
    std::cout << "\n";
  }
}

int Main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "list" && argc == 3) {
    List(argv[2]);
    return 0;
  }
  if (command == "check" && (argc == 4 || argc == 5)) {
    return Check(argv[2], argv[3], argc == 5 ? argv[4] : "");
  }
  if (command == "write" && argc == 4) {
    Write(argv[2], argv[3]);
    return 0;
  }
  if (command == "foremost-conf" && argc == 3) {
    std::uint64_t max_size = 0;
    const std::string_view text = argv[2];
    if (std::from_chars(text.data(), text.data() + text.size(), max_size).ec != std::errc()) {
      Fail("bad size: " + std::string(text));
    }
    ForemostConf(max_size);
    return 0;
  }
  std::cerr
      << "usage: tumbo_reference list CHKDIR | check CHKDIR OUTDIR [LIST] | write CHKDIR OUTDIR |"
         " foremost-conf MAXSIZE\n";
  return 2;
}

}  // namespace
}  // namespace tumbo_bench

int main(int argc, char** argv) {
  try {
    return tumbo_bench::Main(argc, argv);
  } catch (const std::exception& error) {  // filesystem errors name the path
    std::cerr << "tumbo_reference: " << error.what() << "\n";
    return 2;
  }
}
