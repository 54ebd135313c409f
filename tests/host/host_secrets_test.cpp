// Secrets off the command line: a secret read from the environment, a file or the settings, in
// that order, and the console's rule for its password beyond this machine. Like the host, this
// test speaks UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "child_process.h"
#include "host/core/console_settings.h"
#include "host/core/secret_source.h"
#include "host/platform/files.h"
#include "temp_dir.h"

namespace robothost {
namespace {

TEST(SecretSourceTest, TheEnvironmentWinsThenTheFileThenTheSettings) {
  constexpr std::string_view kVariable = "ROBOTHOST_TEST_SECRET";
  struct Case {
    const char* environment;  // nullptr: not set
    const char* file;         // nullptr: no file named; "<missing>": named but absent
    bool ok;
    std::string_view value;  // the secret afterwards
  };
  const Case cases[] = {
      {nullptr, nullptr, true, "from-settings"},
      {"from-env", "from-file", true, "from-env"},
      {nullptr, "from-file\n", true, "from-file"},
      {nullptr, "\xEF\xBB\xBF  s3cret \r\n", true, "s3cret"},  // Notepad's mark, CR LF
      {nullptr, "two words\n", true, "two words"},
      {nullptr, "<missing>", false, "from-settings"},
      {nullptr, " \r\n\n", false, "from-settings"},  // an empty file is a mistake, not "none"
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    std::string file;
    if (c.file != nullptr) {
      file = (dir.path() / "secret").string();
      if (std::string_view(c.file) != "<missing>") {
        ASSERT_TRUE(platform::CreateNewFile(file, c.file));
      }
    }
    test_support::SetEnvironmentValue(std::string(kVariable), c.environment ? c.environment : "");
    std::string value = "from-settings";
    const Status read = ReadSecret({kVariable, file, "密钥"}, value);
    test_support::SetEnvironmentValue(std::string(kVariable), "");
    EXPECT_EQ(read.ok(), c.ok) << (c.file ? c.file : "no file") << ": " << read.message();
    EXPECT_EQ(value, c.value) << (c.file ? c.file : "no file");
    EXPECT_EQ(read.message().empty(), c.ok) << read.message();
  }
}

TEST(ConsoleSettingsTest, BeyondThisMachineAPasswordOfEightCharactersIsNeeded) {
  struct Case {
    const char* listen;
    std::string password;
    bool accepted;
  };
  const Case cases[] = {
      {"127.0.0.1:8090", "", true},
      {"[::1]:0", "", true},
      {"127.0.0.1:8090", "1", true},  // short is the operator's business on loopback
      {"0.0.0.0:8090", "", false},
      {"0.0.0.0:8090", "1234567", false},
      {"0.0.0.0:8090", "12345678", true},
      {"[::]:8090", "1234567", false},
      {"192.168.1.2:8090", "密码密码", false},         // 12 bytes, 4 characters
      {"192.168.1.2:8090", "八个汉字的密码啊", true},  // 8 characters
  };
  for (const Case& c : cases) {
    ConsoleSettings settings;
    ASSERT_TRUE(ParseConsoleListen(c.listen, settings).ok()) << c.listen;
    settings.password = c.password;
    const Status checked = CheckConsoleSettings(settings);
    EXPECT_EQ(checked.ok(), c.accepted) << c.listen << " " << c.password;
    EXPECT_EQ(checked.message().empty(), c.accepted) << checked.message();
  }
}

}  // namespace
}  // namespace robothost
