// robothost: loads the plugin as a robot host does, and lets a person (or a script) chat with it
// in the terminal, or connects it to a OneBot v11 implementation ("robothost onebot"); and
// converts settings files saved as UTF-8 ("robothost to-gbk").
#include <string>
#include <vector>

#include "host/chat/chat_main.h"
#include "host/onebot/onebot_main.h"
#include "host/platform/process.h"
#include "host/tools/to_gbk_main.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = robothost::platform::CommandLineArguments(argc, argv);
  if (!arguments.empty() && arguments.front() == "onebot") {
    return robothost::onebot::RunOneBot({arguments.begin() + 1, arguments.end()});
  }
  if (!arguments.empty() && arguments.front() == "to-gbk") {
    return robothost::tools::RunToGbk({arguments.begin() + 1, arguments.end()});
  }
  return robothost::RunChat(arguments);
}
