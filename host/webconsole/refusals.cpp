// The console's refusals in the log: one line for the first of a minute, one for the rest.
#include "host/webconsole/refusals.h"

#include <utility>

namespace robothost::webconsole {
namespace {

struct Kind {
  std::string_view what;  // how the log calls it
  // Counted per client address, as the ports count failed logins; otherwise one count for the
  // whole console, for what an attack spread over many addresses would otherwise repeat once
  // per address (a pause of every login, the connection caps).
  bool by_address;
};

// In the order of the enumeration.
constexpr Kind kKinds[] = {
    {"登录密码不对（401）", true},
    {"登录被拒绝：这个地址登录失败太多，暂时锁定（429）", true},
    {"登录被拒绝：所有地址合计登录失败太多，登录暂停中（429）", false},
    {"请求被拒绝：来自别的网站（403）", true},
    {"请求被拒绝：没有带本次登录的令牌（403）", true},
    {"请求被拒绝：太大", true},
    {"连接被关闭：连接数到了上限", false},
    {"连接被关闭：没有及时发来完整的请求", true},
};

}  // namespace

RefusalLog::RefusalLog(std::function<void(std::string_view)> log) : log_(std::move(log)) {
  static_assert(std::size(kKinds) == kKindCount);
}

void RefusalLog::Note(Refusal kind, const std::string& address, Clock::time_point now,
                      std::string_view detail) {
  const auto index = static_cast<std::size_t>(kind);
  const Kind& about = kKinds[index];
  if (!digests_[index].Count(about.by_address ? address : std::string(), now)) return;
  std::string line = "网页控制台：";
  if (about.by_address) line += "来自 " + address + " 的";
  line += about.what;
  line += detail;
  line += about.by_address ? "；这个地址随后的同类情况每分钟汇总一次"
                           : "（来自 " + address + "）；随后的同类情况每分钟汇总一次";
  log_(line);
}

void RefusalLog::Summarise(Clock::time_point now) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(EventDigest::kWindow).count();
  for (std::size_t index = 0; index < kKindCount; ++index) {
    const Kind& about = kKinds[index];
    for (const EventDigest::Summary& summary : digests_[index].TakeEnded(now)) {
      std::string line = "网页控制台：" + std::to_string(seconds) + " 秒内";
      if (about.by_address) line += "来自 " + summary.key + " 的";
      line += "“" + std::string(about.what) + "”共 " + std::to_string(summary.count) + " 次";
      log_(line);
    }
  }
}

}  // namespace robothost::webconsole
