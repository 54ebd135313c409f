// The run directory: the directory of the robot host's executable, fixed when the module loads.
#pragma once

#include <string>

namespace platform {

// The run directory, without a trailing separator; empty before the module has loaded.
const std::string& RunDirectory();

// Fixes the run directory. The module's load routine calls this once; tests point it at a
// temporary directory.
void SetRunDirectory(std::string directory);

}  // namespace platform
