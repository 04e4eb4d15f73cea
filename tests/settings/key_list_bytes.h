// The key list as the platform's buffer holds it: every name followed by a 0, except a last name
// that the list's limit cut. Tables of expected lists, and the platform's own answers, are in
// that form.
#pragma once

#include <string>

#include "settings/profile_store.h"

namespace tumbo::testing {

inline std::string KeyListBytes(const ProfileKeyList& list) {
  std::string bytes;
  for (const std::string& name : list.names) bytes.append(name).push_back('\0');
  if (list.last_name_cut) bytes.pop_back();
  return bytes;
}

}  // namespace tumbo::testing
