// The five texts a robot host passes to every chat command.
#pragma once

#include "cqp/plugin_abi.h"

namespace common {

// The export wrapper's copies of a chat command's arguments. A handler may read them and may
// replace them; the wrapper releases whatever is left in them after the handler returns.
using CommandArgs = cqp::CommandArgs;

}  // namespace common
