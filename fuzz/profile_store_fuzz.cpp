// Fuzzes the profile store's core: arbitrary file bytes, then a sequence of reads, writes and key
// listings decoded from the input. After every step it checks what the store promises:
//  - a read gives at most 254 bytes, the first 254 of the whole value, and a key list at most
//    32,765;
//  - a section that lists keys, or that a write went to, is found by ProfileHasSection;
//  - a write whose names are refused changes nothing;
//  - any other write either changes the value part of one existing key line of the section (the
//    bytes before the line's '=' and every other line stay as they were) or inserts whole lines
//    (the key line, after a line end where the last line lacked one, after a new section line)
//    at a line boundary, leaving every old byte in place;
//  - a read after the write gives the written value up to its first 0, CR or LF byte, cut to
//    254 bytes; writing the same again changes nothing;
//  - the store over the in-memory file services writes exactly the bytes the core computed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memory_file_services.h"
#include "settings/profile_store.h"

namespace {

using tumbo::kProfileKeyListLimit;
using tumbo::kProfileValueLimit;

[[noreturn]] void Fail(const char* what, std::string_view before, std::string_view after) {
  std::fprintf(stderr, "profile store: %s\n  before (%zu bytes), after (%zu bytes)\n", what,
               before.size(), after.size());
  std::abort();
}

void Check(bool ok, const char* what, std::string_view before = {}, std::string_view after = {}) {
  if (!ok) Fail(what, before, after);
}

// The names that the input picks from: some fixed ones (letter case and blanks varied, so that
// matching ignores case and trims), names taken from the file's own lines, or raw bytes.
const char* const kNames[] = {"tumbo",   "TUMBO",   " Tumbo ", "JPG", "jpg",  "GIF",
                              "Program", "IniFile", "a]b",     "#x",  "k\tk", "",
                              " ",       ";c",      "[s",      "a=b"};

std::string NameFromFile(FuzzedDataProvider& in, const std::string& file, bool section) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    std::string_view line(file.data() + start, end - start);
    if (section) {
      const std::size_t open = line.find('['), close = line.rfind(']');
      if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        names.push_back(line.substr(open + 1, close - open - 1));
      }
    } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
      names.push_back(line.substr(0, equals));
    }
    start = end + 1;
  }
  if (names.empty()) return {};
  return std::string(names[in.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)]);
}

std::string PickName(FuzzedDataProvider& in, const std::string& file, bool section) {
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      return kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    case 1:
      return NameFromFile(in, file, section);
    default:
      return in.ConsumeRandomLengthString(24);
  }
}

std::string PickValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      return std::string(in.ConsumeIntegralInRange<std::size_t>(250, 300), 'v');
    case 1:
      return "\"" + in.ConsumeRandomLengthString(8) + "\"";
    case 2:
      return " " + in.ConsumeRandomLengthString(8) + "\t";
    case 3:
      return "'" + in.ConsumeRandomLengthString(8) + "'";
    default:
      return in.ConsumeRandomLengthString(300);
  }
}

// What a read gives back after value was written: the stored text is cut at the first 0, CR or
// LF byte, and a read sees at most 254 bytes of it.
std::string ReadBackOf(std::string_view value) {
  const std::size_t cut = value.find_first_of(std::string_view("\0\r\n", 3));
  if (cut != std::string_view::npos) value = value.substr(0, cut);
  return std::string(value.substr(0, kProfileValueLimit));
}

bool AtLineBoundary(std::string_view file, std::size_t at) {
  return at == 0 || at == file.size() || file[at - 1] == '\n';
}

// after is before with inserted placed at a line boundary of before.
bool IsInsertionAtLineBoundary(std::string_view before, std::string_view after,
                               std::string_view inserted) {
  if (after.size() != before.size() + inserted.size()) return false;
  std::size_t prefix = 0;
  while (prefix < before.size() && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < before.size() &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  // The insertion point can lie anywhere between where the files stop agreeing from the front
  // and from the back.
  for (std::size_t at = before.size() - suffix; at <= prefix; ++at) {
    if (AtLineBoundary(before, at) && after.substr(at, inserted.size()) == inserted) return true;
  }
  return false;
}

// A write to an existing key: one line of before changed, and only behind its first '='.
bool ChangesOneValue(std::string_view before, std::string_view after) {
  std::size_t prefix = 0;
  const std::size_t shorter = std::min(before.size(), after.size());
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::string_view removed = before.substr(prefix, before.size() - suffix - prefix);
  const std::string_view added = after.substr(prefix, after.size() - suffix - prefix);
  if (removed.find('\n') != std::string_view::npos) return false;
  if (added.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
  // The changed bytes lie behind the first '=' of their line.
  std::size_t line_begin = before.rfind('\n', prefix == 0 ? std::string_view::npos : prefix - 1);
  line_begin = line_begin == std::string_view::npos ? 0 : line_begin + 1;
  const std::size_t equals = before.find('=', line_begin);
  return equals != std::string_view::npos && equals < prefix;
}

std::string Trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The stored form of a value: in double quotes where a read would otherwise trim it or take off
// its own double or single quotes.
std::string StoredFormOf(std::string_view value) {
  const std::size_t cut = value.find_first_of(std::string_view("\0\r\n", 3));
  if (cut != std::string_view::npos) value = value.substr(0, cut);
  const bool quoted =
      !value.empty() && (Trimmed(value) != value ||
                         (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                          value.back() == value.front()));
  return quoted ? "\"" + std::string(value) + "\"" : std::string(value);
}

void CheckWrite(const std::string& before, const std::string& after, const std::string& section,
                const std::string& key, const std::string& value) {
  if (!tumbo::ProfileNameProblem(section, key).empty()) {
    Check(after == before, "a refused write changed the file", before, after);
    return;
  }
  Check(tumbo::ProfileReadValue(after, section, key) == ReadBackOf(value),
        "a read after the write does not give the written value", before, after);
  Check(tumbo::ProfileSetValue(after, section, key, value) == after,
        "writing the same value again changed the file", before, after);
  Check(tumbo::ProfileHasSection(after, section), "the section written to is not found", before,
        after);
  if (after == before) return;

  const std::string line = Trimmed(key) + "=" + StoredFormOf(value);
  const std::string header = "[" + Trimmed(section) + "]";
  bool inserted = false;
  for (std::string_view end : {"\r\n", "\n"}) {
    const std::string key_line = line + std::string(end);
    const std::string section_lines = header + std::string(end) + key_line;
    for (const std::string& candidate :
         {key_line, std::string(end) + key_line, section_lines, std::string(end) + section_lines}) {
      inserted = inserted || IsInsertionAtLineBoundary(before, after, candidate);
    }
  }
  Check(inserted || ChangesOneValue(before, after), "a write changed more than its own key's line",
        before, after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string file = in.ConsumeRandomLengthString(4096);
  tumbo::testing::MemoryFileServices files;
  files.AddFile("/p/tumbo.ini", file);

  for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) {
    const std::string section = PickName(in, file, true);
    const std::string key = PickName(in, file, false);
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: {
        const std::string value = tumbo::ProfileReadValue(file, section, key);
        Check(value.size() <= kProfileValueLimit, "a read gave more than 254 bytes");
        const std::string whole = tumbo::ProfileWholeValue(file, section, key);
        Check(whole.substr(0, kProfileValueLimit) == value,
              "a read is not the start of the whole value");
        break;
      }
      case 1: {
        const tumbo::ProfileKeyList names = tumbo::ProfileKeyNames(file, section);
        // Every name's 0 but that of a cut last name.
        std::size_t characters = names.names.size() - (names.last_name_cut ? 1 : 0);
        for (const std::string& name : names.names) characters += name.size();
        Check(characters <= kProfileKeyListLimit, "the key list is longer than its limit");
        Check(characters == kProfileKeyListLimit || !names.last_name_cut,
              "a key list below its limit ends in a cut name");
        Check(names.names.empty() || tumbo::ProfileHasSection(file, section),
              "a section that lists keys is not found");
        break;
      }
      default: {
        const std::string value = PickValue(in);
        const std::string after = tumbo::ProfileSetValue(file, section, key, value);
        CheckWrite(file, after, section, key, value);
        tumbo::ProfileWriteString(files, section, key, value, "/p/tumbo.ini");
        Check(files.Contents("/p/tumbo.ini") == after,
              "the store over the file services wrote other bytes than the core computed", file,
              after);
        file = after;
      }
    }
  }
  return 0;
}
