// Comparing secrets (passwords, access tokens, session cookies, CSRF tokens) without telling an
// attacker through the time taken how much of a guess was right.
#pragma once

#include <string_view>

namespace robothost {

// Whether two secrets are equal, in a time that depends only on the longer one's length, never
// on where they first differ.
[[nodiscard]] bool SameSecret(std::string_view a, std::string_view b);

}  // namespace robothost
