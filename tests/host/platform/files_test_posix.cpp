// A write the device refuses is reported instead of passing for success. POSIX only: /dev/full
// opens for writing and refuses every byte with ENOSPC, as a full disk does; Windows has no such
// device, and its implementation checks every WriteFile the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/platform/files.h"

namespace robothost::platform {
namespace {

TEST(FilesWriteFailureTest, AFailedWriteIsReported) {
  const std::string full = "/dev/full";
  if (!std::filesystem::exists(full)) GTEST_SKIP() << "no " << full << " on this system";
  EXPECT_FALSE(AppendToFile(full, "a line that does not fit\n"));
}

}  // namespace
}  // namespace robothost::platform
