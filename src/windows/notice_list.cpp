#include "windows/notice_list.h"

#include <algorithm>

namespace tumbo {

std::string NoticeList::BoxText() const {
  const std::size_t listed = std::min(notices_.size(), kMostListed);
  std::string text;
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) text += "\r\n";
    text += notices_[i];
  }
  if (listed < notices_.size()) {
    text += "\r\n... and " + std::to_string(notices_.size() - listed) + " more";
  }
  return text;
}

}  // namespace tumbo
