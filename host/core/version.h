// The project's version, as robothost --version shows it.
#pragma once

#include <string_view>

namespace robothost {

// "2.0.0": the version CMake's project() gives, the same as the DLL's and the packages'.
std::string_view Version();

}  // namespace robothost
