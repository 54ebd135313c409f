// A build without Boost.Beast has no nickname service; the lookup then goes wherever
// config/昵称服务.ini says.
#include "host/nickname/nickname_service.h"

namespace robothost::nickname {

Result<std::unique_ptr<NicknameService>> StartNicknameService(
    std::uint16_t, NameSource&, std::function<void(const std::string&)>,
    std::chrono::milliseconds) {
  return Status::Error("这个构建没有自带的昵称服务（构建时缺少 Boost）");
}

}  // namespace robothost::nickname
