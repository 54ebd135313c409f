// A file made for secrets on Windows: in a folder that lets every user read what is made in it
// (a folder outside the user's profile, such as D:\robothost), the file still opens only for the
// user who made it and the system. Runs on Windows and under Wine, which keeps the access list
// as the file's permission bits.
#include <windows.h>
// windows.h first: the security headers rely on its types.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/platform/files.h"
#include "temp_dir.h"

namespace robothost::platform {
namespace {

// The SIDs (as SDDL text) that the access list of `path` lets in.
std::set<std::wstring> AllowedSids(const std::wstring& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::set<std::wstring> sids;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
    ADD_FAILURE() << "no access list for the file";
    return sids;
  }
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(&allowed->SidStart, &text)) {
      sids.insert(text);
      LocalFree(text);
    }
  }
  LocalFree(descriptor);
  return sids;
}

std::wstring ProcessUserSid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  std::wstring result;
  LPWSTR text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    result = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return result;
}

TEST(PrivateFileTest, OpensOnlyForItsUserInAFolderOpenToEveryone) {
  test_support::TempDir dir;
  // The folder gives everyone (WD) full access, passed on to every file made in it.
  PSECURITY_DESCRIPTOR open = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &open, nullptr));
  const bool opened =
      SetFileSecurityW(dir.path().wstring().c_str(), DACL_SECURITY_INFORMATION, open) != 0;
  LocalFree(open);
  ASSERT_TRUE(opened);

  const std::filesystem::path shared = dir.path() / "shared.txt";
  const std::filesystem::path secret = dir.path() / "secret.json";
  ASSERT_TRUE(CreateNewFile(shared.string(), "x"));
  ASSERT_TRUE(CreateNewPrivateFile(secret.string(), "{\"access_token\": \"t\"}"));
  // The fixture works: an ordinary file there is open to everyone.
  EXPECT_TRUE(AllowedSids(shared.wstring()).count(L"S-1-1-0"));

  const std::set<std::wstring> allowed = AllowedSids(secret.wstring());
  EXPECT_TRUE(allowed.count(ProcessUserSid())) << "its own user cannot open it";
  const struct {
    const wchar_t* sid;
    const char* name;
  } others[] = {
      {L"S-1-1-0", "everyone"}, {L"S-1-5-11", "authenticated users"}, {L"S-1-5-32-545", "users"}};
  for (const auto& other : others) {
    EXPECT_FALSE(allowed.count(other.sid)) << "open to " << other.name;
  }
  std::string content;
  EXPECT_TRUE(ReadWholeFile(secret.string(), content));
  EXPECT_EQ(content, "{\"access_token\": \"t\"}");
  // Made once: a second private file never replaces it.
  EXPECT_FALSE(CreateNewPrivateFile(secret.string(), "other"));
}

}  // namespace
}  // namespace robothost::platform
