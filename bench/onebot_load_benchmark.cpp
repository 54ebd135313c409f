// The OneBot adapter under load: robothost onebot (a child process with the real plugin) fed by
// our own OneBot peer over a loopback reverse WebSocket. Each benchmark runs once per repetition
// against a fresh process and reports its figures as counters:
//  - Chatter: messages that match no trigger, as fast as the peer can send them, then one
//    command; ingest rate = messages / time until that command's reply.
//  - ConstantCommand: "@命令表" at a fixed rate, each in its own group; reply latency p50/p99.
//  - FeedBurst/<delay>: 1,000 users each send "@喂养" at once across 20 groups, with API answers
//    immediate or delayed by 50 ms; answered, lost and replies per second. Each feed writes the
//    user's record to disk, which bounds the rate.
//  - MenuBurst/<delay>: the same with "@命令表", which writes nothing: the rate the adapter itself
//    sustains while each API answer takes 50 ms.
// ONEBOT_BENCH_BUILD_DIR in the environment points at another build's run directory (to measure
// another version of robothost side by side).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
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

json GroupEvent(const std::string& text, std::int64_t group, std::int64_t user) {
  return {{"time", 1700000000},
          {"self_id", 10000},
          {"post_type", "message"},
          {"message_type", "group"},
          {"sub_type", "normal"},
          {"message_id", user},
          {"group_id", group},
          {"user_id", user},
          {"message", json::array({{{"type", "text"}, {"data", {{"text", text}}}}})},
          {"raw_message", text},
          {"font", 0},
          {"sender", {{"user_id", user}, {"nickname", "u"}, {"card", ""}, {"role", "member"}}}};
}

// A fresh adapter with default settings and one connected peer.
std::string BuildDir() {
  const char* other = std::getenv("ONEBOT_BENCH_BUILD_DIR");
  return other != nullptr && *other != '\0' ? other : ONEBOT_BENCH_BUILD_DIR;
}

struct Rig {
  explicit Rig(std::chrono::milliseconds answer_delay = 0ms) {
    state.answer_delay = answer_delay;
    adapter.emplace(BuildDir(), "",
                    json{{"reverse_ws", {{"port", 0}, {"path", "/onebot/v11/ws"}}}});
    const std::uint16_t port = adapter->complete() ? adapter->Start("reverse_ws") : 0;
    peer.emplace(state);
    ok = port != 0 && peer->Connect(port, "/onebot/v11/ws", "") == 101;
  }
  ~Rig() {
    peer.reset();
    adapter->Stop(test_support::StopRequest::kTerminate);
  }

  // Waits until `count` replies have arrived, or no new one for `quiet`; returns those that did.
  std::vector<onebot_test::ApiCall> Replies(std::size_t count, std::chrono::milliseconds quiet) {
    std::size_t seen = 0;
    for (;;) {
      std::vector<onebot_test::ApiCall> replies = state.WaitFor("send_group_msg", count, quiet);
      if (replies.size() >= count || replies.size() == seen) return replies;
      seen = replies.size();
    }
  }

  onebot_test::PeerState state;
  std::optional<onebot_test::AdapterProcess> adapter;
  std::optional<onebot_test::WsPeer> peer;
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
      events.push_back(GroupEvent(U8(u8"今天天气不错 ") + std::to_string(i), 5550000 + i % 20,
                                  20000 + i % 1000)
                           .dump());
    }
    const Clock::time_point start = Clock::now();
    for (std::string& event : events) rig.peer->SendText(std::move(event));
    rig.peer->Send(GroupEvent(U8(u8"@命令表"), 5550000, 20000));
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

void ConstantCommand(benchmark::State& state) {
  constexpr int kRate = 100;  // per second
  constexpr int kMessages = 500;
  for (auto _ : state) {
    Rig rig;
    if (!rig.ok) {
      state.SkipWithError("the adapter did not start or accept the peer");
      return;
    }
    std::map<std::int64_t, Clock::time_point> sent;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kMessages; ++i) {
      std::this_thread::sleep_until(start + i * std::chrono::microseconds(1'000'000 / kRate));
      const std::int64_t group = 6000000 + i;
      sent[group] = Clock::now();
      rig.peer->Send(GroupEvent(U8(u8"@命令表"), group, 20000 + i));
    }
    const auto replies = rig.Replies(kMessages, 10s);
    std::vector<double> latencies;
    for (const onebot_test::ApiCall& reply : replies) {
      const auto found = sent.find(reply.params.value("group_id", std::int64_t{0}));
      if (found != sent.end()) latencies.push_back(Seconds(reply.when - found->second) * 1000);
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
    state.counters["lost"] = static_cast<double>(kMessages - latencies.size());
  }
}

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
    for (std::string& event : events) rig.peer->SendText(std::move(event));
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

BENCHMARK(Chatter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ConstantCommand)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FeedBurst)->Arg(0)->Arg(50)->ArgName("answer_delay_ms")->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MenuBurst)->Arg(0)->Arg(50)->ArgName("answer_delay_ms")->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
