// The adapter's settings, read from one JSON file.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/base/status.h"
#include "host/core/command_gate.h"
#include "host/core/console_settings.h"
#include "host/core/host_commands.h"
#include "host/core/log.h"
#include "host/onebot/url.h"
#include "host/webconsole/backups.h"

namespace robothost::onebot {

struct ListenAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::string path = "/";
};

// Forward WebSocket: the adapter connects to the implementation's server at `url`
// (ws://host:port/path) and, when that fails or the connection drops, tries again after a
// delay that starts at reconnect_initial_ms and doubles up to reconnect_max_ms.
struct ForwardAddress {
  std::string url;
  std::string host;  // to resolve: an IPv6 literal without brackets
  std::uint16_t port = 80;
  std::string path = "/";  // the request target: path and query
  std::string authority;   // the Host header: host (bracketed when IPv6) and port
  int reconnect_initial_ms = 1000;
  int reconnect_max_ms = 60000;
};

// What the settings say about one QQ account (one implementation instance) by its number.
struct AccountSettings {
  std::int64_t self_id = 0;
  std::string bot_name;  // [cqname] for this account; empty: the global bot_name or nickname
  // HTTP POST: this account's HTTP API (http://host:port); empty: none of its own.
  std::string api_url;
  std::optional<Url> http_api;  // api_url, read
};

struct Config {
  std::string plugin;  // path of the plugin library; empty: the default beside the program
  // Reverse WebSocket: the OneBot implementations connect to this address.
  std::optional<ListenAddress> reverse_ws;
  // Forward WebSocket: one entry per implementation's server ("forward_ws" is an object or an
  // array of them).
  std::vector<ForwardAddress> forward_ws;
  // HTTP POST: the implementations post events to this address; the adapter calls an HTTP API
  // (http://host:port) for everything that is not a quick operation: the account's own
  // `api_url` from `accounts`, or `http_post.api_url`, which serves the one account it turns out
  // to belong to (get_login_info), and any account until that is known.
  std::optional<ListenAddress> http_post;
  std::string http_api_url;
  std::optional<Url> http_api;  // http_api_url, read; nullopt when only accounts have one
  std::vector<AccountSettings> accounts;
  std::string access_token;       // empty: no token is checked or sent
  std::string access_token_file;  // a file that holds the token instead; empty: none
  std::string secret;             // HTTP POST signature key; empty: no signature is checked
  std::string bot_name;           // [cqname]; empty: the account's nickname from get_login_info
  // Pacing of each account's messages: at least send_min_interval_ms between two, plus a random
  // 0..send_jitter_ms; 0 and 0 send at once. Replies waiting for the same group are merged.
  int send_min_interval_ms = 1000;
  int send_jitter_ms = 500;
  // Replies one account may hold waiting to be sent; past it a reply is dropped and counted.
  std::size_t max_queued_replies = 10000;
  std::set<std::int64_t> operators;  // QQ numbers that may kick like a group owner
  bool at_sender = false;
  bool auto_escape = false;           // send replies with auto_escape instead of escaping CQ codes
  int quick_reply_timeout_ms = 2000;  // how long an HTTP POST event waits for its reply
  int api_timeout_ms = 5000;          // how long an API call may take
  // Plugin calls waiting for the plugin: bursts of tens of thousands fit; past either bound a
  // command is refused (chatter never waits here: it matches no trigger).
  std::size_t max_queued_events = 50000;
  std::size_t max_queued_bytes = 64 * 1024 * 1024;
  // Per listening port: connections open at once; a new one past the cap is closed at once.
  std::size_t max_connections = 64;
  // Bytes all connections together may hold in messages and request bodies being received.
  std::size_t max_buffered_bytes = 64 * 1024 * 1024;
  LogLevel log_level = LogLevel::kInfo;
  // The operator's web console ("console": {"listen": "127.0.0.1:8090", "password": "..."}).
  ConsoleSettings console;
  // The host's own chat commands: "host_commands": {"leaderboard": "@榜单", "my_rank": false}
  // changes a trigger or turns a command off; every command is on by default.
  HostCommandSettings host_commands;
  // "groups_default": "on" (every group answers until switched off) or "off" (only groups
  // switched on answer); "command_cooldown_ms" per member and group and
  // "group_commands_per_minute" per group, 0 turning each off.
  CommandLimits command_limits;
  // Hours between the scheduled backups into backups/ beside config/ ("backup_interval_hours");
  // 0: none are taken.
  std::int64_t backup_interval_hours = webconsole::kDefaultBackupInterval.count();
};

// Reads the JSON text of a config file into its settings. An error with a Chinese message
// naming the field (the first one found) for malformed JSON, a field of the wrong type or range,
// an unknown field, a secret given both as a value and as a file, a config without any
// transport, an account listed twice, or HTTP POST without any API address. Secrets that files
// or the environment hold are read when the adapter starts (onebot_main.cpp), which checks the
// console's password rule after them.
Result<Config> ParseConfig(const std::string& json_text);

// The settings of account `self_id`; nullptr when `accounts` does not list it.
const AccountSettings* FindAccount(const Config& config, std::int64_t self_id);

}  // namespace robothost::onebot
