// The run directory, fixed when the module loads.
#include "platform/run_directory.h"

#include <utility>

namespace platform {
namespace {

std::string& RunDirectoryStorage() {
  static std::string directory;
  return directory;
}

}  // namespace

const std::string& RunDirectory() { return RunDirectoryStorage(); }

void SetRunDirectory(std::string directory) { RunDirectoryStorage() = std::move(directory); }

}  // namespace platform
