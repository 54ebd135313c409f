// A host that exits with the plugin still loaded, after calling every export, ends with status
// 0 and nothing on its output; so does one that unloads the plugin before it exits. At exit the
// plugin's unload routine runs after the C++ static destructors (the reverse of an unload), and
// on Windows after the process has begun to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "module_path.h"
#include "platform/library.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ExitWithoutUnloadTest, HostExitsCleanlyWhetherOrNotItUnloadsThePlugin) {
  for (const bool unload : {false, true}) {
    SCOPED_TRACE(unload ? "unloaded before exit" : "still loaded at exit");
    // The host in a run directory of its own, with a config directory and the stand-in cqapi
    // library beside it, so the pet, work and kick exports do their real work.
    test_support::TempDir run;
    fs::create_directories(run.path() / "config");
    const fs::path host = run.path() / fs::path(CQP_EXIT_HOST).filename();
    fs::copy_file(test_support::NativeBuildPath(CQP_EXIT_HOST), host);
    fs::copy_file(test_support::NativeBuildPath(CQP_TEST_CQAPI_FILE),
                  run.path() / platform::HostLibraryFileName());
    const fs::path record = run.path() / "kicks.txt";

    std::vector<std::string> arguments = {test_support::ModulePath()};
    if (unload) arguments.push_back("--unload");
    const test_support::ChildResult result = test_support::RunChildProcess(
        host.string(), arguments, {{"CQP_CQAPI_RECORD", record.string()}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(test_support::ReadFile(record.string()), "12345\t50\n");
    // The feed wrote its record (the profile file's name in the system's own form).
    std::error_code error;
    EXPECT_GT(fs::file_size(run.path() / "config" / fs::path(u8"宠物系统.ini"), error), 0u);
  }
}

}  // namespace
