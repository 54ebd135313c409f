// The JSON text the host sends, the one way the web console and the OneBot adapter write it.
// Header only: just the programs that speak JSON include it, and they bring nlohmann/json.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace robothost {

// Compact JSON; invalid UTF-8 in strings is replaced rather than thrown over.
inline std::string JsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace robothost
