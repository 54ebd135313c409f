// Benchmark input for the simplified/traditional conversion: chat-like Chinese text in GBK.
#pragma once

#include <cstddef>
#include <string>

namespace script_bench {

// GBK text of `characters` characters (Chinese, full-width punctuation and a few ASCII
// letters, digits and blanks, each counting one), made by repeating a set of everyday
// sentences; simplified when `simplified`, traditional otherwise.
std::string ChatText(std::size_t characters, bool simplified);

}  // namespace script_bench
