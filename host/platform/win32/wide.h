// UTF-8 texts and paths as the wide (UTF-16) strings of the Windows API.
#pragma once

#include <string>
#include <string_view>

namespace robothost::platform {

// UTF-8 to UTF-16 and back; malformed input becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The wide path of an existing file or directory. Under Wine in a GBK locale, a file that a
// Linux tool named in UTF-8 (such as the plugin built beside the host) shows with the name its
// bytes have in the ANSI code page; when the proper name is not there, that name is tried too.
// A path to create is always given its proper name (Widen).
std::wstring ExistingPath(const std::string& utf8);

}  // namespace robothost::platform
