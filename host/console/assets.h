// The console's page, style sheet and script, compiled into the program (generated from
// host/console/web/ at build time).
#pragma once

#include <string_view>

namespace robothost::console::assets {

extern const std::string_view kIndexHtml;
extern const std::string_view kConsoleCss;
extern const std::string_view kConsoleJs;

}  // namespace robothost::console::assets
