// Test support: temporary directories and whole-file reads and writes.
#include "temp_dir.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/run_directory.h"
#include "store/profile_store.h"

namespace test_support {
namespace {

// Shared by every TempDir in the process, so two directories made in one run get distinct names
// even when the random part repeats.
std::atomic<unsigned> counter{0};

}  // namespace

TempDir::TempDir() {
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    static std::random_device entropy;
    const auto candidate =
        base / ("cqp-test-" + std::to_string(entropy()) + "-" + std::to_string(counter++));
    std::error_code error;
    // create_directory returns false when the name is already taken, and the loop then tries
    // another candidate.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code error;
  // Owner permissions are added back first so a directory a test made read-only can still be
  // emptied; failures land in `error` and are ignored.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path_, error);
}

RunDirectoryFixture::RunDirectoryFixture(bool with_config_directory) {
  if (with_config_directory) std::filesystem::create_directory(dir_.path() / "config");
  platform::SetRunDirectory(dir_.string());
}

// Runs before the member dir_ is destroyed, so the run directory is cleared before its files are
// removed.
RunDirectoryFixture::~RunDirectoryFixture() { platform::SetRunDirectory({}); }

std::string RunDirectoryFixture::ProfilePath(std::string_view gbk_file_name) const {
  return store::ProfilePath(gbk_file_name);
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps bytes such as \r\n unchanged, as byte-for-byte comparisons need.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace test_support
