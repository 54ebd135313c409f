// Constant-time comparison of secrets.
#include "host/core/secret.h"

#include <algorithm>
#include <cstddef>

namespace robothost {

bool SameSecret(std::string_view a, std::string_view b) {
  // Every byte of the longer text is looked at, and the differences are only gathered, so that
  // neither the position of the first difference nor an early return shows in the time.
  volatile unsigned char difference = a.size() == b.size() ? 0 : 1;
  const std::size_t length = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < length; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    difference = static_cast<unsigned char>(difference | (x ^ y));
  }
  return difference == 0;
}

}  // namespace robothost
