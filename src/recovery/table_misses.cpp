/*
 * Counts the CHK files whose first block a known header recognises but no signature of the run
 * begins, grouped by header in the order first seen, and turns each group into a notice naming the
 * settings line to change or add. See marks each file once and tests its block against the
 * announced and own signatures before asking KnownHeaderOf. TableMissNotices lets AdviceFor pick
 * the type and shows each signature as text or as hex bytes.
 */
#include "recovery/table_misses.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/number_text.h"
#include "common/paths.h"
#include "recovery/block_test.h"

namespace tumbo {

namespace {

// An empty announced signature begins every block, so any such signature decides at once;
// otherwise only the slots for the block's first byte are tested.
bool BegunByAny(std::string_view block, const SignatureSet& announced) {
  if (!announced.EmptyOnes().empty()) return true;
  if (block.empty()) return false;
  const std::vector<int>& slots = announced.StartingWith(static_cast<unsigned char>(block[0]));
  return std::any_of(slots.begin(), slots.end(), [&](int slot) {
    return BlockBeginsWith(block.data(), block.size(), announced.at(slot));
  });
}

bool IsText(const std::string& signature) {
  // Only bytes above space and below 0x7F count as text, so a space, a control byte or any high
  // byte (negative as a signed char) makes the signature show as hex.
  return std::all_of(signature.begin(), signature.end(),
                     [](char c) { return c > ' ' && c < 0x7F; });
}

std::string Shown(const std::string& signature) {
  if (IsText(signature)) return signature;
  std::string hex;
  for (char c : signature) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(c));
    if (!hex.empty()) hex += ' ';
    hex += byte;
  }
  return hex;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    // find gives npos after the last word, and min turns that into the text's end; runs of spaces
    // give no empty words.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The advice for a header that has a signature: the type to change or add, and its signature now
// (nothing for a type to add).
struct Advice {
  std::string file_type;
  std::optional<std::string> now;
};

// A type of the header's that the table holds under a longer signature is changed to the shorter
// one, which finds all it found before; otherwise the first of its types that the table lacks is
// added; where the table holds them all, the usual one is changed.
Advice AdviceFor(const KnownHeader& header, const std::vector<std::string>& file_types,
                 const std::vector<std::string>& signatures) {
  const std::vector<std::string> candidates = Words(header.file_types);
  const auto held = [&](const std::string& type) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < file_types.size(); ++i) {
      if (AsciiUpper(file_types[i]) == type) return i;
    }
    return std::nullopt;
  };
  for (const std::string& type : candidates) {
    // Only a candidate written in upper case can match, since held upper-cases the table's types
    // but compares the candidate as it stands.
    if (const auto i = held(type); i && signatures[*i].starts_with(header.signature)) {
      return {file_types[*i], signatures[*i]};
    }
  }
  for (const std::string& type : candidates) {
    if (!held(type)) return {type, std::nullopt};
  }
  // Both loops passed, so every candidate is held and held gives a value; this needs
  // header.file_types to name at least one type.
  const std::size_t i = *held(candidates.front());
  return {file_types[i], signatures[i]};
}

}  // namespace

void TableMisses::See(std::size_t file, std::string_view first_block, const SignatureSet& announced,
                      const std::string& own_signature) {
  // An empty block does not mark the file as seen, so a later call with bytes for it still counts
  // it.
  if (Seen(file) || first_block.empty()) return;
  if (seen_.size() <= file) seen_.resize(file + 1);
  seen_[file] = true;
  // Only the first block's bytes are tested, however many bytes the caller passed.
  first_block = first_block.substr(0, kBlockSize);
  if (BegunByAny(first_block, announced) ||
      BlockBeginsWith(first_block.data(), first_block.size(), own_signature)) {
    return;
  }
  std::optional<KnownHeader> header = KnownHeaderOf(first_block);
  if (!header) return;
  // A header already counted gets one more CHK file, so each format keeps a single entry in
  // first-seen order.
  const auto same = std::find_if(misses_.begin(), misses_.end(),
                                 [&](const Miss& miss) { return miss.header == *header; });
  if (same != misses_.end()) {
    ++same->chk_files;
  } else {
    misses_.push_back(Miss{std::move(*header), 1});
  }
}

std::vector<std::string> TableMissNotices(const std::vector<TableMisses::Miss>& misses,
                                          const std::vector<std::string>& file_types,
                                          const std::vector<std::string>& signatures) {
  std::vector<std::string> notices;
  for (const TableMisses::Miss& miss : misses) {
    const KnownHeader& header = miss.header;
    std::string text = Grouped(miss.chk_files) +
                       (miss.chk_files == 1 ? " CHK file begins with " : " CHK files begin with ") +
                       std::string(header.format) + " that no signature of the table finds: ";
    // A header without a signature gets no settings line, only the text of what it finds.
    if (header.signature.empty()) {
      notices.push_back(text + std::string(header.finds));
      continue;
    }
    const Advice advice = AdviceFor(header, file_types, signatures);
    const std::string line = advice.file_type + "=" + Shown(header.signature);
    if (advice.now) {
      text += "change " + advice.file_type + "=" + Shown(*advice.now) +
              " in the settings file to " + line;
    } else {
      text += "add the line " + line + " to the settings file";
    }
    text += ", which finds " +
            (header.finds.empty() ? std::string("files that begin so") : std::string(header.finds));
    // The note is added when either signature in the advice shows as hex bytes.
    if (!IsText(header.signature) || (advice.now && !IsText(*advice.now))) {
      text +=
          " (the settings file holds a signature's bytes themselves, not their hex digits: "
          "see \"Teaching Tumbo new types\" in README)";
    }
    notices.push_back(std::move(text));
  }
  return notices;
}

}  // namespace tumbo
