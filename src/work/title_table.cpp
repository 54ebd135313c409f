// The TitleTable as the highest count of each slot but the last; the slots are 5, 8, 6, 6 and
// 5 counts wide, and the last one also holds every count above 30.
#include "work/title_table.h"

#include <array>

namespace work {
namespace {

constexpr std::array<std::int32_t, kTitleCount - 1> kHighestCountOfSlot = {5, 13, 19, 25};

}  // namespace

std::optional<int> TitleSlot(std::int32_t count) {
  if (count < 1) return std::nullopt;
  for (int slot = 1; slot < kTitleCount; ++slot) {
    if (count <= kHighestCountOfSlot[static_cast<std::size_t>(slot - 1)]) return slot;
  }
  // The work command keeps counting past the table, one work a day: a worker past 30 keeps
  // the last title rather than being answered with silence.
  return kTitleCount;
}

}  // namespace work
