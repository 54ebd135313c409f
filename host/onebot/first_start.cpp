// The settings a first start writes and the instructions it prints.
#include "host/onebot/first_start.h"

#include "host/platform/files.h"

namespace robothost::onebot {
namespace {

std::string ReverseUrl() {
  return "ws://" + std::string(kFirstStartHost) + ":" + std::to_string(kFirstStartPort) +
         kFirstStartPath;
}

std::string ConsoleListen() {
  return std::string(kFirstStartHost) + ":" + std::to_string(kFirstStartConsolePort);
}

}  // namespace

// Calls random_secret twice, token first; the two secrets differ only if each call returns a new
// value.
FirstStartSecrets MakeFirstStartSecrets(const std::function<std::string()>& random_secret) {
  FirstStartSecrets secrets;
  secrets.access_token = random_secret();
  secrets.console_password = random_secret();
  return secrets;
}

// Writes reverse_ws, access_token, console and operators and leaves every other setting out;
// reverse_ws is the one transport the config needs. The // lines depend on the settings reader
// accepting comments.
std::string FirstStartSettingsText(const FirstStartSecrets& secrets) {
  // The secrets are base64url texts: nothing in them needs escaping in JSON.
  return "{\n"
         "  // robothost 第一次启动时生成。OneBot 实现（NapCat、Lagrange.OneBot、LLOneBot）用反向\n"
         "  // WebSocket 连到这里。只在本机（127.0.0.1）上监听，其他机器连不进来。\n"
         "  \"reverse_ws\": {\"host\": \"" +
         std::string(kFirstStartHost) + "\", \"port\": " + std::to_string(kFirstStartPort) +
         ", \"path\": \"" + kFirstStartPath +
         "\"},\n"
         "  // OneBot 实现连接时要带上的 token（随机生成，请勿外传）。\n"
         "  \"access_token\": \"" +
         secrets.access_token +
         "\",\n"
         "  // 网页控制台：用浏览器打开 http://" +
         ConsoleListen() +
         "/ ，用这个密码登录。\n"
         "  \"console\": {\"listen\": \"" +
         ConsoleListen() + "\", \"password\": \"" + secrets.console_password +
         "\"},\n"
         "  // 可以像群主一样踢人的 QQ 号（机器人的管理者），例如 [123456789]。\n"
         "  \"operators\": []\n"
         "}\n";
}

// The URL and token are built once and repeated in the NapCat, Lagrange.OneBot and LLOneBot steps.
// The host, port and path in the Lagrange entry come from the same constants as the settings file,
// so they agree with it.
std::string FirstStartInstructions(const std::string& path, const FirstStartSecrets& secrets) {
  const std::string url = ReverseUrl();
  const std::string& token = secrets.access_token;
  return "robothost onebot：第一次启动，已生成配置文件 " + path +
         "（只有当前用户能读），访问令牌和控制台密码都是随机生成的：\n"
         "  访问令牌（token）：" +
         token +
         "\n"
         "  网页控制台：http://" +
         ConsoleListen() + "/ ，密码：" + secrets.console_password +
         "\n"
         "robothost 只在本机（" +
         kFirstStartHost +
         "）上监听。请在同一台机器上的 OneBot "
         "实现里添加一个反向 WebSocket 连接：\n"
         "  NapCat：WebUI 的“网络配置”里新建“WebSocket 客户端”，URL 填 " +
         url +
         "，Token 填上面的访问令牌，启用后保存。\n"
         "  Lagrange.OneBot：在 appsettings.json 的 Implementations 数组里加一项：\n"
         "    {\"Type\": \"ReverseWebSocket\", \"Host\": \"" +
         kFirstStartHost + "\", \"Port\": " + std::to_string(kFirstStartPort) + ", \"Suffix\": \"" +
         kFirstStartPath + "\", \"UseUniversalClient\": true, \"AccessToken\": \"" + token +
         "\"}\n"
         "  LLOneBot：在它的 WebUI 里添加一个反向 WebSocket 连接，URL 填 " +
         url +
         "，token 填上面的访问令牌。\n"
         "以后启动都使用这个文件；要换令牌或密码，编辑它，或者删掉它再启动一次。\n";
}

// Any false result from CreateNewPrivateFile, an existing file at `path` included, becomes the
// same error naming the path.
Status WriteFirstStartSettings(const std::string& path, const FirstStartSecrets& secrets) {
  if (platform::CreateNewPrivateFile(path, FirstStartSettingsText(secrets))) return Status::Ok();
  return Status::Error("无法创建配置文件 " + path);
}

}  // namespace robothost::onebot
