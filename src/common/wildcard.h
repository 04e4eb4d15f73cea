// File-name patterns as the listing of normal files understands them.
#pragma once

#include <string_view>

namespace tumbo {

// Whether name matches pattern: '*' stands for any run of bytes (also none), '?' for exactly one
// byte; ASCII letters match without regard to case, every other byte exactly. As on Windows, a
// pattern ending in ".*" also matches a name without that dot, so "*.*" matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace tumbo
