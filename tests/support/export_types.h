// Test support: the function types of the plugin's exports as a robot host calls them, with the
// host's calling convention (stdcall on 32-bit x86), by their number of text arguments.
#pragma once

#include "plugin/exports.h"

namespace test_support {

using Export0 = const char*(CQP_STDCALL*)();
using Export1 = const char*(CQP_STDCALL*)(const char*);
using Export3 = const char*(CQP_STDCALL*)(const char*, const char*, const char*);
using Export5 = const char*(CQP_STDCALL*)(const char*, const char*, const char*, const char*,
                                           const char*);

}  // namespace test_support
