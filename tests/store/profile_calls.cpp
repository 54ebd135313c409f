// The profile store's counting table, the part every platform shares: how often each call was
// made and how many more times each is to fail.
#include <array>
#include <cstddef>

#include "profile_calls.h"

namespace profile_test {
namespace {

constexpr auto kCalls = static_cast<std::size_t>(Call::kCount);
std::array<int, kCalls> counts{};
std::array<int, kCalls> failures{};
std::array<int, kCalls> spared{};  // calls that succeed before the failures start

}  // namespace

bool CountCall(Call call) {
  const auto at = static_cast<std::size_t>(call);
  ++counts[at];
  if (failures[at] == 0) return false;
  if (spared[at] > 0) {
    --spared[at];
    return false;
  }
  --failures[at];
  return true;
}

int StoreCalls::count(Call call) const { return counts[static_cast<std::size_t>(call)]; }

void StoreCalls::ResetCounts() { counts = {}; }

void StoreCalls::Fail(Call call, int times, int after) {
  failures[static_cast<std::size_t>(call)] = times;
  spared[static_cast<std::size_t>(call)] = after;
}

int StoreCalls::failures_left() const {
  int left = 0;
  for (const int failure : failures) left += failure;
  return left;
}

void StoreCalls::Reset() {
  counts = {};
  failures = {};
  spared = {};
}

}  // namespace profile_test
