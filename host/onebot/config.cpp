// Reading the settings file: every field optional but at least one transport, unknown fields
// refused (a misspelt key would otherwise be silently ignored).
#include "host/onebot/config.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace robothost::onebot {
namespace {

using nlohmann::json;

// An absent key leaves `out` as it was, so the caller's default stands; only a present non-string
// fails.
Status ReadString(const json& object, const char* key, std::string& out) {
  const auto found = object.find(key);
  if (found == object.end()) return Status::Ok();
  if (!found->is_string()) return Status::Error(std::string("配置项 ") + key + " 应当是字符串");
  out = found->get<std::string>();
  return Status::Ok();
}

Status ReadBool(const json& object, const char* key, bool& out) {
  const auto found = object.find(key);
  if (found == object.end()) return Status::Ok();
  if (!found->is_boolean()) {
    return Status::Error(std::string("配置项 ") + key + " 应当是 true 或 false");
  }
  out = found->get<bool>();
  return Status::Ok();
}

// Both bounds are inclusive, and the value is tested as an integer before it is read, so 1.5 or
// "5" fails; an absent key keeps `out`.
Status ReadInteger(const json& object, const char* key, std::int64_t minimum, std::int64_t maximum,
                   std::int64_t& out) {
  const auto found = object.find(key);
  if (found == object.end()) return Status::Ok();
  if (!found->is_number_integer() || found->get<std::int64_t>() < minimum ||
      found->get<std::int64_t>() > maximum) {
    return Status::Error(std::string("配置项 ") + key + " 应当是 " + std::to_string(minimum) +
                         " 到 " + std::to_string(maximum) + " 之间的整数");
  }
  out = found->get<std::int64_t>();
  return Status::Ok();
}

// A secret given as `key` (the value itself) or `key`_file (a file that holds it), not both.
Status ReadSecretSetting(const json& object, const std::string& key, std::string& value,
                         std::string& file) {
  // Both keys are read before the check. Either one alone, or neither, is accepted; only two
  // non-empty values conflict.
  const std::string file_key = key + "_file";
  Status status = ReadString(object, key.c_str(), value);
  if (status.ok()) status = ReadString(object, file_key.c_str(), file);
  if (!status.ok()) return status;
  if (!value.empty() && !file.empty()) {
    return Status::Error("配置项 " + key + " 和 " + file_key + " 只能填写一个");
  }
  return Status::Ok();
}

// Each key of the object must be among `known`. The first stranger in the object's iteration order
// is reported with `where` as its prefix, as in console.listn.
Status CheckKeys(const json& object, std::initializer_list<std::string_view> known,
                 const std::string& where) {
  for (const auto& item : object.items()) {
    bool found = false;
    for (std::string_view key : known) found = found || item.key() == key;
    if (!found) return Status::Error("未知的配置项 " + where + item.key());
  }
  return Status::Ok();
}

Status ReadListen(const json& object, const char* key, std::optional<ListenAddress>& out,
                  std::string* api_url) {
  const auto found = object.find(key);
  // A null value counts as absent and leaves `out` empty, so that transport stays off.
  if (found == object.end() || found->is_null()) return Status::Ok();
  if (!found->is_object()) return Status::Error(std::string("配置项 ") + key + " 应当是对象");
  // Only http_post passes an api_url pointer, so only it may carry that key; reverse_ws refuses
  // api_url as unknown.
  Status status =
      CheckKeys(*found,
                api_url != nullptr
                    ? std::initializer_list<std::string_view>{"host", "port", "path", "api_url"}
                    : std::initializer_list<std::string_view>{"host", "port", "path"},
                std::string(key) + ".");
  ListenAddress address;
  // -1 lies outside the accepted 0 to 65535, so a port still negative after the reads was never
  // given; port 0 itself is accepted.
  std::int64_t port = -1;
  // Each read runs only while every earlier step has succeeded, the key check included, so the
  // first failure is the one returned.
  if (status.ok()) status = ReadString(*found, "host", address.host);
  if (status.ok()) status = ReadInteger(*found, "port", 0, 65535, port);
  if (status.ok()) status = ReadString(*found, "path", address.path);
  if (!status.ok()) return status;
  if (port < 0) return Status::Error(std::string("配置项 ") + key + ".port 必须填写");
  // An empty path fails here as well as one without a leading slash.
  if (address.path.empty() || address.path.front() != '/') {
    return Status::Error(std::string("配置项 ") + key + ".path 应当以 / 开头");
  }
  address.port = static_cast<std::uint16_t>(port);
  // Whether an API address is there at all is checked once the accounts are known.
  if (api_url != nullptr) {
    if (Status read = ReadString(*found, "api_url", *api_url); !read.ok()) return read;
    // An empty api_url passes here; ParseConfig accepts that only when some account has an HTTP
    // API of its own.
    if (!api_url->empty() && !ParseUrl(*api_url, {"http"})) {
      return Status::Error(std::string("配置项 ") + key +
                           ".api_url 应当形如 http://127.0.0.1:5700");
    }
  }
  out = address;
  return Status::Ok();
}

// A null or absent console leaves the settings as they were.
Status ReadConsole(const json& object, ConsoleSettings& out) {
  const auto found = object.find("console");
  if (found == object.end() || found->is_null()) return Status::Ok();
  if (!found->is_object()) return Status::Error("配置项 console 应当是对象");
  Status status =
      CheckKeys(*found, {"listen", "password", "password_file", "request_timeout_ms"}, "console.");
  std::string listen;
  // Starts from the current timeout, so an absent request_timeout_ms keeps it.
  std::int64_t timeout = out.request_timeout.count();
  if (status.ok()) status = ReadString(*found, "listen", listen);
  if (status.ok()) {
    status = ReadSecretSetting(*found, "password", out.password, out.password_file);
  }
  if (status.ok()) {
    status = ReadInteger(*found, "request_timeout_ms", kShortestConsoleTimeout,
                         kLongestConsoleTimeout, timeout);
  }
  if (!status.ok()) return status;
  out.request_timeout = std::chrono::milliseconds(timeout);
  // Once a console object is present, listen is the one key it cannot do without.
  if (listen.empty()) return Status::Error("配置项 console.listen 必须填写，形如 127.0.0.1:8090");
  // The parse error's own text follows the console.listen prefix.
  if (const Status parsed = ParseConsoleListen(listen, out); !parsed.ok()) {
    return Status::Error("配置项 console.listen：" + parsed.message());
  }
  return Status::Ok();
}

// "host_commands": {"key": "trigger", "key": false}; false or "" turns a command off.
Status ReadHostCommands(const json& root, HostCommandSettings& out) {
  const auto found = root.find("host_commands");
  // Absent or null keeps the default commands.
  if (found == root.end() || found->is_null()) return Status::Ok();
  if (!found->is_object()) {
    return Status::Error(
        "配置项 host_commands 应当是对象，形如 {\"leaderboard\": \"@排行榜\", \"my_rank\": false}");
  }
  for (const auto& item : found->items()) {
    const json& value = item.value();
    // Strings and false are the only values taken; true is refused, and false reaches
    // SetHostTrigger as an empty trigger, the same as "".
    if (!value.is_string() && !(value.is_boolean() && !value.get<bool>())) {
      return Status::Error("配置项 host_commands." + item.key() +
                           " 应当是触发词，或 false（关闭）");
    }
    const Status set =
        SetHostTrigger(out, item.key(), value.is_string() ? value.get<std::string>() : "");
    // SetHostTrigger decides which command keys exist, so an unknown command name surfaces here
    // with its message.
    if (!set.ok()) return Status::Error("配置项 host_commands：" + set.message());
  }
  return Status::Ok();
}

Status ReadOneForward(const json& entry, std::vector<ForwardAddress>& out) {
  if (!entry.is_object()) return Status::Error("配置项 forward_ws 应当是对象，或对象的数组");
  Status status =
      CheckKeys(entry, {"url", "reconnect_initial_ms", "reconnect_max_ms"}, "forward_ws.");
  ForwardAddress address;
  // Starts from ForwardAddress's defaults, which are kept when the keys are absent.
  std::int64_t initial = address.reconnect_initial_ms;
  std::int64_t maximum = address.reconnect_max_ms;
  if (status.ok()) status = ReadString(entry, "url", address.url);
  // The int64 values are range-checked before the casts below, and both upper bounds fit in an
  // int.
  if (status.ok()) status = ReadInteger(entry, "reconnect_initial_ms", 10, 600000, initial);
  if (status.ok()) status = ReadInteger(entry, "reconnect_max_ms", 10, 3600000, maximum);
  if (!status.ok()) return status;
  // Only the ws scheme is accepted; the parsed host, port, target and authority are copied into
  // the address.
  const std::optional<Url> url = ParseUrl(address.url, {"ws"});
  if (!url) {
    return Status::Error(
        "配置项 forward_ws.url 必须填写，形如 ws://127.0.0.1:3001 或 ws://[::1]:3001");
  }
  address.host = url->host;
  address.port = url->port;
  address.path = url->target;
  address.authority = url->Authority();
  // Compared only after both reads, so initial 1000 with maximum 500 fails, while equal values
  // pass.
  if (maximum < initial) {
    return Status::Error("配置项 forward_ws.reconnect_max_ms 不能小于 reconnect_initial_ms");
  }
  address.reconnect_initial_ms = static_cast<int>(initial);
  address.reconnect_max_ms = static_cast<int>(maximum);
  // Appended, so several forward_ws entries keep the order of the file.
  out.push_back(address);
  return Status::Ok();
}

// One implementation's server as an object, or several as an array of them.
Status ReadForward(const json& object, std::vector<ForwardAddress>& out) {
  const auto found = object.find("forward_ws");
  if (found == object.end() || found->is_null()) return Status::Ok();
  // Anything other than an array goes to ReadOneForward, which refuses what is not an object; an
  // empty array adds no server.
  if (!found->is_array()) return ReadOneForward(*found, out);
  for (const json& entry : *found) {
    if (Status read = ReadOneForward(entry, out); !read.ok()) return read;
  }
  return Status::Ok();
}

// "accounts": [{"self_id": 10001, "bot_name": "...", "api_url": "http://..."}, ...]
Status ReadAccounts(const json& root, std::vector<AccountSettings>& accounts) {
  const auto found = root.find("accounts");
  // Null or absent means no accounts list; an empty array is accepted too.
  if (found == root.end() || found->is_null()) return Status::Ok();
  if (!found->is_array()) return Status::Error("配置项 accounts 应当是数组");
  for (const json& entry : *found) {
    if (!entry.is_object()) return Status::Error("配置项 accounts 的每一项应当是对象");
    if (Status keys = CheckKeys(entry, {"self_id", "bot_name", "api_url"}, "accounts[].");
        !keys.ok()) {
      return keys;
    }
    AccountSettings account;
    // With a minimum of 1, a present self_id of 0 or below is refused here, and the range message
    // is prefixed with accounts[].
    Status status =
        ReadInteger(entry, "self_id", 1, std::numeric_limits<std::int64_t>::max(), account.self_id);
    if (status.ok()) status = ReadString(entry, "bot_name", account.bot_name);
    if (status.ok()) status = ReadString(entry, "api_url", account.api_url);
    if (!status.ok()) return Status::Error("accounts[]：" + status.message());
    // Catches an absent self_id left at 0, since every present value is at least 1.
    if (account.self_id == 0) {
      return Status::Error("配置项 accounts[].self_id 必须填写（账号的 QQ 号）");
    }
    // Compared against the accounts accepted so far, so the second occurrence of a number is the
    // one reported.
    for (const AccountSettings& other : accounts) {
      if (other.self_id == account.self_id) {
        return Status::Error("配置项 accounts 里的账号 " + std::to_string(account.self_id) +
                             " 出现了两次");
      }
    }
    // An empty api_url leaves http_api unset; a present one must parse as http.
    if (!account.api_url.empty()) {
      account.http_api = ParseUrl(account.api_url, {"http"});
      if (!account.http_api) {
        return Status::Error("配置项 accounts[].api_url 应当形如 http://127.0.0.1:5700");
      }
    }
    accounts.push_back(std::move(account));
  }
  return Status::Ok();
}

// The timeouts and bounds, each an integer within its range.
Status ReadLimits(const json& root, Config& config) {
  // Fields narrower than int64 are read into int64 locals and copied back only after every read
  // has passed.
  std::int64_t quick = config.quick_reply_timeout_ms;
  std::int64_t api = config.api_timeout_ms;
  std::int64_t queued = static_cast<std::int64_t>(config.max_queued_events);
  std::int64_t connections = static_cast<std::int64_t>(config.max_connections);
  std::int64_t buffered = static_cast<std::int64_t>(config.max_buffered_bytes);
  std::int64_t interval = config.send_min_interval_ms;
  std::int64_t jitter = config.send_jitter_ms;
  std::int64_t replies = static_cast<std::int64_t>(config.max_queued_replies);
  CommandLimits& limits = config.command_limits;
  // The command limits are written straight into config; a later failure does no harm, since
  // ParseConfig drops the whole Config on error.
  Status status =
      ReadInteger(root, "command_cooldown_ms", 0, kLongestCooldownMs, limits.command_cooldown_ms);
  if (status.ok()) {
    status = ReadInteger(root, "group_commands_per_minute", 0, kMostGroupCommandsPerMinute,
                         limits.group_commands_per_minute);
  }
  std::string groups_default = "on";
  if (status.ok()) status = ReadString(root, "groups_default", groups_default);
  if (!status.ok()) return status;
  // Only the exact lower-case words on and off are accepted.
  if (groups_default != "on" && groups_default != "off") {
    return Status::Error(
        "配置项 groups_default 应当是 \"on\"（所有群默认开启）或 \"off\"（只回答开启了的群）");
  }
  limits.groups_on_by_default = groups_default == "on";
  // 0 to 60000 ms for the quick reply wait; the API timeout below must be at least 100 ms.
  status = ReadInteger(root, "quick_reply_timeout_ms", 0, 60000, quick);
  if (status.ok()) status = ReadInteger(root, "api_timeout_ms", 100, 600000, api);
  if (status.ok()) status = ReadInteger(root, "max_queued_events", 1, 1000000, queued);
  if (status.ok()) status = ReadInteger(root, "max_connections", 1, 10000, connections);
  if (status.ok()) {
    // 64 KiB to 1 GiB, the shift giving 2^30.
    status = ReadInteger(root, "max_buffered_bytes", 64 * 1024, std::int64_t{1} << 30, buffered);
  }
  if (status.ok()) status = ReadInteger(root, "send_min_interval_ms", 0, 600000, interval);
  if (status.ok()) status = ReadInteger(root, "send_jitter_ms", 0, 600000, jitter);
  if (status.ok()) status = ReadInteger(root, "max_queued_replies", 1, 1000000, replies);
  if (status.ok()) {
    // Written straight into config, like the command limits.
    status = ReadInteger(root, "backup_interval_hours", 0,
                         webconsole::kLongestBackupInterval.count(), config.backup_interval_hours);
  }
  if (!status.ok()) return status;
  config.send_min_interval_ms = static_cast<int>(interval);
  config.send_jitter_ms = static_cast<int>(jitter);
  config.max_queued_replies = static_cast<std::size_t>(replies);
  config.quick_reply_timeout_ms = static_cast<int>(quick);
  config.api_timeout_ms = static_cast<int>(api);
  config.max_queued_events = static_cast<std::size_t>(queued);
  config.max_connections = static_cast<std::size_t>(connections);
  config.max_buffered_bytes = static_cast<std::size_t>(buffered);
  return Status::Ok();
}

// Absent means no operators, but a null value is not an array and is refused; duplicates collapse
// in the set.
Status ReadOperators(const json& root, std::set<std::int64_t>& operators) {
  const auto found = root.find("operators");
  if (found == root.end()) return Status::Ok();
  if (!found->is_array()) return Status::Error("配置项 operators 应当是 QQ 号的数组");
  for (const json& qq : *found) {
    // Every entry must be a positive integer; one bad entry fails the whole list.
    if (!qq.is_number_integer() || qq.get<std::int64_t>() <= 0) {
      return Status::Error("配置项 operators 应当是 QQ 号的数组");
    }
    operators.insert(qq.get<std::int64_t>());
  }
  return Status::Ok();
}

}  // namespace

Result<Config> ParseConfig(const std::string& json_text) {
  // Parsed without exceptions and with comments allowed, so a malformed file shows up as
  // is_discarded rather than as a throw.
  const json root = json::parse(json_text, nullptr, false, true);
  if (root.is_discarded()) return Status::Error("配置文件不是有效的 JSON");
  if (!root.is_object()) return Status::Error("配置文件的顶层应当是对象");
  // An unknown top-level key is reported as it stands, `where` being empty.
  Status status = CheckKeys(root,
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
                            "");
  // Each field in turn; the first one that fails is the one reported.
  Config config;
  // Read as text here and parsed after the other fields, so a bad level is reported only after
  // they pass.
  std::string level = "info";
  if (status.ok()) status = ReadString(root, "plugin", config.plugin);
  if (status.ok()) status = ReadListen(root, "reverse_ws", config.reverse_ws, nullptr);
  if (status.ok()) status = ReadForward(root, config.forward_ws);
  if (status.ok()) status = ReadListen(root, "http_post", config.http_post, &config.http_api_url);
  if (status.ok()) {
    status = ReadSecretSetting(root, "access_token", config.access_token, config.access_token_file);
  }
  if (status.ok()) status = ReadString(root, "secret", config.secret);
  if (status.ok()) status = ReadString(root, "bot_name", config.bot_name);
  if (status.ok()) status = ReadBool(root, "at_sender", config.at_sender);
  if (status.ok()) status = ReadBool(root, "auto_escape", config.auto_escape);
  if (status.ok()) status = ReadLimits(root, config);
  if (status.ok()) status = ReadString(root, "log_level", level);
  if (status.ok()) status = ReadConsole(root, config.console);
  if (status.ok()) status = ReadAccounts(root, config.accounts);
  if (status.ok()) status = ReadHostCommands(root, config.host_commands);
  if (!status.ok()) return status;
  // With http_post on, replies need an HTTP API: either http_post.api_url parses, or at least one
  // account has its own api_url.
  if (config.http_post) {
    // Parsed here rather than in ReadListen, which let an empty api_url through for this account
    // check.
    config.http_api = ParseUrl(config.http_api_url, {"http"});
    const bool any_own =
        std::any_of(config.accounts.begin(), config.accounts.end(),
                    [](const AccountSettings& a) { return a.http_api.has_value(); });
    if (!config.http_api && !any_own) {
      return Status::Error(
          "配置项 http_post.api_url 必须填写，形如 http://127.0.0.1:5700（或在 accounts "
          "里给每个账号填 api_url）");
    }
  }
  if (!ParseLogLevel(level, config.log_level)) {
    return Status::Error("配置项 log_level 应当是 debug、info、warning 或 error");
  }
  // Read after the log level, so an operators error appears only once everything before it has
  // passed.
  if (Status read = ReadOperators(root, config.operators); !read.ok()) return read;
  // At least one transport must be configured; an empty forward_ws array counts as none.
  if (!config.reverse_ws && config.forward_ws.empty() && !config.http_post) {
    return Status::Error("配置里至少要有 reverse_ws、forward_ws 或 http_post 之一");
  }
  return config;
}

// A linear search that returns the first match, or null; the pointer lives as long as
// config.accounts is not changed.
const AccountSettings* FindAccount(const Config& config, std::int64_t self_id) {
  for (const AccountSettings& account : config.accounts) {
    if (account.self_id == self_id) return &account;
  }
  return nullptr;
}

}  // namespace robothost::onebot
