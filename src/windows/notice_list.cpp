#include "windows/notice_list.h"

#include <algorithm>

namespace tumbo {

std::string NoticeList::BoxText() const {
  const std::size_t listed = std::min(notices_.size(), kMostListed);
  std::string text;
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) text += "\r\n";
    // Standard error's lines go on from "tumbo: "; in the box each notice is a sentence.
    std::string notice = notices_[i];
    if (!notice.empty() && notice[0] >= 'a' && notice[0] <= 'z') {
      notice[0] = static_cast<char>(notice[0] - 'a' + 'A');
    }
    text += notice;
  }
  if (listed < notices_.size()) {
    text += "\r\n... and " + std::to_string(notices_.size() - listed) + " more";
  }
  return text;
}

}  // namespace tumbo
