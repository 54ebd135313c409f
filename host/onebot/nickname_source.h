// The nickname service's names in a QQ group: get_stranger_info through the adapter's lookup
// channel of the command being answered (the account that received it, or any connected one);
// answers are kept a few minutes.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "host/core/name_source.h"
#include "host/onebot/adapter.h"

namespace robothost::onebot {

class OneBotNameSource final : public NameSource {
 public:
  // How long a name found stays in use, and how many are kept.
  static constexpr std::chrono::minutes kLifetime{5};
  static constexpr std::size_t kMaxKept = 1024;

  explicit OneBotNameSource(Adapter& adapter) : adapter_(adapter) {}

  // Answers from the names kept, else asks the implementation through the lookup channel of the
  // plugin call under way (no call: no name). The channel's API timeout bounds the wait, and the
  // service answers without a name at its own deadline if that comes first.
  void Lookup(const std::string& qq, Answer answer) override;

 private:
  struct Kept {
    std::mutex mutex;
    std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> names;
  };

  Adapter& adapter_;
  // Shared with the answers still on their way, which may come after this object is gone.
  std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
};

}  // namespace robothost::onebot
