// Benchmark input for the simplified/traditional conversion: everyday sentences repeated, in
// GBK, and the setting file (this file alone is compiled with GBK literals).
#include "script_bench_text.h"

#include <array>
#include <fstream>
#include <random>
#include <string_view>
#include <system_error>

#include "common/text.h"
#include "platform/run_directory.h"
#include "store/profile_store.h"

namespace script_bench {
namespace {

// Each sentence has the same meaning as the one at the same index in kTraditional, so both
// directions convert comparable text.
constexpr std::array<std::string_view, 12> kSimplified = {
    "今天的天气真不错，我们去公园走走吧。",     "头发剪短了以后，看起来干净多了。",
    "这个问题和那个问题没有关系，别混在一起。", "注册账号以后，记得制作一个好看的头像。",
    "QQ群里有人发了一张图片，大家都在讨论。",   "请把文件发到我的邮箱，谢谢！",
    "我的宠物已经喂养了30天，等级升到5级了。",  "简体转换成繁体的时候，有些字要看上下文。",
    "后来他们一起去了图书馆，借了几本历史书。", "明天上午十点开会，请准时参加。",
    "这台电脑的内存不够用了，想换一台新的。",   "你吃饭了吗？我刚下班，准备回家做饭。",
};

constexpr std::array<std::string_view, 12> kTraditional = {
    "今天的天氣真不錯，我們去公園走走吧。",     "頭髮剪短了以後，看起來乾淨多了。",
    "這個問題和那個問題沒有關係，別混在一起。", "註冊帳號以後，記得製作一個好看的頭像。",
    "QQ群裏有人發了一張圖片，大家都在討論。",   "請把文件發到我的郵箱，謝謝！",
    "我的寵物已經餵養了30天，等級升到5級了。",  "簡體轉換成繁體的時候，有些字要看上下文。",
    "後來他們一起去了圖書館，借了幾本歷史書。", "明天上午十點開會，請準時參加。",
    "這臺電腦的內存不夠用了，想換一臺新的。",   "你吃飯了嗎？我剛下班，準備回家做飯。",
};

}  // namespace

// Cycles through the sentences, counting one per common::NextCharacter step, and stops
// mid-sentence at the limit. For example, 20 characters take all 18 of the first sentence and the
// first 2 of the second.
std::string ChatText(std::size_t characters, bool simplified) {
  const auto& sentences = simplified ? kSimplified : kTraditional;
  std::string text;
  std::size_t count = 0;
  for (std::size_t i = 0; count < characters; ++i) {
    const std::string_view sentence = sentences[i % sentences.size()];
    // `count` grows once per character, not per byte, so multibyte GBK characters and ASCII each
    // count one.
    for (std::size_t at = 0; at < sentence.size() && count < characters; ++count) {
      const std::size_t next = common::NextCharacter(sentence, at);
      text.append(sentence.substr(at, next - at));
      at = next;
    }
  }
  return text;
}

SettingFiles::SettingFiles() {
  std::random_device entropy;
  directory_ =
      std::filesystem::temp_directory_path() / ("cqp-script-bench-" + std::to_string(entropy()));
  // The run directory is installed before store::ProfilePath is called, so the setting file is
  // written under the new directory.
  std::filesystem::create_directories(directory_ / "config");
  platform::SetRunDirectory(directory_.string());
  std::ofstream out(store::ProfilePath("简繁转换.ini"), std::ios::binary | std::ios::trunc);
  out << "[简繁转换]\r\n简转繁=OpenCC\r\n繁转简=OpenCC\r\n";
}

SettingFiles::~SettingFiles() {
  // The run directory is cleared before removal; the error_code overload keeps a failed removal
  // from throwing out of the destructor.
  platform::SetRunDirectory({});
  std::error_code error;
  std::filesystem::remove_all(directory_, error);
}

}  // namespace script_bench
