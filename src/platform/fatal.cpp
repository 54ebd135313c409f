// FatalErrorReport: the portable part of the module's one fatal path. Failed allocations reach it
// too (allocation.cpp): the host must see an error box, never a crash or an exception thrown into
// its code.
#include "platform/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace platform {
namespace {

std::atomic<bool> fatal_error_reported{false};

}  // namespace

void FatalErrorReport(std::string_view message) noexcept {
  fatal_error_reported = true;
  ShowFatalErrorAndExit(message);
}

void ReportAllocationFailure(std::size_t byte_count) noexcept {
  // Formatting into a fixed buffer: the heap has just failed us.
  char message[128];
  std::snprintf(message, sizeof message, "内存不足，无法分配 %zu 字节。", byte_count);
  FatalErrorReport(message);
}

bool FatalErrorReported() noexcept { return fatal_error_reported; }

}  // namespace platform
