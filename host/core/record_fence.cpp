/*
 * One process-wide shared mutex, made on first use, given out shared for each plugin call and
 * exclusive for each replacement.
 */
#include "host/core/record_fence.h"

namespace robothost {
namespace {

std::shared_mutex& Fence() {
  static std::shared_mutex fence;
  return fence;
}

}  // namespace

std::shared_lock<std::shared_mutex> HoldRecordsForCommand() {
  return std::shared_lock<std::shared_mutex>(Fence());
}

std::unique_lock<std::shared_mutex> HoldRecordsForReplacement() {
  return std::unique_lock<std::shared_mutex>(Fence());
}

}  // namespace robothost
