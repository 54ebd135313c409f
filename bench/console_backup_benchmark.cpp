// The console's backup at 10^5 users: the record files read within one hold of the writers'
// lock and zipped; and its restore: the zip read and every file checked, the current files kept
// in backups/ and replaced, all as POST /api/restore does it. And what a backup costs the players:
// a feed's commit waits for the lock while a backup reads, so the feeds' p50 and p99 are timed with
// backups running back to back in another thread (argument 1) and without (argument 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/archive/zip.h"
#include "host/records/record_files.h"
#include "host/records/records.h"
#include "host/text/gbk.h"
#include "host/webconsole/app.h"
#include "host/webconsole/backups.h"
#include "store/profile_store.h"

namespace {

namespace fs = std::filesystem;
namespace records = robothost::records;
namespace archive = robothost::archive;

constexpr int kUsers = 100000;

std::string Gbk(std::string_view utf8) { return robothost::text::Utf8ToGbk(utf8).text; }

// A pet and a work file of kUsers players each, in a run directory of their own.
struct RunDirectory {
  fs::path dir = fs::temp_directory_path() / "console-backup-bench";
  RunDirectory() {
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    std::string pet = Gbk("[等级设置]\r\n等级1=幼崽\r\n");
    std::string work = Gbk("[称号配置]\r\n称号1=新人\r\n");
    const std::string total = Gbk("总经验="), fed_on = Gbk("时间=2026/1/3\r\n"),
                      feeds = Gbk("喂养次数="), wage = Gbk("总奖励="), works = Gbk("打工次数="),
                      worked_on = Gbk("打工时间=2026/1/3\r\n");
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about chains of +.
    for (int i = 0; i < kUsers; ++i) {
      std::string qq = "[";
      qq.append(std::to_string(100000 + i * 37)).append("]\r\n");
      pet.append(qq).append(total).append(std::to_string(i % 700)).append("\r\n");
      pet.append(fed_on).append(feeds).append(std::to_string(i % 70)).append("\r\n");
      work.append(qq).append(wage).append(std::to_string(i % 900)).append("\r\n");
      work.append(works).append(std::to_string(i % 30)).append("\r\n").append(worked_on);
    }
    // The file names in the file system's UTF-8; the contents in GBK, as the game writes them.
    std::ofstream(dir / "config" / "宠物系统.ini", std::ios::binary) << pet;
    std::ofstream(dir / "config" / "工作配置.ini", std::ios::binary) << work;
    records::UseRunDirectory(dir.string());
  }
  ~RunDirectory() { fs::remove_all(dir); }
};

const RunDirectory& Prepare() {
  static const RunDirectory run;
  return run;
}

std::size_t Backup() {
  const auto files = records::ReadRecordFiles();
  std::vector<archive::ZipEntry> entries;
  for (const records::RecordFile& file : files.value()) {
    entries.push_back({file.name, file.content});
  }
  return archive::WriteZip(entries, archive::ZipTime{}).size();
}

void BM_Backup(benchmark::State& state) {
  Prepare();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = Backup();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["zip_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Restore(benchmark::State& state) {
  const fs::path backups = Prepare().dir / "backups";
  robothost::RunStatus status;
  records::UserCache users;
  robothost::webconsole::ConsoleApp::Options options;
  options.backups_directory = backups.string();
  robothost::webconsole::ConsoleApp app(std::move(options), status, users);
  const std::string zip =
      robothost::webconsole::BackupZip(records::ReadRecordFiles().value(), nullptr, std::tm{});
  robothost::webconsole::RequestHead head;
  head.method = "POST";
  head.target = "/api/restore";
  head.content_type = "application/zip";
  head.content_length = zip.size();
  for (auto _ : state) {
    const robothost::webconsole::Answer answer = app.Respond(head, zip);
    if (answer.status != 200) {
      state.SkipWithError(answer.body.c_str());
      break;
    }
    state.PauseTiming();
    fs::remove_all(backups);  // each restore keeps a copy of 10^5 users' files
    state.ResumeTiming();
  }
  state.counters["zip_bytes"] = static_cast<double>(zip.size());
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FeedDuringBackups(benchmark::State& state) {
  Prepare();
  const std::string pet = store::ProfilePath(Gbk("宠物系统.ini"));
  const std::string feed_key = Gbk("喂养次数");
  std::atomic<bool> stop{false};
  std::atomic<int> backups{0};
  std::thread backer;
  if (state.range(0) != 0) {
    backer = std::thread([&] {
      while (!stop) {
        benchmark::DoNotOptimize(Backup());
        ++backups;
      }
    });
  }
  std::vector<double> waits;
  int count = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    {
      const store::ProfileUnitOfWork unit;
      store::WriteProfileValue(pet, "100000", feed_key, std::to_string(++count));
    }
    waits.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  stop = true;
  if (backer.joinable()) backer.join();
  std::sort(waits.begin(), waits.end());
  state.counters["p50_ms"] = waits[waits.size() / 2];
  state.counters["p99_ms"] = waits[waits.size() * 99 / 100];
  state.counters["backups"] = backups.load();
}
BENCHMARK(BM_FeedDuringBackups)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
