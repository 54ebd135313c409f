// The console's page, style sheet and script, compiled into the program (generated from
// host/webconsole/web/ at build time).
#pragma once

#include <string_view>

namespace robothost::webconsole::assets {

extern const std::string_view kIndexHtml;
extern const std::string_view kConsoleCss;
extern const std::string_view kConsoleJs;

}  // namespace robothost::webconsole::assets
