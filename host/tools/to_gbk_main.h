// "robothost to-gbk": converts settings files saved as UTF-8 to the GBK the plugin reads,
// keeping each original beside it.
#pragma once

#include <string>
#include <vector>

namespace robothost::tools {

// Runs the subcommand with the arguments after "to-gbk"; returns the process's exit code.
int RunToGbk(const std::vector<std::string>& arguments);

}  // namespace robothost::tools
