// Numbers as the program writes them for people to read.
#pragma once

#include <cstdint>
#include <string>

namespace tumbo {

// The number with its digits grouped by commas: 3456789 gives "3,456,789", 999 gives "999".
std::string Grouped(std::uint64_t number);

}  // namespace tumbo
