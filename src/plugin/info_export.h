// The info export: the command descriptor it returns (nine entries of ten lines each), and the
// console window it opens on every call.
#pragma once

#include <string>

#include "common/reply.h"

namespace plugin {

// The descriptor text, GBK, every line ending in CR LF, entries separated by "\r\n-----\r\n".
std::string DescriptorText();

// info: builds the descriptor anew, opens the console window, returns the text. The window
// opens on every call, as hosts ask for the descriptor when the operator opens the plugin.
common::Reply DescribeAndOpenConsole();

}  // namespace plugin
