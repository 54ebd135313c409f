// The version, compiled into this file alone so a new version rebuilds only it.
#include "host/core/version.h"

namespace robothost {

std::string_view Version() { return ROBOTHOST_VERSION; }

}  // namespace robothost
