// The console's 用户记录 page at 10^5 users: a page of 50 sorted by experience, through the
// console's own decisions over real profile files (no sockets). "Warm" is the page an operator
// gets while the files stay as they are; "AfterEdit" rebuilds the table because a file changed.
// "CsvExport" is the export of all of them; "Restore" puts a backup of them back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "host/text/gbk.h"
#include "host/webconsole/app.h"

namespace {

namespace fs = std::filesystem;
using robothost::webconsole::Answer;
using robothost::webconsole::ConsoleApp;
using robothost::webconsole::RequestHead;

constexpr int kUsers = 100000;

std::string Gbk(std::string_view utf8) { return robothost::text::Utf8ToGbk(utf8).text; }

// The keys as the files hold them, in GBK.
const std::string kTotal = Gbk("总经验");
const std::string kFedOn = Gbk("时间");
const std::string kFeeds = Gbk("喂养次数");
const std::string kWage = Gbk("总奖励");
const std::string kWorks = Gbk("打工次数");
const std::string kWorkedOn = Gbk("打工时间");

struct Fixture {
  fs::path dir;
  robothost::RunStatus status;
  robothost::records::UserCache users;
  std::unique_ptr<ConsoleApp> app;
  RequestHead page;

  Fixture() {
    dir = fs::temp_directory_path() / ("console-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir / "config");
    std::mt19937 random(2026);
    std::string pet;
    std::string work;
    for (int i = 0; i < kUsers; ++i) {
      const std::string qq = std::to_string(10000 + random() % 3999990000u);
      const auto feeds = static_cast<unsigned>(random() % 75 + 1);
      const auto works = static_cast<unsigned>(random() % 35 + 1);
      pet += "[" + qq + "]\r\n" + kTotal + "=" + std::to_string(feeds * 10) + "\r\n" + kFedOn +
             "=2026/1/" + std::to_string(feeds % 28 + 1) + "\r\n" + kFeeds + "=" +
             std::to_string(feeds) + "\r\n";
      work += "[" + qq + "]\r\n" + kWage + "=" + std::to_string(works * 30) + "\r\n" + kWorks +
              "=" + std::to_string(works) + "\r\n" + kWorkedOn + "=2026/1/3\r\n";
    }
    std::ofstream(dir / "config" / "宠物系统.ini", std::ios::binary) << pet;
    std::ofstream(dir / "config" / "工作配置.ini", std::ios::binary) << work;
    robothost::records::UseRunDirectory(dir.string());
    ConsoleApp::Options options;
    options.password = "pw";
    options.backups_directory = (dir / "backups").string();
    app = std::make_unique<ConsoleApp>(std::move(options), status, users);
    RequestHead login;
    login.method = "POST";
    login.target = "/api/login";
    login.host = "127.0.0.1";
    login.content_type = "application/json";
    const Answer answer = app->Respond(login, R"({"password": "pw"})");
    const std::string cookie = answer.headers.at(0).second;
    page.method = "GET";
    page.target = "/api/users?sort=experience&order=desc&page=1&per_page=50";
    page.host = "127.0.0.1";
    page.cookie = cookie.substr(0, cookie.find(';'));
    // Every request of a session carries the token the login answered with.
    page.csrf = nlohmann::json::parse(answer.body).at("csrf").get<std::string>();
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_UsersPageWarm(benchmark::State& state) {
  Fixture& fixture = Shared();
  for (auto _ : state) {
    if (fixture.app->Screen(fixture.page)) state.SkipWithError("the page was refused");
    const Answer answer = fixture.app->Respond(fixture.page, {});
    benchmark::DoNotOptimize(answer.body.data());
  }
}
BENCHMARK(BM_UsersPageWarm)->Unit(benchmark::kMillisecond);

// A feed between two loads: one user appended to the pet file, which the store then reads
// again whole, as it does after the plugin's own commit.
void BM_UsersPageAfterEdit(benchmark::State& state) {
  Fixture& fixture = Shared();
  const fs::path pet = fixture.dir / "config" / "宠物系统.ini";
  int edit = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(pet, std::ios::binary | std::ios::app) << "[" << 5000000000 + ++edit << "]\r\n"
                                                         << kTotal << "=10\r\n";
    state.ResumeTiming();
    const Answer answer = fixture.app->Respond(fixture.page, {});
    benchmark::DoNotOptimize(answer.body.data());
  }
}
BENCHMARK(BM_UsersPageAfterEdit)->Unit(benchmark::kMillisecond);

// The CSV export of every user sorted by experience, the table warm; csv_bytes is the answer's
// size, most of what the export holds in memory beyond the table itself.
void BM_UsersCsvExport(benchmark::State& state) {
  Fixture& fixture = Shared();
  RequestHead csv = fixture.page;
  csv.target = "/api/users.csv?sort=experience&order=desc";
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Answer answer = fixture.app->Respond(csv, {});
    if (answer.status != 200) state.SkipWithError("the export was refused");
    bytes = answer.body.size();
    benchmark::DoNotOptimize(answer.body.data());
  }
  state.counters["csv_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_UsersCsvExport)->Unit(benchmark::kMillisecond);

// A restore of a backup of every user, through the route: the zip read and every file checked,
// the files as they are zipped into backups/, and both files replaced under the writers' lock.
void BM_Restore(benchmark::State& state) {
  Fixture& fixture = Shared();
  RequestHead get = fixture.page;
  get.target = "/api/backup";
  const std::string zip = fixture.app->Respond(get, {}).body;
  RequestHead post = fixture.page;
  post.method = "POST";
  post.target = "/api/restore";
  post.content_type = "application/zip";
  for (auto _ : state) {
    const Answer answer = fixture.app->Respond(post, zip);
    if (answer.status != 200) state.SkipWithError("the restore was refused");
    state.PauseTiming();
    fs::remove_all(fixture.dir / "backups");
    state.ResumeTiming();
  }
  state.counters["zip_bytes"] = static_cast<double>(zip.size());
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
