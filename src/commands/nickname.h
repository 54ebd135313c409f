// Nickname lookup over HTTP (获取昵称, 昵称获取).
#pragma once

#include <string>
#include <string_view>

#include "common/command.h"
#include "common/reply.h"

namespace commands {

// What one request to the nickname service gives for a QQ number.
struct NicknameAnswer {
  std::string field;     // the text between ",\"" and "\"," of the service's answer
  common::Reply result;  // the QQ number as asked, or `field` when it is 26 bytes or longer
};
NicknameAnswer AskNickname(std::string_view qq);

// 获取昵称: AskNickname's result alone.
common::Reply FetchNickname(const std::string& qq);

// 昵称获取: the nickname and the QQ number of the parameter.
common::Reply NicknameLookup(common::CommandArgs& args);

}  // namespace commands
