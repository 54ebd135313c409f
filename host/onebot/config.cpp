// Reading the settings file: every field optional but at least one transport, unknown fields
// refused (a misspelt key would otherwise be silently ignored).
#include "host/onebot/config.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace robothost::onebot {
namespace {

using nlohmann::json;

bool ReadString(const json& object, const char* key, std::string& out, std::string& error) {
  const auto found = object.find(key);
  if (found == object.end()) return true;
  if (!found->is_string()) {
    error = std::string("配置项 ") + key + " 应当是字符串";
    return false;
  }
  out = found->get<std::string>();
  return true;
}

bool ReadBool(const json& object, const char* key, bool& out, std::string& error) {
  const auto found = object.find(key);
  if (found == object.end()) return true;
  if (!found->is_boolean()) {
    error = std::string("配置项 ") + key + " 应当是 true 或 false";
    return false;
  }
  out = found->get<bool>();
  return true;
}

bool ReadInteger(const json& object, const char* key, std::int64_t minimum, std::int64_t maximum,
                 std::int64_t& out, std::string& error) {
  const auto found = object.find(key);
  if (found == object.end()) return true;
  if (!found->is_number_integer() || found->get<std::int64_t>() < minimum ||
      found->get<std::int64_t>() > maximum) {
    error = std::string("配置项 ") + key + " 应当是 " + std::to_string(minimum) + " 到 " +
            std::to_string(maximum) + " 之间的整数";
    return false;
  }
  out = found->get<std::int64_t>();
  return true;
}

// A secret given as `key` (the value itself) or `key`_file (a file that holds it), not both.
bool ReadSecretSetting(const json& object, const std::string& key, std::string& value,
                       std::string& file, std::string& error) {
  const std::string file_key = key + "_file";
  if (!ReadString(object, key.c_str(), value, error) ||
      !ReadString(object, file_key.c_str(), file, error)) {
    return false;
  }
  if (!value.empty() && !file.empty()) {
    error = "配置项 " + key + " 和 " + file_key + " 只能填写一个";
    return false;
  }
  return true;
}

bool CheckKeys(const json& object, std::initializer_list<std::string_view> known,
               const std::string& where, std::string& error) {
  for (const auto& item : object.items()) {
    bool found = false;
    for (std::string_view key : known) found = found || item.key() == key;
    if (!found) {
      error = "未知的配置项 " + where + item.key();
      return false;
    }
  }
  return true;
}

bool ReadListen(const json& object, const char* key, std::optional<ListenAddress>& out,
                std::string* api_url, std::string& error) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_object()) {
    error = std::string("配置项 ") + key + " 应当是对象";
    return false;
  }
  if (!CheckKeys(*found,
                 api_url != nullptr
                     ? std::initializer_list<std::string_view>{"host", "port", "path", "api_url"}
                     : std::initializer_list<std::string_view>{"host", "port", "path"},
                 std::string(key) + ".", error)) {
    return false;
  }
  ListenAddress address;
  std::int64_t port = -1;
  if (!ReadString(*found, "host", address.host, error) ||
      !ReadInteger(*found, "port", 0, 65535, port, error) ||
      !ReadString(*found, "path", address.path, error)) {
    return false;
  }
  if (port < 0) {
    error = std::string("配置项 ") + key + ".port 必须填写";
    return false;
  }
  if (address.path.empty() || address.path.front() != '/') {
    error = std::string("配置项 ") + key + ".path 应当以 / 开头";
    return false;
  }
  address.port = static_cast<std::uint16_t>(port);
  // Whether an API address is there at all is checked once the accounts are known.
  if (api_url != nullptr) {
    if (!ReadString(*found, "api_url", *api_url, error)) return false;
    if (!api_url->empty() && !ParseUrl(*api_url, {"http"})) {
      error = std::string("配置项 ") + key + ".api_url 应当形如 http://127.0.0.1:5700";
      return false;
    }
  }
  out = address;
  return true;
}

bool ReadConsole(const json& object, ConsoleSettings& out, std::string& error) {
  const auto found = object.find("console");
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_object()) {
    error = "配置项 console 应当是对象";
    return false;
  }
  if (!CheckKeys(*found, {"listen", "password", "password_file", "request_timeout_ms"}, "console.",
                 error)) {
    return false;
  }
  std::string listen;
  std::int64_t timeout = out.request_timeout.count();
  if (!ReadString(*found, "listen", listen, error) ||
      !ReadSecretSetting(*found, "password", out.password, out.password_file, error) ||
      !ReadInteger(*found, "request_timeout_ms", kShortestConsoleTimeout, kLongestConsoleTimeout,
                   timeout, error)) {
    return false;
  }
  out.request_timeout = std::chrono::milliseconds(timeout);
  if (listen.empty()) {
    error = "配置项 console.listen 必须填写，形如 127.0.0.1:8090";
    return false;
  }
  if (const Status parsed = ParseConsoleListen(listen, out); !parsed.ok()) {
    error = "配置项 console.listen：" + parsed.message();
    return false;
  }
  return true;
}

// "host_commands": {"key": "trigger", "key": false}; false or "" turns a command off.
bool ReadHostCommands(const json& root, HostCommandSettings& out, std::string& error) {
  const auto found = root.find("host_commands");
  if (found == root.end() || found->is_null()) return true;
  if (!found->is_object()) {
    error =
        "配置项 host_commands 应当是对象，形如 {\"leaderboard\": \"@排行榜\", \"my_rank\": false}";
    return false;
  }
  for (const auto& item : found->items()) {
    const json& value = item.value();
    if (!value.is_string() && !(value.is_boolean() && !value.get<bool>())) {
      error = "配置项 host_commands." + item.key() + " 应当是触发词，或 false（关闭）";
      return false;
    }
    const Status set =
        SetHostTrigger(out, item.key(), value.is_string() ? value.get<std::string>() : "");
    if (!set.ok()) {
      error = "配置项 host_commands：" + set.message();
      return false;
    }
  }
  return true;
}

bool ReadOneForward(const json& entry, std::vector<ForwardAddress>& out, std::string& error) {
  if (!entry.is_object()) {
    error = "配置项 forward_ws 应当是对象，或对象的数组";
    return false;
  }
  if (!CheckKeys(entry, {"url", "reconnect_initial_ms", "reconnect_max_ms"}, "forward_ws.",
                 error)) {
    return false;
  }
  ForwardAddress address;
  std::int64_t initial = address.reconnect_initial_ms;
  std::int64_t maximum = address.reconnect_max_ms;
  if (!ReadString(entry, "url", address.url, error) ||
      !ReadInteger(entry, "reconnect_initial_ms", 10, 600000, initial, error) ||
      !ReadInteger(entry, "reconnect_max_ms", 10, 3600000, maximum, error)) {
    return false;
  }
  const std::optional<Url> url = ParseUrl(address.url, {"ws"});
  if (!url) {
    error = "配置项 forward_ws.url 必须填写，形如 ws://127.0.0.1:3001 或 ws://[::1]:3001";
    return false;
  }
  address.host = url->host;
  address.port = url->port;
  address.path = url->target;
  address.authority = url->Authority();
  if (maximum < initial) {
    error = "配置项 forward_ws.reconnect_max_ms 不能小于 reconnect_initial_ms";
    return false;
  }
  address.reconnect_initial_ms = static_cast<int>(initial);
  address.reconnect_max_ms = static_cast<int>(maximum);
  out.push_back(address);
  return true;
}

// One implementation's server as an object, or several as an array of them.
bool ReadForward(const json& object, std::vector<ForwardAddress>& out, std::string& error) {
  const auto found = object.find("forward_ws");
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_array()) return ReadOneForward(*found, out, error);
  for (const json& entry : *found) {
    if (!ReadOneForward(entry, out, error)) return false;
  }
  return true;
}

// "accounts": [{"self_id": 10001, "bot_name": "...", "api_url": "http://..."}, ...]
bool ReadAccounts(const json& root, std::vector<AccountSettings>& accounts, std::string& error) {
  const auto found = root.find("accounts");
  if (found == root.end() || found->is_null()) return true;
  if (!found->is_array()) {
    error = "配置项 accounts 应当是数组";
    return false;
  }
  for (const json& entry : *found) {
    if (!entry.is_object()) {
      error = "配置项 accounts 的每一项应当是对象";
      return false;
    }
    if (!CheckKeys(entry, {"self_id", "bot_name", "api_url"}, "accounts[].", error)) return false;
    AccountSettings account;
    if (!ReadInteger(entry, "self_id", 1, std::numeric_limits<std::int64_t>::max(), account.self_id,
                     error) ||
        !ReadString(entry, "bot_name", account.bot_name, error) ||
        !ReadString(entry, "api_url", account.api_url, error)) {
      error = "accounts[]：" + error;
      return false;
    }
    if (account.self_id == 0) {
      error = "配置项 accounts[].self_id 必须填写（账号的 QQ 号）";
      return false;
    }
    for (const AccountSettings& other : accounts) {
      if (other.self_id == account.self_id) {
        error = "配置项 accounts 里的账号 " + std::to_string(account.self_id) + " 出现了两次";
        return false;
      }
    }
    if (!account.api_url.empty()) {
      account.http_api = ParseUrl(account.api_url, {"http"});
      if (!account.http_api) {
        error = "配置项 accounts[].api_url 应当形如 http://127.0.0.1:5700";
        return false;
      }
    }
    accounts.push_back(std::move(account));
  }
  return true;
}

// The timeouts and bounds, each an integer within its range.
bool ReadLimits(const json& root, Config& config, std::string& error) {
  std::int64_t quick = config.quick_reply_timeout_ms;
  std::int64_t api = config.api_timeout_ms;
  std::int64_t queued = static_cast<std::int64_t>(config.max_queued_events);
  std::int64_t connections = static_cast<std::int64_t>(config.max_connections);
  std::int64_t buffered = static_cast<std::int64_t>(config.max_buffered_bytes);
  std::int64_t interval = config.send_min_interval_ms;
  std::int64_t jitter = config.send_jitter_ms;
  std::int64_t replies = static_cast<std::int64_t>(config.max_queued_replies);
  CommandLimits& limits = config.command_limits;
  if (!ReadInteger(root, "command_cooldown_ms", 0, kLongestCooldownMs, limits.command_cooldown_ms,
                   error) ||
      !ReadInteger(root, "group_commands_per_minute", 0, kMostGroupCommandsPerMinute,
                   limits.group_commands_per_minute, error)) {
    return false;
  }
  std::string groups_default = "on";
  if (!ReadString(root, "groups_default", groups_default, error)) return false;
  if (groups_default != "on" && groups_default != "off") {
    error = "配置项 groups_default 应当是 \"on\"（所有群默认开启）或 \"off\"（只回答开启了的群）";
    return false;
  }
  limits.groups_on_by_default = groups_default == "on";
  if (!ReadInteger(root, "quick_reply_timeout_ms", 0, 60000, quick, error) ||
      !ReadInteger(root, "api_timeout_ms", 100, 600000, api, error) ||
      !ReadInteger(root, "max_queued_events", 1, 1000000, queued, error) ||
      !ReadInteger(root, "max_connections", 1, 10000, connections, error) ||
      !ReadInteger(root, "max_buffered_bytes", 64 * 1024, std::int64_t{1} << 30, buffered, error) ||
      !ReadInteger(root, "send_min_interval_ms", 0, 600000, interval, error) ||
      !ReadInteger(root, "send_jitter_ms", 0, 600000, jitter, error) ||
      !ReadInteger(root, "max_queued_replies", 1, 1000000, replies, error) ||
      !ReadInteger(root, "backup_interval_hours", 0, webconsole::kLongestBackupInterval.count(),
                   config.backup_interval_hours, error)) {
    return false;
  }
  config.send_min_interval_ms = static_cast<int>(interval);
  config.send_jitter_ms = static_cast<int>(jitter);
  config.max_queued_replies = static_cast<std::size_t>(replies);
  config.quick_reply_timeout_ms = static_cast<int>(quick);
  config.api_timeout_ms = static_cast<int>(api);
  config.max_queued_events = static_cast<std::size_t>(queued);
  config.max_connections = static_cast<std::size_t>(connections);
  config.max_buffered_bytes = static_cast<std::size_t>(buffered);
  return true;
}

bool ReadOperators(const json& root, std::set<std::int64_t>& operators, std::string& error) {
  const auto found = root.find("operators");
  if (found == root.end()) return true;
  if (!found->is_array()) {
    error = "配置项 operators 应当是 QQ 号的数组";
    return false;
  }
  for (const json& qq : *found) {
    if (!qq.is_number_integer() || qq.get<std::int64_t>() <= 0) {
      error = "配置项 operators 应当是 QQ 号的数组";
      return false;
    }
    operators.insert(qq.get<std::int64_t>());
  }
  return true;
}

}  // namespace

bool ParseConfig(const std::string& json_text, Config& config, std::string& error) {
  const json root = json::parse(json_text, nullptr, false, true);
  if (root.is_discarded()) {
    error = "配置文件不是有效的 JSON";
    return false;
  }
  if (!root.is_object()) {
    error = "配置文件的顶层应当是对象";
    return false;
  }
  if (!CheckKeys(root,
                 {"plugin",
                  "reverse_ws",
                  "forward_ws",
                  "http_post",
                  "access_token",
                  "access_token_file",
                  "secret",
                  "bot_name",
                  "operators",
                  "at_sender",
                  "auto_escape",
                  "quick_reply_timeout_ms",
                  "api_timeout_ms",
                  "max_queued_events",
                  "max_connections",
                  "max_buffered_bytes",
                  "log_level",
                  "console",
                  "accounts",
                  "send_min_interval_ms",
                  "send_jitter_ms",
                  "max_queued_replies",
                  "host_commands",
                  "groups_default",
                  "command_cooldown_ms",
                  "group_commands_per_minute",
                  "backup_interval_hours"},
                 "", error)) {
    return false;
  }
  std::string level = "info";
  if (!ReadString(root, "plugin", config.plugin, error) ||
      !ReadListen(root, "reverse_ws", config.reverse_ws, nullptr, error) ||
      !ReadForward(root, config.forward_ws, error) ||
      !ReadListen(root, "http_post", config.http_post, &config.http_api_url, error) ||
      !ReadSecretSetting(root, "access_token", config.access_token, config.access_token_file,
                         error) ||
      !ReadString(root, "secret", config.secret, error) ||
      !ReadString(root, "bot_name", config.bot_name, error) ||
      !ReadBool(root, "at_sender", config.at_sender, error) ||
      !ReadBool(root, "auto_escape", config.auto_escape, error) ||
      !ReadLimits(root, config, error) || !ReadString(root, "log_level", level, error) ||
      !ReadConsole(root, config.console, error) || !ReadAccounts(root, config.accounts, error) ||
      !ReadHostCommands(root, config.host_commands, error)) {
    return false;
  }
  if (config.http_post) {
    config.http_api = ParseUrl(config.http_api_url, {"http"});
    const bool any_own =
        std::any_of(config.accounts.begin(), config.accounts.end(),
                    [](const AccountSettings& a) { return a.http_api.has_value(); });
    if (!config.http_api && !any_own) {
      error =
          "配置项 http_post.api_url 必须填写，形如 http://127.0.0.1:5700（或在 accounts "
          "里给每个账号填 api_url）";
      return false;
    }
  }
  if (!ParseLogLevel(level, config.log_level)) {
    error = "配置项 log_level 应当是 debug、info、warning 或 error";
    return false;
  }
  if (!ReadOperators(root, config.operators, error)) return false;
  if (!config.reverse_ws && config.forward_ws.empty() && !config.http_post) {
    error = "配置里至少要有 reverse_ws、forward_ws 或 http_post 之一";
    return false;
  }
  return true;
}

const AccountSettings* FindAccount(const Config& config, std::int64_t self_id) {
  for (const AccountSettings& account : config.accounts) {
    if (account.self_id == self_id) return &account;
  }
  return nullptr;
}

}  // namespace robothost::onebot
