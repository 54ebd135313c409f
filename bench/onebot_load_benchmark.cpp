// The OneBot adapter under load: robothost onebot (a child process with the real plugin) fed by
// our own OneBot peer over a loopback reverse WebSocket. Each benchmark runs once per repetition
// against a fresh process and reports its figures as counters:
//  - Chatter: messages that match no trigger, as fast as the peer can send them, then one
//    command; ingest rate = messages / time until that command's reply.
//  - ConstantCommand: "@命令表" at a fixed rate, each in its own group; reply latency p50/p99 and
//    the process's resident memory (Linux: VmRSS after the run, VmHWM at its peak).
//  - FeedBurst/<delay>: 1,000 users each send "@喂养" at once across 20 groups, with API answers
//    immediate or delayed by 50 ms; answered, lost and replies per second. Each feed writes the
//    user's record to disk, which bounds the rate.
//  - MenuBurst/<delay>: the same with "@命令表", which writes nothing: the rate the adapter itself
//    sustains while each API answer takes 50 ms.
//  These four run with pacing off (send_min_interval_ms and send_jitter_ms 0); the next two as
//  an operator runs it:
//  - PacedFeedBurst: the default pacing (1000 ms + up to 500 ms per account), 1,000 users in 20
//    groups on 2 accounts (10 groups each) send "@喂养" at once: time until every user's answer
//    arrived, messages sent, the smallest gap between two sends of one account as the
//    implementation saw them, users never answered and users answered twice.
//  - Accounts/<n>: ConstantCommand with n accounts connected at once, taking turns (pacing off,
//    so that the figures are the adapter's own), against ConstantCommand's one account.
// ONEBOT_BENCH_BUILD_DIR in the environment points at another build's run directory (to measure
// another version of robothost side by side).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "adapter_process.h"
#include "onebot_peer.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string U8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

json GroupEvent(const std::string& text, std::int64_t group, std::int64_t user,
                std::int64_t self_id = 10000) {
  // The card names the user in the replies. Appended, not concatenated: GCC 12's optimiser
  // reports a false -Wrestrict for "p" + std::to_string(...).
  std::string card = "p";
  card += std::to_string(user);
  return {{"time", 1700000000},
          {"self_id", self_id},
          {"post_type", "message"},
          {"message_type", "group"},
          {"sub_type", "normal"},
          {"message_id", user},
          {"group_id", group},
          {"user_id", user},
          {"message", json::array({{{"type", "text"}, {"data", {{"text", text}}}}})},
          {"raw_message", text},
          {"font", 0},
          {"sender", {{"user_id", user}, {"nickname", "u"}, {"card", card}, {"role", "member"}}}};
}

// The run directory of the build to measure.
std::string BuildDir() {
  const char* other = std::getenv("ONEBOT_BENCH_BUILD_DIR");
  return other != nullptr && *other != '\0' ? other : ONEBOT_BENCH_BUILD_DIR;
}

// Waits until `state` has `count` sends, or none new for `quiet`; returns those that came.
std::vector<onebot_test::ApiCall> WaitForSends(onebot_test::PeerState& state, std::size_t count,
                                               std::chrono::milliseconds quiet) {
  std::size_t seen = 0;
  for (;;) {
    std::vector<onebot_test::ApiCall> replies = state.WaitFor("send_group_msg", count, quiet);
    if (replies.size() >= count || replies.size() == seen) return replies;
    seen = replies.size();
  }
}

// A fresh adapter with `accounts` accounts connected over reverse WebSocket (account i is
// 10000 + i), unpaced unless `paced`.
struct Rig {
  explicit Rig(std::chrono::milliseconds answer_delay = 0ms, int accounts = 1, bool paced = false) {
    json config = {{"reverse_ws", {{"port", 0}, {"path", "/onebot/v11/ws"}}}};
    // A build from before paced sends refuses these keys, and sends unpaced anyway.
    const bool older = std::getenv("ONEBOT_BENCH_BUILD_DIR") != nullptr;
    if (!paced && !older) {
      config["send_min_interval_ms"] = 0;
      config["send_jitter_ms"] = 0;
    }
    adapter.emplace(BuildDir(), "", config);
    const std::uint16_t port = adapter->complete() ? adapter->Start("reverse_ws") : 0;
    ok = port != 0;
    for (int i = 0; i < accounts && ok; ++i) {
      states.push_back(std::make_unique<onebot_test::PeerState>());
      states.back()->self_id = 10000 + i;
      states.back()->answer_delay = answer_delay;
      peers.push_back(std::make_unique<onebot_test::WsPeer>(*states.back()));
      ok = peers.back()->Connect(port, "/onebot/v11/ws", "") == 101;
    }
  }
  ~Rig() {
    peers.clear();
    adapter->Stop(test_support::StopRequest::kTerminate);
  }

  onebot_test::PeerState& state() { return *states.front(); }
  onebot_test::WsPeer& peer() { return *peers.front(); }
  std::vector<onebot_test::ApiCall> Replies(std::size_t count, std::chrono::milliseconds quiet) {
    return WaitForSends(state(), count, quiet);
  }

  // Kilobytes of the adapter process's memory ("VmRSS" now, "VmHWM" at its peak); 0 where
  // /proc does not tell.
  double MemoryKb(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(adapter->native()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with(field + ":")) return std::atof(line.c_str() + field.size() + 1);
    }
    return 0;
  }

  std::optional<onebot_test::AdapterProcess> adapter;
  std::vector<std::unique_ptr<onebot_test::PeerState>> states;
  std::vector<std::unique_ptr<onebot_test::WsPeer>> peers;
  bool ok = false;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Chatter(benchmark::State& state) {
  constexpr int kMessages = 20000;
  for (auto _ : state) {
    Rig rig;
    if (!rig.ok) {
      state.SkipWithError("the adapter did not start or accept the peer");
      return;
    }
    std::vector<std::string> events;
    for (int i = 0; i < kMessages; ++i) {
      events.push_back(
          GroupEvent(U8(u8"今天天气不错 ") + std::to_string(i), 5550000 + i % 20, 20000 + i % 1000)
              .dump());
    }
    const Clock::time_point start = Clock::now();
    for (std::string& event : events) rig.peer().SendText(std::move(event));
    rig.peer().Send(GroupEvent(U8(u8"@命令表"), 5550000, 20000));
    const auto replies = rig.Replies(1, 60s);
    if (replies.empty()) {
      state.SkipWithError("no reply to the command after the chatter");
      return;
    }
    const double seconds = Seconds(replies[0].when - start);
    state.SetIterationTime(seconds);
    state.counters["messages_per_s"] = kMessages / seconds;
  }
}

// Every send of every account, oldest first per account.
std::vector<std::vector<onebot_test::ApiCall>> AllSends(Rig& rig) {
  std::vector<std::vector<onebot_test::ApiCall>> sends;
  for (const auto& account : rig.states) sends.push_back(account->Calls("send_group_msg"));
  return sends;
}

// "@命令表" at 100 per second, each in a group of its own, spread over `accounts` accounts.
void CommandLatency(benchmark::State& state, int accounts) {
  constexpr int kRate = 100;  // per second
  constexpr int kMessages = 500;
  for (auto _ : state) {
    Rig rig(0ms, accounts, false);
    if (!rig.ok) {
      state.SkipWithError("the adapter did not start or accept the peers");
      return;
    }
    std::map<std::int64_t, Clock::time_point> sent;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kMessages; ++i) {
      std::this_thread::sleep_until(start + i * std::chrono::microseconds(1'000'000 / kRate));
      const std::int64_t group = 6000000 + i;
      const int account = i % accounts;
      sent[group] = Clock::now();
      rig.peers[static_cast<std::size_t>(account)]->Send(
          GroupEvent(U8(u8"@命令表"), group, 20000 + i, 10000 + account));
    }
    std::vector<double> latencies;
    const Clock::time_point deadline = Clock::now() + 10s;
    for (;;) {
      latencies.clear();
      for (const auto& sends : AllSends(rig)) {
        for (const onebot_test::ApiCall& reply : sends) {
          const auto found = sent.find(reply.params.value("group_id", std::int64_t{0}));
          if (found != sent.end()) latencies.push_back(Seconds(reply.when - found->second) * 1000);
        }
      }
      if (latencies.size() >= static_cast<std::size_t>(kMessages) || Clock::now() > deadline) break;
      std::this_thread::sleep_for(50ms);
    }
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
      return latencies.empty() ? 0.0
                               : latencies[static_cast<std::size_t>(
                                     p * static_cast<double>(latencies.size() - 1))];
    };
    state.SetIterationTime(Seconds(Clock::now() - start));
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["lost"] = static_cast<double>(kMessages - static_cast<int>(latencies.size()));
    state.counters["rss_kb"] = rig.MemoryKb("VmRSS");
    state.counters["peak_rss_kb"] = rig.MemoryKb("VmHWM");
  }
}

void ConstantCommand(benchmark::State& state) { CommandLatency(state, 1); }
void Accounts(benchmark::State& state) { CommandLatency(state, static_cast<int>(state.range(0))); }

// 1,000 users each send `command` at once across 20 groups.
void Burst(benchmark::State& state, const std::string& command) {
  constexpr int kUsers = 1000;
  constexpr int kGroups = 20;
  const auto delay = std::chrono::milliseconds(state.range(0));
  for (auto _ : state) {
    Rig rig(delay);
    if (!rig.ok) {
      state.SkipWithError("the adapter did not start or accept the peer");
      return;
    }
    std::vector<std::string> events;
    for (int i = 0; i < kUsers; ++i) {
      events.push_back(GroupEvent(command, 5560000 + i % kGroups, 30000 + i).dump());
    }
    const Clock::time_point start = Clock::now();
    for (std::string& event : events) rig.peer().SendText(std::move(event));
    const auto replies = rig.Replies(kUsers, 10s);
    const double seconds =
        replies.empty() ? Seconds(Clock::now() - start) : Seconds(replies.back().when - start);
    state.SetIterationTime(seconds);
    state.counters["answered"] = static_cast<double>(replies.size());
    state.counters["lost"] = static_cast<double>(kUsers - replies.size());
    state.counters["replies_per_s"] = static_cast<double>(replies.size()) / seconds;
  }
}

void FeedBurst(benchmark::State& state) { Burst(state, U8(u8"@喂养")); }
void MenuBurst(benchmark::State& state) { Burst(state, U8(u8"@命令表")); }

void PacedFeedBurst(benchmark::State& state) {
  constexpr int kUsers = 1000;
  constexpr int kGroups = 20;
  constexpr int kAccounts = 2;
  for (auto _ : state) {
    Rig rig(0ms, kAccounts, true);
    if (!rig.ok) {
      state.SkipWithError("the adapter did not start or accept the peers");
      return;
    }
    std::vector<std::pair<int, std::string>> events;  // (account, event)
    for (int i = 0; i < kUsers; ++i) {
      const int group = i % kGroups;
      const int account = group % kAccounts;
      events.emplace_back(
          account, GroupEvent(U8(u8"@喂养"), 5570000 + group, 30000 + i, 10000 + account).dump());
    }
    const Clock::time_point start = Clock::now();
    for (auto& [account, event] : events) rig.peers[account]->SendText(std::move(event));
    // Each user's answer names them once ("p30007，恭喜你，喂养成功！"), alone or merged.
    std::map<int, int> answers;
    Clock::time_point last_arrival = start;
    std::size_t messages = 0;
    Clock::time_point quiet_since = Clock::now();
    for (;;) {
      std::this_thread::sleep_for(200ms);
      std::size_t now_messages = 0;
      answers.clear();
      for (const auto& sends : AllSends(rig)) {
        now_messages += sends.size();
        for (const onebot_test::ApiCall& send : sends) {
          last_arrival = std::max(last_arrival, send.when);
          const std::string text = send.params.value("message", std::string());
          for (std::size_t at = text.find(U8(u8"，恭喜你，喂养成功")); at != std::string::npos;
               at = text.find(U8(u8"，恭喜你，喂养成功"), at + 1)) {
            const std::size_t name = text.rfind('p', at);
            if (name != std::string::npos) ++answers[std::atoi(text.c_str() + name + 1)];
          }
        }
      }
      if (now_messages != messages) quiet_since = Clock::now();
      messages = now_messages;
      const bool all = answers.size() == static_cast<std::size_t>(kUsers);
      // When all are in, a little longer: a reply sent twice would come after them.
      if (Clock::now() - quiet_since > (all ? 3s : 15s)) break;
    }
    double smallest_gap_ms = 1e9;
    for (const auto& sends : AllSends(rig)) {
      for (std::size_t i = 1; i < sends.size(); ++i) {
        smallest_gap_ms =
            std::min(smallest_gap_ms, Seconds(sends[i].when - sends[i - 1].when) * 1000);
      }
    }
    std::size_t twice = 0;
    for (const auto& [user, count] : answers) twice += count > 1 ? 1 : 0;
    state.SetIterationTime(Seconds(last_arrival - start));
    state.counters["answered"] = static_cast<double>(answers.size());
    state.counters["lost"] = static_cast<double>(kUsers - static_cast<int>(answers.size()));
    state.counters["twice"] = static_cast<double>(twice);
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["min_gap_ms"] = smallest_gap_ms;
  }
}

BENCHMARK(Chatter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ConstantCommand)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FeedBurst)
    ->Arg(0)
    ->Arg(50)
    ->ArgName("answer_delay_ms")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MenuBurst)
    ->Arg(0)
    ->Arg(50)
    ->ArgName("answer_delay_ms")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PacedFeedBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Accounts)
    ->Arg(20)
    ->ArgName("accounts")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
