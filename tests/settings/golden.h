// Golden settings files: an input .ini and the bytes expected after an operation, side by side in
// golden/, read exactly as they are.
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tumbo::testing {

inline std::string Golden(const std::string& name) {
  const std::string path = std::string(TUMBO_SETTINGS_GOLDEN_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing golden file " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tumbo::testing
