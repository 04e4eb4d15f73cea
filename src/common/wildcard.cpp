/*
 * Matches file names against '*' and '?' patterns, ignoring ASCII case, and retries a pattern
 * ending in ".*" without that ending for names with no dot.
 */
#include "common/wildcard.h"

#include "common/paths.h"

namespace tumbo {

namespace {

// Iterative matcher with single-star backtracking: linear in practice, never exponential.
bool Match(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiLowerLetter(pattern[p]) == AsciiLowerLetter(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more name byte and the pattern restarts just after
      // it.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (Match(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return Match(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

}  // namespace tumbo
