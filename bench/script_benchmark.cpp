// Simplified/traditional conversion (run with the bench preset): a 10,000-character chat text
// in each direction, one longest-phrase lookup, and a whole command on a chat-sized message.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "commands/script_conversion.h"
#include "commands/script_converter.h"
#include "commands/script_dictionary.h"
#include "common/command.h"
#include "common/text.h"
#include "script_bench_text.h"

namespace {

constexpr std::size_t kCharacters = 10000;
constexpr std::size_t kChatCharacters = 100;

template <commands::ScriptDirection kDirection>
void BM_ConvertText(benchmark::State& state) {
  const std::string text = script_bench::ChatText(
      kCharacters, kDirection == commands::ScriptDirection::kSimplifiedToTraditional);
  for (auto _ : state) benchmark::DoNotOptimize(commands::ConvertScript(text, kDirection));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ConvertText<commands::ScriptDirection::kSimplifiedToTraditional>)
    ->Name("BM_ConvertText/simplified_to_traditional")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertText<commands::ScriptDirection::kTraditionalToSimplified>)
    ->Name("BM_ConvertText/traditional_to_simplified")
    ->Unit(benchmark::kMicrosecond);

// One lookup in the largest dictionary (OpenCC's STPhrases) at each character of the
// simplified text in turn, matched or not, as the conversion makes them.
void BM_LongestPhrase(benchmark::State& state) {
  const commands::PhraseDictionary* dictionary = nullptr;
  for (const commands::NamedPhraseDictionary& named : commands::ScriptPhraseDictionaries()) {
    if (named.name == "STPhrases") dictionary = named.dictionary;
  }
  const std::string text = script_bench::ChatText(kCharacters, true);
  std::vector<std::string_view> starts;
  for (std::size_t at = 0; at < text.size(); at = common::NextCharacter(text, at)) {
    starts.push_back(std::string_view(text).substr(at));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(commands::LongestPhrase(*dictionary, starts[next]));
    if (++next == starts.size()) next = 0;
  }
}
BENCHMARK(BM_LongestPhrase);

// The whole 简体到繁体 command on a 100-character message: the setting read from its file,
// the conversion and the reply.
void BM_ToTraditionalCommand(benchmark::State& state) {
  const script_bench::SettingFiles files;
  const std::string message = script_bench::ChatText(kChatCharacters, true);
  for (auto _ : state) {
    common::CommandArgs args{message, "", "10000", "20000", ""};
    benchmark::DoNotOptimize(commands::ToTraditional(args));
  }
}
BENCHMARK(BM_ToTraditionalCommand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
