// The host's files facility where it can fail, run natively and under Wine: a file created
// never replaces one that exists, and an append never creates one.
#include <gtest/gtest.h>

#include <string>

#include "host/platform/files.h"
#include "temp_dir.h"

namespace robothost::platform {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return JoinPath(dir_.string(), name); }
  std::string Read(const std::string& path) const {
    std::string content;
    EXPECT_TRUE(ReadWholeFile(path, content)) << path;
    return content;
  }

  test_support::TempDir dir_;
};

TEST_F(FilesTest, CreatingNeverReplacesAndAppendingNeverCreates) {
  const std::string path = Path("a.ini");
  std::string content;
  EXPECT_FALSE(ReadWholeFile(path, content));
  EXPECT_FALSE(AppendToFile(path, "x"));
  EXPECT_FALSE(IsFile(path));

  ASSERT_TRUE(CreateNewFile(path, "[a]\r\n"));
  EXPECT_TRUE(IsFile(path));
  EXPECT_FALSE(IsDirectory(path));
  EXPECT_FALSE(CreateNewFile(path, "other"));
  EXPECT_TRUE(AppendToFile(path, "k=v\r\n"));
  EXPECT_EQ(Read(path), "[a]\r\nk=v\r\n");

  // An empty file is made and read like any other.
  ASSERT_TRUE(CreateNewFile(Path("empty"), ""));
  EXPECT_EQ(Read(Path("empty")), "");
}

TEST_F(FilesTest, MakingADirectoryThatExistsSucceeds) {
  const std::string path = Path("config");
  EXPECT_TRUE(MakeDirectory(path));
  EXPECT_TRUE(MakeDirectory(path));
  EXPECT_TRUE(IsDirectory(path));
  EXPECT_FALSE(IsFile(path));
  EXPECT_FALSE(MakeDirectory(JoinPath(Path("missing"), "config")));  // its parent is missing
}

}  // namespace
}  // namespace robothost::platform
