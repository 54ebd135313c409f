// The module's pseudo-random generator: a Mersenne Twister reseeded from the tick count.
#include "platform/random.h"

#include <cstdint>
#include <random>

#include "platform/clock.h"

namespace platform {
namespace {

class TickSeededRandom final : public RandomSource {
 public:
  // Adding the count of earlier seedings gives two reseedings within the same tick different
  // seeds, so they do not restart the same sequence.
  void SeedFromClock() override { engine_.seed(CurrentClock().TickCountMs() + seedings_++); }
  int Draw(int low, int high) override {
    // Both bounds are inclusive: Draw(1, 6) returns 1 through 6, and low must not exceed high.
    return std::uniform_int_distribution<int>(low, high)(engine_);
  }

 private:
  std::mt19937 engine_;
  std::uint32_t seedings_ = 0;
};

RandomSource* source_for_testing = nullptr;

}  // namespace

RandomSource& CurrentRandomSource() {
  static TickSeededRandom real;
  // A source set for testing takes over until SetRandomSourceForTesting(nullptr) brings back the
  // tick-seeded one.
  return source_for_testing != nullptr ? *source_for_testing : real;
}

void SetRandomSourceForTesting(RandomSource* source) { source_for_testing = source; }

}  // namespace platform
