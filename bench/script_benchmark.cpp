// Simplified/traditional conversion of a 10,000-character chat text in each direction (run
// with the bench preset).
#include <benchmark/benchmark.h>

#include <string>

#include "commands/script_converter.h"
#include "script_bench_text.h"

namespace {

constexpr std::size_t kCharacters = 10000;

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

}  // namespace

BENCHMARK_MAIN();
