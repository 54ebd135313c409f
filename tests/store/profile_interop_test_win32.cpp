// Our store beside the Windows profile API and other programs: files we write answer the same
// through GetPrivateProfileStringA, files changed by WritePrivateProfileStringA or written in
// place (as Notepad saves) are seen by the next read, GBK directory names, read-only and hidden
// files, and a file another program holds open.
#include <gtest/gtest.h>
#include <windows.h>
// <windows.h> maps WriteProfileString to the win.ini function WriteProfileStringA.
#undef WriteProfileString

#include <string>
#include <vector>

#include "store/platform_api_win32.h"
#include "store/profile.h"
#include "store/profile_store.h"
#include "store/profile_test_helper.h"
#include "temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::WriteFile;

std::string ApiRead(const std::string& path, const char* section, const char* key) {
  return store::PlatformProfileApi().read(path, section, key, "默认");
}

bool ApiWrite(const std::string& path, const char* section, const char* key, const char* value) {
  return store::PlatformProfileApi().write(path, section, key, value);
}

class ProfileInterop : public ::testing::Test {
 protected:
  void SetUp() override { store::ForgetCachedProfilesForTesting(); }
  void TearDown() override { store::ForgetCachedProfilesForTesting(); }

  std::string Read(const char* section, const char* key) {
    return store::ReadProfileValue(path_, section, key, "默认");
  }

  test_support::TempDir dir_;
  std::string path_ = (dir_.path() / "t.ini").string();
};

struct Entry {
  const char* section;
  const char* key;
  const char* value;
};

// What our store writes, the platform's reader reads back the same, over every key, including
// those of the sections the writes did not touch.
TEST_F(ProfileInterop, FilesWeWriteReadTheSameThroughThePlatformApi) {
  WriteFile(path_, "; kept\r\n[等级设置]\r\n等级1 = 蛋\r\n\r\n[10001]\n时间=2014/3/1\n");
  const std::vector<Entry> entries = {{"10001", "总经验", "40"},    {"10001", "时间", "2014/3/2"},
                                      {"10001", "喂养次数", "4"},   {"等级设置", "等级2", "幼崽"},
                                      {"等级设置", "等级3", ""},    {"称号配置", "称号1", "a=b"},
                                      {"乚乕", "丄", "俓乚乕丄乤"}, {"10002", "时间", "今天"}};
  {
    const store::ProfileUnitOfWork unit;
    for (const Entry& entry : entries) {
      store::WriteProfileValue(path_, entry.section, entry.key, entry.value);
    }
  }
  for (const Entry& entry : entries) {
    EXPECT_EQ(ApiRead(path_, entry.section, entry.key), entry.value)
        << entry.section << "/" << entry.key;
  }
  EXPECT_EQ(ApiRead(path_, "等级设置", "等级1"), "蛋");
  EXPECT_EQ(ApiRead(path_, "10003", "时间"), "默认");
}

// A change made through the platform's writer is seen by our next read, also right after our
// own write, when the file's timestamps cannot tell the two versions apart.
TEST_F(ProfileInterop, ChangesThroughThePlatformApiAreSeenAtOnce) {
  for (int round = 0; round < 20; ++round) {
    // Built piece by piece: GCC 12 mistakes a literal plus a temporary for an overlapping copy.
    const std::string mine = std::string("m").append(std::to_string(round % 10));
    const std::string theirs = std::string("t").append(std::to_string(round % 10));
    ASSERT_TRUE(store::WriteProfileString(path_, "s", "k", mine));
    ASSERT_EQ(Read("s", "k"), mine);
    ASSERT_TRUE(ApiWrite(path_, "s", "k", theirs.c_str()));
    EXPECT_EQ(Read("s", "k"), theirs) << "round " << round;
    ASSERT_TRUE(ApiWrite(path_, "s", "j", "added"));
    EXPECT_EQ(Read("s", "j"), "added") << "round " << round;
  }
}

// An editor that saves in place, the way Notepad does: same file, same size, new bytes.
TEST_F(ProfileInterop, FileWrittenInPlaceIsSeenAtOnce) {
  ASSERT_TRUE(store::WriteProfileString(path_, "s", "k", "old"));
  ASSERT_EQ(Read("s", "k"), "old");
  const std::wstring wide(path_.begin(), path_.end());
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  const std::string bytes = "[s]\r\nk=NEW\r\n";
  ASSERT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
  CloseHandle(file);
  EXPECT_EQ(Read("s", "k"), "NEW");
}

// The module's paths are GBK: a run directory with a Chinese name works, and the file lands
// under the name the system shows.
TEST_F(ProfileInterop, ChineseDirectoryNames) {
  const std::string directory = dir_.string() + "\\机器人目录";
  ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((directory + "\\config").c_str(), nullptr));
  const std::string path = directory + "\\config\\宠物系统.ini";
  store::WriteProfileValue(path, "10001", "喂养次数", "1");
  EXPECT_EQ(store::ReadProfileValue(path, "10001", "喂养次数"), "1");
  const std::wstring wide = dir_.path().wstring() + L"\\机器人目录\\config\\宠物系统.ini";
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ApiRead(path, "10001", "喂养次数"), "1");
}

// A read-only file stays as it is, as native Windows' profile writer leaves it (Wine's, run as
// root, writes it all the same); a hidden file stays hidden after a replacement.
TEST_F(ProfileInterop, ReadOnlyAndHiddenFilesKeepTheirAttributes) {
  WriteFile(path_, "[s]\r\nk=old\r\n");
  ASSERT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(store::WriteProfileString(path_, "s", "k", "new"));
  EXPECT_EQ(ReadFile(path_), "[s]\r\nk=old\r\n");

  ASSERT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(store::WriteProfileString(path_, "s", "k", "new"));
  EXPECT_EQ(ReadFile(path_), "[s]\r\nk=new\r\n");
  EXPECT_NE(GetFileAttributesA(path_.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A program that holds the file open without letting others delete or rename it blocks the
// replacement: the write fails and the file stays whole, and once the program lets go the next
// write goes through.
TEST_F(ProfileInterop, FileHeldByAnotherProgramIsLeftWhole) {
  WriteFile(path_, "[s]\r\nk=old\r\n");
  HANDLE held = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::wstring other = dir_.path().wstring() + L"\\probe.tmp";
  WriteFile((dir_.path() / "probe.tmp").string(), "x");
  const bool enforced = !MoveFileExW(
      other.c_str(), dir_.path().wstring().append(L"\\t.ini").c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!enforced) {
    CloseHandle(held);
    GTEST_SKIP() << "this system lets a rename replace a file others hold open without sharing "
                    "deletion (Wine does): nothing to check";
  }
  EXPECT_FALSE(store::WriteProfileString(path_, "s", "k", "new"));
  EXPECT_EQ(Read("s", "k"), "old");
  CloseHandle(held);
  EXPECT_EQ(ReadFile(path_), "[s]\r\nk=old\r\n");
  EXPECT_TRUE(store::WriteProfileString(path_, "s", "k", "new"));
  EXPECT_EQ(Read("s", "k"), "new");
}

}  // namespace
