// Median latency of one whole feed and one whole work command on profile files with 10^3, 10^4
// and 10^5 users, for every contender of this platform side by side (contenders.h): our store
// with one commit per command and with one commit per write, and in the Windows build, run
// under Wine, the platform's own profile API. A plain program, so that the Windows build runs it.
// Usage: games_timing [calls per size and contender]   (default 15)
// Prints one line per command, size and contender: "command users contender median_us calls".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "contenders.h"
#include "games_bench_files.h"

namespace {

template <typename Command>
double MedianMicroseconds(int calls, Command command) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(calls));
  for (int call = 0; call < calls; ++call) {
    const auto start = std::chrono::steady_clock::now();
    command(call);
    const auto stop = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::printf("%-8s %10s %-16s %14s %8s\n", "command", "users", "contender", "median_us", "calls");
  for (const int users : {1000, 10000, 100000}) {
    for (const bench::Contender& contender : bench::Contenders()) {
      bench::Use(contender);
      // Fresh files per contender, so that each starts from the same bytes.
      const games_bench::GameFiles files(users);
      const double feed = MedianMicroseconds(
          calls, [&](int call) { games_bench::FeedOnce(files, call, contender.unit_per_command); });
      const double work = MedianMicroseconds(
          calls, [&](int call) { games_bench::WorkOnce(files, call, contender.unit_per_command); });
      std::printf("%-8s %10d %-16s %14.1f %8d\n", "feed", users, contender.name, feed, calls);
      std::printf("%-8s %10d %-16s %14.1f %8d\n", "work", users, contender.name, work, calls);
      std::fflush(stdout);
    }
  }
  bench::Use(bench::Contenders().front());
  return 0;
}
