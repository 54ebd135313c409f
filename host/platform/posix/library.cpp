// Plugin libraries on POSIX: dlopen.
#include "host/platform/library.h"

#include <dlfcn.h>

namespace robothost::platform {

std::string_view PluginLibrarySuffix() { return ".so"; }

Result<LibraryHandle> LoadPluginLibrary(const std::string& path) {
  // A bare file name would make dlopen search the system's directories instead of the
  // current one; a user who types one means the file here.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  LibraryHandle library = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return Status::Error(reason != nullptr ? reason : "dlopen failed");
  }
  return library;
}

FunctionAddress FindExport(LibraryHandle library, const char* name) {
  return reinterpret_cast<FunctionAddress>(dlsym(library, name));
}

void UnloadPluginLibrary(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

}  // namespace robothost::platform
