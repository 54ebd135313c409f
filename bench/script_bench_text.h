// Benchmark input for the simplified/traditional conversion: chat-like Chinese text in GBK,
// and a run directory whose config folder holds the conversion setting.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace script_bench {

// GBK text of `characters` characters (Chinese, full-width punctuation and a few ASCII
// letters, digits and blanks, each counting one), made by repeating a set of everyday
// sentences; simplified when `simplified`, traditional otherwise.
std::string ChatText(std::size_t characters, bool simplified);

// A temporary run directory whose config folder holds 简繁转换.ini naming OpenCC's standard
// for both directions, installed as the module's run directory while the object lives.
class SettingFiles {
 public:
  SettingFiles();
  ~SettingFiles();
  SettingFiles(const SettingFiles&) = delete;
  SettingFiles& operator=(const SettingFiles&) = delete;

 private:
  std::filesystem::path directory_;
};

}  // namespace script_bench
