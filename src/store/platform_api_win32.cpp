// The Windows profile API behind ProfileFunctions, for comparison with our store.
#include "store/platform_api_win32.h"

#include <windows.h>

#include <vector>

#include "store/profile.h"

namespace store {
namespace {

std::string Read(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& default_value) {
  // A value longer than kProfileValueCapacity - 1 bytes is cut so that it fits with its
  // terminating zero.
  std::vector<char> buffer(kProfileValueCapacity);
  const DWORD length =
      GetPrivateProfileStringA(section.c_str(), key.c_str(), default_value.c_str(), buffer.data(),
                               static_cast<DWORD>(buffer.size()), path.c_str());
  // The returned length leaves out the terminating zero, so the string holds exactly the value's
  // bytes.
  return std::string(buffer.data(), length);
}

bool Write(const std::string& path, const std::string& section, const std::string& key,
           const std::string& value) {
  // The API's nonzero BOOL result becomes true.
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str()) !=
         FALSE;
}

// A constant table, so the reference needs no setup and no initialization order.
constexpr ProfileFunctions kPlatformProfileApi = {Read, Write};

}  // namespace

const ProfileFunctions& PlatformProfileApi() { return kPlatformProfileApi; }

}  // namespace store
