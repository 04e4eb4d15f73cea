/*
 * Formats an unsigned number as decimal digits, placing a comma wherever a multiple of three
 * digits remains.
 */
#include "common/number_text.h"

namespace tumbo {

std::string Grouped(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string result;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) result += ',';
    result += digits[i];
  }
  return result;
}

}  // namespace tumbo
