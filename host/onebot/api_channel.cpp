// Reading API answers.
#include "host/onebot/api_channel.h"

namespace robothost::onebot {

// Any JSON that arrived counts as answered, even a non-object, so a refusal here is told apart
// from a timeout or a dropped connection.
ApiResult ReadApiResponse(const nlohmann::json& response) {
  ApiResult result;
  result.answered = true;
  if (!response.is_object()) {
    result.error = "API 响应不是 JSON 对象";
    return result;
  }
  const std::string status = response.value("status", std::string());
  const auto retcode = response.find("retcode");
  // A missing or non-integer retcode keeps the default -1, so a status of ok without any retcode
  // is not ok.
  if (retcode != response.end() && retcode->is_number_integer()) {
    result.retcode = retcode->get<std::int64_t>();
  }
  if ((status == "ok" || status == "async") && result.retcode == 0) {
    result.ok = true;
    if (const auto data = response.find("data"); data != response.end()) result.data = *data;
    return result;
  }
  result.error = "status " + status + "，retcode " +
                 (retcode != response.end() ? retcode->dump() : std::string("?"));
  // Only the first non-empty one of these texts is appended to the status and the retcode.
  for (const char* key : {"wording", "msg", "message"}) {
    if (const auto text = response.find(key);
        text != response.end() && text->is_string() && !text->get<std::string>().empty()) {
      result.error += "，" + text->get<std::string>();
      break;
    }
  }
  return result;
}

// answered stays false and retcode stays -1, which sets these apart from answers the
// implementation gave.
ApiResult Unanswered(std::string why) {
  ApiResult result;
  result.error = std::move(why);
  return result;
}

}  // namespace robothost::onebot
