// The notices of a run, kept by the window forms for the one message box at the run's end: a
// program started from the desktop has no standard error that anybody reads.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tumbo {

class NoticeList {
 public:
  // At most this many notices are listed in the box; a long run with FileEnds=cut has a notice
  // for every recovered file, and a box taller than the screen could not be confirmed.
  static constexpr std::size_t kMostListed = 25;

  void Add(std::string text) { notices_.push_back(std::move(text)); }
  bool empty() const { return notices_.empty(); }

  // The text of the box: the notices in the order they came, one paragraph each (CR LF between
  // them), each beginning with a capital letter; beyond kMostListed, the first ones and a last
  // line "... and N more".
  std::string BoxText() const;

 private:
  std::vector<std::string> notices_;
};

}  // namespace tumbo
