// A robot host in miniature that ends the way most hosts do: it loads the plugin, calls every
// export once and returns from main with the plugin still loaded. With --unload it releases the
// plugin first. It prints nothing, so anything on its output is the plugin's.
// Usage: exit_host <plugin> [--unload]
#include <string>

#include "cqp/plugin_abi.h"
#include "platform/library.h"

namespace {

using cqp::Export0;
using cqp::Export1;
using cqp::Export3;
using cqp::Export5;

template <typename Function>
Function Find(platform::LibraryHandle library, const char* name) {
  return reinterpret_cast<Function>(platform::FindFunction(library, name));
}

// Calls every export; false when one is missing or returns null.
bool CallEveryExport(platform::LibraryHandle library) {
  bool ok = true;
  auto check = [&ok](const char* reply) { ok = ok && reply != nullptr; };
  for (const char* name : {"info", "时间格式化"}) {
    auto function = Find<Export0>(library, name);
    if (function == nullptr) return false;
    check(function());
  }
  for (const char* name : {"去空格换行", "获取昵称"}) {
    auto function = Find<Export1>(library, name);
    if (function == nullptr) return false;
    check(function(" 12345 "));
  }
  auto between = Find<Export3>(library, "取文本之间");
  if (between == nullptr) return false;
  check(between("a[x]b", "[", "]"));
  for (const char* name : {"喂养宠物", "信息查询", "打工", "猜大小", "简体到繁体", "繁体到简体",
                           "功能表", "昵称获取", "T人"}) {
    auto function = Find<Export5>(library, name);
    if (function == nullptr) return false;
    check(function("50", "", "12345", "67890", ""));
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const platform::LibraryHandle library = platform::LoadLibraryAt(argv[1]);
  if (library == nullptr) return 3;
  if (!CallEveryExport(library)) return 4;
  if (argc > 2 && std::string(argv[2]) == "--unload") platform::ReleaseLibrary(library);
  return 0;
}
