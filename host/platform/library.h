// The plugin library facility: load a library by path, find its exports by name, unload it.
#pragma once

#include <string>
#include <string_view>

namespace robothost::platform {

// A loaded library; null when loading failed.
using LibraryHandle = void*;
using FunctionAddress = void (*)();

// The file name suffix of a plugin library on this platform (".so" or ".dll").
std::string_view PluginLibrarySuffix();

// Loads the library at `path` (UTF-8; a bare file name means the file in the current
// directory, never one on the system's search path). On failure returns null and puts the
// system's reason into `error` (UTF-8).
LibraryHandle LoadPluginLibrary(const std::string& path, std::string& error);

// The address of the export named by the bytes `name` (GBK for the plugin's Chinese names),
// or null.
FunctionAddress FindExport(LibraryHandle library, const char* name);

// Unloads a library from LoadPluginLibrary; null does nothing. On Windows the windows that the
// plugin opened on this thread are closed first, so no window is left pointing into code that
// is gone.
void UnloadPluginLibrary(LibraryHandle library);

}  // namespace robothost::platform
