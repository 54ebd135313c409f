// The chat's leaderboards at 10^5 users in the records and a 2,000-member group, as the records
// thread answers them: the top ten by experience, by wage, and one member's places. "Warm" is a
// reply while the files stay as they are; "AfterFeed" joins the files again first, as the reply
// after any feed or work does. Each reply is timed alone; the p50 and p99 of those times are the
// counters p50_ms and p99_ms:
//   build/bench/bench/rankings_benchmark
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/records/rankings.h"
#include "host/text/gbk.h"

namespace {

namespace fs = std::filesystem;
using robothost::HostCommandId;
using robothost::records::Audience;
using robothost::records::LeaderboardReply;
using robothost::records::UserCache;

constexpr int kUsers = 100000;
constexpr int kMembers = 2000;

std::string Gbk(std::string_view utf8) { return robothost::text::Utf8ToGbk(utf8).text; }

struct Fixture {
  fs::path dir;
  UserCache users;
  Audience group;
  std::string asker;
  int edits = 0;

  Fixture() {
    dir = fs::temp_directory_path() / ("rankings-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir / "config");
    std::mt19937 random(2026);
    const std::string total = Gbk("总经验");
    const std::string wage = Gbk("总奖励");
    const std::string works = Gbk("打工次数");
    std::string pet = Gbk("[等级设置]\r\n等级1=初生幼崽\r\n等级10=传说神兽\r\n");
    std::string work = Gbk("[称号配置]\r\n称号1=打工新人\r\n称号5=商业大亨\r\n");
    std::vector<std::uint64_t> numbers;
    for (int i = 0; i < kUsers; ++i) {
      const std::uint64_t qq = 10000 + random() % 3999990000u;
      numbers.push_back(qq);
      const auto feeds = random() % 75 + 1;
      const auto worked = random() % 35 + 1;
      std::string section(1, '[');
      section.append(std::to_string(qq)).append("]\r\n");
      pet.append(section).append(total).append("=").append(std::to_string(feeds * 10));
      pet.append("\r\n");
      work.append(section).append(wage).append("=").append(std::to_string(worked * 30));
      work.append("\r\n").append(works).append("=").append(std::to_string(worked)).append("\r\n");
    }
    std::ofstream(dir / "config" / "宠物系统.ini", std::ios::binary) << pet;
    std::ofstream(dir / "config" / "工作配置.ini", std::ios::binary) << work;
    robothost::records::UseRunDirectory(dir.string());
    // Most members have records; a tenth never played.
    std::shuffle(numbers.begin(), numbers.end(), random);
    for (int i = 0; i < kMembers; ++i) {
      const std::uint64_t qq =
          i % 10 == 0 ? 5000000000u + static_cast<std::uint64_t>(i) : numbers[i];
      group.names.emplace(qq, "member" + std::to_string(i));
    }
    asker = std::to_string(numbers[1]);
  }
  ~Fixture() { fs::remove_all(dir); }

  // One user appended to the pet file, as a feed leaves it.
  void Feed() {
    std::ofstream(dir / "config" / "宠物系统.ini", std::ios::binary | std::ios::app)
        << "[" << 6000000000 + ++edits << "]\r\n"
        << Gbk("总经验") << "=10\r\n";
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void Report(benchmark::State& state, std::vector<double>& milliseconds) {
  if (milliseconds.empty()) return;
  std::sort(milliseconds.begin(), milliseconds.end());
  const auto at = [&](double share) {
    return milliseconds[static_cast<std::size_t>(share *
                                                 static_cast<double>(milliseconds.size() - 1))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
}

void Reply(benchmark::State& state, HostCommandId command, bool after_feed) {
  Fixture& fixture = Shared();
  fixture.users.Current();  // the first join is the start's, not a reply's
  std::vector<double> milliseconds;
  for (auto _ : state) {
    if (after_feed) {
      state.PauseTiming();
      fixture.Feed();
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string reply =
        LeaderboardReply(command, fixture.users.Current(), fixture.group, fixture.asker, "asker");
    milliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    benchmark::DoNotOptimize(reply.data());
  }
  Report(state, milliseconds);
}

void BM_ExperienceBoardWarm(benchmark::State& state) {
  Reply(state, HostCommandId::kExperienceBoard, false);
}
void BM_WageBoardWarm(benchmark::State& state) { Reply(state, HostCommandId::kWageBoard, false); }
void BM_MyRankWarm(benchmark::State& state) { Reply(state, HostCommandId::kMyRank, false); }
void BM_ExperienceBoardAfterFeed(benchmark::State& state) {
  Reply(state, HostCommandId::kExperienceBoard, true);
}
void BM_MyRankAfterFeed(benchmark::State& state) { Reply(state, HostCommandId::kMyRank, true); }

BENCHMARK(BM_ExperienceBoardWarm)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_WageBoardWarm)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_MyRankWarm)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_ExperienceBoardAfterFeed)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_MyRankAfterFeed)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
