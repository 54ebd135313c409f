// The plugin library facility: load a library by path, find its exports by name, unload it.
#pragma once

#include <string>
#include <string_view>

#include "host/base/status.h"

namespace robothost::platform {

// A loaded library; null for none.
using LibraryHandle = void*;
using FunctionAddress = void (*)();

// The file name suffix of a plugin library on this platform (".so" or ".dll").
std::string_view PluginLibrarySuffix();

// Loads the library at `path` (UTF-8; a bare file name means the file in the current
// directory, never one on the system's search path). An error with the system's reason (UTF-8)
// when it cannot be loaded.
Result<LibraryHandle> LoadPluginLibrary(const std::string& path);

// The address of the export named by the bytes `name` (GBK for the plugin's Chinese names),
// or null.
FunctionAddress FindExport(LibraryHandle library, const char* name);

// Unloads a library from LoadPluginLibrary; null does nothing. On Windows the windows that the
// plugin opened on this thread are closed first, so no window is left pointing into code that
// is gone.
void UnloadPluginLibrary(LibraryHandle library);

}  // namespace robothost::platform
