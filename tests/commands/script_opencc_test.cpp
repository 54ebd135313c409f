// The conversion commands against Debian's opencc, the reference implementation of the method:
// every sentence of the committed catalogue samples (tools/gen-script-corpus.py), or of the
// files in $CQP_SCRIPT_CORPUS_DIR, goes through the exports in each standard and must come
// out as `opencc -c <that standard>` writes it, converted to GBK, byte for byte; a sentence
// may differ only where a listed exception explains it. Skipped where opencc is not installed.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cqp/plugin_abi.h"
#include "plugin/export_layer.h"
#include "plugin/exports.h"
#include "temp_dir.h"

namespace {

using CommandExport = cqp::Export5;

// One OpenCC configuration paired with the export and the setting value that should reproduce it,
// and the corpus file that both of them are given.
struct Standard {
  const char* opencc_config;
  CommandExport command;
  const char* setting;  // the value of the setting for the command's direction
  const char* corpus;
};

// The simplified corpus feeds the four s2* configurations and the traditional corpus the four *2s
// ones. INSTANTIATE_TEST_SUITE_P names each instance after opencc_config, so these names must stay
// distinct and usable as test names.
const Standard kStandards[] = {
    {"s2t", CqpToTraditional, "", "script_corpus_simplified.txt"},
    {"s2tw", CqpToTraditional, "台湾", "script_corpus_simplified.txt"},
    {"s2twp", CqpToTraditional, "台湾词汇", "script_corpus_simplified.txt"},
    {"s2hk", CqpToTraditional, "香港", "script_corpus_simplified.txt"},
    {"t2s", CqpToSimplified, "", "script_corpus_traditional.txt"},
    {"tw2s", CqpToSimplified, "台湾", "script_corpus_traditional.txt"},
    {"tw2sp", CqpToSimplified, "台湾词汇", "script_corpus_traditional.txt"},
    {"hk2s", CqpToSimplified, "香港", "script_corpus_traditional.txt"},
};

// Where OpenCC's text cannot be ours, because the phrase it uses is longer in GBK than the
// words it replaces (a conversion never makes a text longer) or is not GBK text at all. A
// sentence that differs is excused when it holds `words` and OpenCC's text holds `opencc`.
struct Exception {
  // Compared with Standard::opencc_config, so it must be spelled exactly as in kStandards.
  std::string_view config;
  // Searched for in the UTF-8 corpus line, before it is converted to GBK, which is why it is a u8
  // literal.
  std::u8string_view words;
  // Searched for in OpenCC's UTF-8 output line, not in the GBK text derived from it.
  std::u8string_view opencc;
};

// Matching is by substring, so one entry excuses a whole sentence that merely contains both
// strings, whatever else in that sentence differs.
const Exception kExceptions[] = {
    // Not GBK: 䴉 and 𫫇.
    {"s2t", u8"朱鹮", u8"朱䴉"},
    {"t2s", u8"二噁英", u8"二𫫇英"},
    // Longer words of Taiwan.
    {"s2twp", u8"串口", u8"串列埠"},
    {"s2twp", u8"互联网", u8"網際網路"},
    {"s2twp", u8"代码", u8"程式碼"},
    {"s2twp", u8"优先级", u8"優先順序"},
    {"s2twp", u8"优化", u8"最佳化"},
    {"s2twp", u8"位图", u8"點陣圖"},
    {"s2twp", u8"元数据", u8"元資料"},
    {"s2twp", u8"光驱", u8"光碟機"},
    {"s2twp", u8"克罗地亚", u8"克羅埃西亞"},
    {"s2twp", u8"全局", u8"全域性"},
    {"s2twp", u8"内存", u8"記憶體"},
    {"s2twp", u8"分区", u8"分割槽"},
    {"s2twp", u8"刷新", u8"重新整理"},
    {"s2twp", u8"卸载", u8"解除安裝"},
    {"s2twp", u8"句柄", u8"控制代碼"},
    {"s2twp", u8"圣基茨和尼维斯", u8"聖克里斯多福及尼維斯"},
    {"s2twp", u8"外键", u8"外來鍵"},
    {"s2twp", u8"多线程", u8"多執行緒"},
    {"s2twp", u8"头文件", u8"標頭檔案"},
    {"s2twp", u8"字节", u8"位元組"},
    {"s2twp", u8"对话框", u8"對話方塊"},
    {"s2twp", u8"局部", u8"區域性"},
    {"s2twp", u8"异步", u8"非同步"},
    {"s2twp", u8"总线", u8"匯流排"},
    {"s2twp", u8"扩展", u8"擴充套件"},
    {"s2twp", u8"挂断", u8"結束通話"},
    {"s2twp", u8"控件", u8"控制元件"},
    {"s2twp", u8"数据源", u8"資料來源"},
    {"s2twp", u8"最终用户", u8"終端使用者"},
    {"s2twp", u8"权限", u8"許可權"},
    {"s2twp", u8"标识符", u8"識別符號"},
    {"s2twp", u8"沙特阿拉伯", u8"沙烏地阿拉伯"},
    {"s2twp", u8"源码", u8"原始碼"},
    {"s2twp", u8"物理内存", u8"物理記憶體"},
    {"s2twp", u8"用户", u8"使用者"},
    {"s2twp", u8"用户名", u8"使用者名稱"},
    {"s2twp", u8"程序员", u8"程式設計師"},
    {"s2twp", u8"突尼斯", u8"突尼西亞"},
    {"s2twp", u8"算子", u8"運算元"},
    {"s2twp", u8"算法", u8"演算法"},
    {"s2twp", u8"索马里", u8"索馬利亞"},
    {"s2twp", u8"线程", u8"執行緒"},
    {"s2twp", u8"编程", u8"程式設計"},
    {"s2twp", u8"脚本", u8"指令碼"},
    {"s2twp", u8"虚拟机", u8"虛擬機器"},
    {"s2twp", u8"触摸屏", u8"觸控式螢幕"},
    {"s2twp", u8"调试器", u8"偵錯程式"},
    {"s2twp", u8"进制", u8"進位制"},
    {"s2twp", u8"通配符", u8"萬用字元"},
    {"s2twp", u8"重命名", u8"重新命名"},
    {"s2twp", u8"闪存", u8"快閃記憶體"},
    // Longer words of the mainland.
    {"tw2sp", u8"千里達及托巴哥", u8"特立尼达和多巴哥"},
    {"tw2sp", u8"卡達", u8"卡塔尔"},
    {"tw2sp", u8"厄利垂亞", u8"厄立特里亚"},
    {"tw2sp", u8"厄瓜多", u8"厄瓜多尔"},
    {"tw2sp", u8"哈薩克", u8"哈萨克斯坦"},
    {"tw2sp", u8"喬治亞", u8"格鲁吉亚"},
    {"tw2sp", u8"土庫曼", u8"土库曼斯坦"},
    {"tw2sp", u8"埠", u8"端口"},
    {"tw2sp", u8"塔吉克", u8"塔吉克斯坦"},
    {"tw2sp", u8"多工", u8"多任务"},
    {"tw2sp", u8"字串", u8"字符串"},
    {"tw2sp", u8"尼日", u8"尼日尔"},
    {"tw2sp", u8"巴貝多", u8"巴巴多斯"},
    {"tw2sp", u8"檔名", u8"文件名"},
    {"tw2sp", u8"波札那", u8"博茨瓦纳"},
    {"tw2sp", u8"烏茲別克", u8"乌兹别克斯坦"},
    {"tw2sp", u8"獅子山", u8"塞拉利昂"},
    {"tw2sp", u8"目的碼", u8"目标代码"},
    {"tw2sp", u8"簡報", u8"演示文稿"},
    {"tw2sp", u8"縮圖", u8"缩略图"},
    {"tw2sp", u8"肯亞", u8"肯尼亚"},
    {"tw2sp", u8"萬那杜", u8"瓦努阿图"},
    {"tw2sp", u8"葛摩", u8"科摩罗"},
    {"tw2sp", u8"衣索比亞", u8"埃塞俄比亚"},
    {"tw2sp", u8"辛巴威", u8"津巴布韦"},
    {"tw2sp", u8"防寫", u8"写保护"},
};

// The module's character tables also convert these marks, which OpenCC leaves alone.
const std::pair<std::string_view, std::string_view> kTraditionalMarks[] = {
    {"‘", "「"}, {"’", "」"}, {"“", "『"}, {"”", "』"}};
// Each table is checked pair by pair against one character. No target here is also a source in the
// same table, so a single pass never chains two replacements and the order of the pairs does not
// matter.
const std::pair<std::string_view, std::string_view> kSimplifiedMarks[] = {
    {"「", "‘"},  {"」", "’"},  {"『", "“"},  {"』", "”"},  {"〔", "［"},
    {"〕", "］"}, {"﹐", "，"}, {"﹑", "、"}, {"﹒", "。"}, {"﹔", "；"},
    {"﹕", "："}, {"﹖", "？"}, {"﹗", "！"}};

// `utf8` in GBK by glibc's iconv (the converter behind the compiler's GBK literals), or none
// when it is not GBK text.
std::optional<std::string> ToGbk(std::string_view utf8) {
  // A descriptor is opened and closed on every call. If it cannot be opened, the result is the
  // same nullopt as for text that is not GBK.
  const iconv_t descriptor = iconv_open("GBK", "UTF-8");
  if (descriptor == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string input(utf8);
  // A UTF-8 character takes at least one byte and a GBK character at most two, so twice the input
  // size is room enough; the extra 4 keeps the buffer non-empty for empty input.
  std::string output(input.size() * 2 + 4, '\0');
  char* in = input.data();
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  // One call converts everything. A character with no GBK form makes it return -1, and a non-zero
  // in_left also catches input left unconverted.
  const std::size_t result = iconv(descriptor, &in, &in_left, &out, &out_left);
  iconv_close(descriptor);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return std::nullopt;
  // Trims the buffer to the bytes actually written.
  output.resize(output.size() - out_left);
  return output;
}

// Splits on '\n' only. A final line with no newline after it is not returned, and a '\r' before a
// newline stays in the line.
std::vector<std::string> ReadLines(const std::string& path) {
  const std::string content = test_support::ReadFile(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(content.substr(start, end - start));
  }
  return lines;
}

// Compares the raw bytes of the u8 view as char, so both sides must be UTF-8. It is called only on
// corpus lines and OpenCC's lines, never on the GBK text.
bool Contains(std::string_view text, std::u8string_view words) {
  return text.find(std::string_view(reinterpret_cast<const char*>(words.data()), words.size())) !=
         std::string_view::npos;
}

// OpenCC's text as the module's tables write it: the marks above converted.
std::string WithMarks(const std::string& gbk, bool to_traditional) {
  std::string result;
  for (std::size_t at = 0; at < gbk.size();) {
    // Steps one GBK character at a time. A byte of 0x80 or more takes the next byte with it, so a
    // mark's second byte is never matched on its own. A high byte at the very end is taken alone.
    const std::size_t size =
        (static_cast<unsigned char>(gbk[at]) >= 0x80 && at + 1 < gbk.size()) ? 2 : 1;
    std::string_view character(gbk.data() + at, size);
    using Marks = std::span<const std::pair<std::string_view, std::string_view>>;
    for (const auto& [from, to] :
         to_traditional ? Marks(kTraditionalMarks) : Marks(kSimplifiedMarks)) {
      // The literals in the mark tables are GBK, like the compiler's other literals, so they
      // compare directly with the output of ToGbk.
      if (character == from) character = to;
    }
    result.append(character);
    at += size;
  }
  return result;
}

class ScriptOpenccTest : public ::testing::TestWithParam<Standard> {
 protected:
  // Runs after each standard's instance, so each instance starts with the exported commands
  // released.
  void TearDown() override { plugin::ReleaseAllSlots(); }
};

TEST_P(ScriptOpenccTest, ConvertsEverySentenceAsOpenccDoes) {
  const Standard& standard = GetParam();
  // A non-zero shell status means no opencc on PATH, and the test skips rather than fails.
  if (std::system("command -v opencc > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "opencc is not installed (Debian package opencc)";
  }
  // The environment variable takes precedence over the build's CQP_SCRIPT_CORPUS_DIR.
  const char* corpus_dir = std::getenv("CQP_SCRIPT_CORPUS_DIR");
  const std::string corpus =
      std::string(corpus_dir != nullptr ? corpus_dir : CQP_SCRIPT_CORPUS_DIR) + "/" +
      standard.corpus;
  const std::vector<std::string> sentences = ReadLines(corpus);
  // With an empty corpus every check would pass without testing anything.
  ASSERT_FALSE(sentences.empty()) << corpus;

  const test_support::TempDir output_dir;
  const std::string output = output_dir.string() + "/opencc.txt";
  // opencc reads the UTF-8 corpus and writes its UTF-8 result to a temporary file. The paths are
  // quoted so that spaces in them survive the shell.
  const std::string command = std::string("opencc -c ") + standard.opencc_config + ".json -i '" +
                              corpus + "' -o '" + output + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<std::string> expected = ReadLines(output);
  // Sentences are paired with OpenCC's lines by index, so the two line counts must match.
  ASSERT_EQ(expected.size(), sentences.size()) << command;

  const test_support::RunDirectoryFixture run_directory;
  const bool to_traditional = standard.command == CqpToTraditional;
  // The setting file is written once, before any command runs, naming this instance's standard
  // under its direction's key.
  test_support::WriteFile(run_directory.ProfilePath("简繁转换.ini"),
                          std::string("[简繁转换]\r\n") + (to_traditional ? "简转繁=" : "繁转简=") +
                              standard.setting + "\r\n");
  // Only the simplified-to-traditional reply puts a colon after the prompt, so the expected echo
  // depends on the direction.
  const std::string first_fragment =
      to_traditional ? "[name]，你要转换的文字是：" : "[name]，你要转换的文字是";
  const std::string second_fragment = "[enter]转换后的文字是：";

  int equal = 0;
  int excused = 0;
  int failed = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    // The exports take GBK. A corpus line that has no GBK form stops the test instead of counting
    // as a difference.
    const std::optional<std::string> parameter = ToGbk(sentences[i]);
    ASSERT_TRUE(parameter.has_value()) << "not GBK text: " << sentences[i];
    const std::string reply = standard.command(parameter->c_str(), "", "10000", "20000", "");
    const std::string echo = first_fragment + *parameter + second_fragment;
    // Everything after the echo is the converted text. If the echo does not match exactly, the
    // test stops before any comparison is made.
    ASSERT_EQ(reply.substr(0, echo.size()), echo) << sentences[i];
    const std::string converted = reply.substr(echo.size());

    // OpenCC's line may itself have no GBK form (for example 朱䴉). It then skips the equality check
    // and goes straight to the exceptions.
    const std::optional<std::string> opencc = ToGbk(expected[i]);
    // The module's tables also convert marks that OpenCC leaves alone, so OpenCC's text is given
    // those conversions before the comparison.
    if (opencc.has_value() && converted == WithMarks(*opencc, to_traditional)) {
      ++equal;
      continue;
    }
    bool explained = false;
    // An entry applies only to its own configuration, and only when its words appear in the input
    // and its phrase appears in OpenCC's output.
    for (const Exception& exception : kExceptions) {
      explained = explained || (exception.config == standard.opencc_config &&
                                Contains(sentences[i], exception.words) &&
                                Contains(expected[i], exception.opencc));
    }
    if (explained) {
      ++excused;
    } else if (++failed <= 20) {
      ADD_FAILURE() << standard.opencc_config << " line " << i + 1 << ": " << sentences[i]
                    << "\n  opencc: " << expected[i];
    }
  }
  // This is the check that decides the result. The per-line failures above only add detail to it.
  EXPECT_EQ(failed, 0) << "sentences that differ from opencc without a listed exception";
  // The printed summary and the recorded properties let the number of excused sentences be
  // followed from run to run.
  std::printf("%s: %zu sentences, %d as opencc writes them, %d excused by an exception\n",
              standard.opencc_config, sentences.size(), equal, excused);
  RecordProperty("sentences", static_cast<int>(sentences.size()));
  RecordProperty("excused", excused);
}

// Instances are named after the configuration, for example
// Standards/ScriptOpenccTest.ConvertsEverySentenceAsOpenccDoes/s2tw.
INSTANTIATE_TEST_SUITE_P(Standards, ScriptOpenccTest, ::testing::ValuesIn(kStandards),
                         [](const ::testing::TestParamInfo<Standard>& param) {
                           return std::string(param.param.opencc_config);
                         });

}  // namespace
