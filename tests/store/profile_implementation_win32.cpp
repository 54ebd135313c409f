// On Windows our store, and the platform's profile API as the reference; Wine gives itself away
// by an export of its ntdll that native Windows does not have.
#include <windows.h>

#include "profile_implementation.h"
#include "store/platform_api_win32.h"

namespace test_support {
namespace {

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

std::vector<ProfileImplementation> ProfileImplementations() {
  return {ProfileImplementation::kOurs,
          UnderWine() ? ProfileImplementation::kWine : ProfileImplementation::kWindows};
}

void UseProfileImplementation(ProfileImplementation implementation) {
  store::SetProfileFunctionsForTesting(
      implementation == ProfileImplementation::kOurs ? nullptr : &store::PlatformProfileApi());
}

const char* ProfileImplementationName(ProfileImplementation implementation) {
  switch (implementation) {
    case ProfileImplementation::kOurs:
      return "OurStore";
    case ProfileImplementation::kWindows:
      return "WindowsApi";
    case ProfileImplementation::kWine:
      return "WineApi";
  }
  return "?";
}

}  // namespace test_support
