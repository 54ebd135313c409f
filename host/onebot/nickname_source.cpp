// get_stranger_info for the nickname service, with a small table of recent answers.
#include "host/onebot/nickname_source.h"

#include <charconv>
#include <cstdint>

#include "host/core/log.h"

namespace robothost::onebot {

void OneBotNameSource::Lookup(const std::string& qq, Answer answer) {
  const auto now = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(kept_->mutex);
    const auto known = kept_->names.find(qq);
    // A kept name is used only while it is younger than kLifetime, measured from when its answer
    // arrived.
    if (known != kept_->names.end() && now - known->second.second < kLifetime) {
      return answer(known->second.first);
    }
  }
  std::int64_t user_id = 0;
  // The QQ must parse whole as a decimal int64: 12345 passes, while 123abc fails the end check.
  // Such a QQ gets no name, as does a lookup made outside a plugin call.
  const auto [end, error] = std::from_chars(qq.data(), qq.data() + qq.size(), user_id);
  const std::shared_ptr<ApiChannel> channel = adapter_.ChannelOfRunningCall();
  if (error != std::errc() || end != qq.data() + qq.size() || channel == nullptr) {
    return answer(std::nullopt);
  }
  channel->Call("get_stranger_info", {{"user_id", user_id}},
                [kept = kept_, qq, answer = std::move(answer)](ApiResult result) {
                  std::string name;
                  if (result.ok && result.data.is_object()) {
                    const auto nickname = result.data.find("nickname");
                    if (nickname != result.data.end() && nickname->is_string()) {
                      name = nickname->get<std::string>();
                    }
                  }
                  // A failed call, a non-object reply, or a missing or empty nickname all count as
                  // no name.
                  if (name.empty()) {
                    LogWarning("get_stranger_info 没有查到 " + qq + " 的昵称" +
                               (result.error.empty() ? std::string() : "：" + result.error));
                    return answer(std::nullopt);
                  }
                  {
                    const std::lock_guard lock(kept->mutex);
                    // At kMaxKept entries the whole table is emptied instead of evicting one
                    // entry, so it never holds more than 1024 names.
                    if (kept->names.size() >= kMaxKept) kept->names.clear();
                    kept->names[qq] = {name, std::chrono::steady_clock::now()};
                  }
                  answer(name);
                });
}

}  // namespace robothost::onebot
