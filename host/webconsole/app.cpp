// The console's checks and routes. Where things are, in order:
//   answers and texts      JSON and error answers, the assets, CSV cells, zip faults in Chinese
//   user records           a row as JSON, the user's ETag, the checks of an edit (ReadUserChange)
//   routing and screening  FindRoute (the route table), Screen (Host, Origin, session, CSRF,
//                          method, size: every check before a route runs), Respond (dispatch)
//   sessions               SessionState, Login
//   settings               Settings, SaveNames (the ten level names or five titles, If-Match)
//   users                  Users, UsersCsv, User, SaveUser, DeleteUser, Leaderboards
//   files                  Backup, Restore (every file checked, then replaced under the lock)
//   running state          Status, Groups, SwitchGroup, RecentLog, Audit
#include "host/webconsole/app.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "common/ascii.h"
#include "host/archive/zip.h"
#include "host/core/json_text.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/record_fence.h"
#include "host/core/secret.h"
#include "host/core/settings_encoding.h"
#include "host/platform/clock.h"
#include "host/platform/files.h"
#include "host/records/named_settings.h"
#include "host/records/record_files.h"
#include "host/records/user_record.h"
#include "host/text/gbk.h"
#include "host/text/utf8.h"
#include "host/webconsole/assets.h"
#include "host/webconsole/backups.h"

namespace robothost::webconsole {

using nlohmann::json;

namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kNotFound = "没有这个页面";
constexpr std::string_view kBadJson = "请求不是有效的 JSON";

enum class RouteId {
  kGroups,
  kGroupSwitch,
  kIndex,
  kCss,
  kJs,
  kSession,
  kLogin,
  kLogout,
  kSettings,
  kLevels,
  kTitles,
  kUsers,
  kUsersCsv,
  kUser,
  kLeaderboards,
  kStatus,
  kBackup,
  kAudit,
  kRestore,
  kLog,
};

Answer JsonAnswer(unsigned status, const json& value) {
  Answer answer;
  answer.status = status;
  answer.content_type = kJsonType;
  answer.body = JsonText(value);
  return answer;
}

// The host part of a Host header: "[::1]:8090" -> "[::1]", "localhost:8090" -> "localhost".
std::string HostName(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    return common::AsciiLowered(
        host.substr(0, close == std::string_view::npos ? host.size() : close + 1));
  }
  return common::AsciiLowered(host.substr(0, host.find(':')));
}

// Whether a Content-Type names `media` (parameters and case aside).
bool IsMediaType(std::string_view type, std::string_view media) {
  const std::string given = common::AsciiLowered(type.substr(0, type.find(';')));
  const std::size_t begin = given.find_first_not_of(" \t");
  const std::size_t end = given.find_last_not_of(" \t");
  return begin != std::string::npos && given.substr(begin, end - begin + 1) == media;
}

Answer Asset(std::string_view body, std::string_view type, bool head) {
  Answer answer;
  answer.content_type = type;
  answer.body = body;
  answer.omit_body = head;
  return answer;
}

// Whether an Origin header names the site the request was sent to: its host and port equal
// the Host header's (as the browser wrote both, case aside). The scheme is not compared, so
// the console also works behind a proxy that adds TLS and keeps the Host header; "null" and
// anything without a scheme never match.
bool SameOrigin(std::string_view origin, const std::optional<std::string>& host) {
  const std::size_t scheme = origin.find("://");
  if (!host || scheme == std::string_view::npos) return false;
  const std::string_view authority = origin.substr(scheme + 3);
  return !authority.empty() && common::EqualsIgnoringAsciiCase(authority, *host);
}

// A header's text for a log line: printable ASCII, at most 100 bytes, the rest escaped or cut.
std::string PrintableText(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 100)) {
    if (c >= 0x20 && c < 0x7F) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      out += escaped;
    }
  }
  if (text.size() > 100) out += "…";
  return out;
}

template <typename Duration>
long long Seconds(Duration duration) {
  return std::chrono::ceil<std::chrono::seconds>(duration).count();
}

// Whether the request carries the session's token, compared in constant time.
bool CarriesToken(const RequestHead& head, const Sessions::Session& session) {
  return head.csrf && SameSecret(*head.csrf, session.csrf);
}

// The 429 of a login that must wait `seconds`, in the body and in Retry-After.
Answer TooManyLogins(long long seconds, std::string_view message) {
  Answer answer = JsonAnswer(429, {{"error", message}, {"retry_after", seconds}});
  answer.headers.emplace_back("Retry-After", std::to_string(seconds));
  return answer;
}

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

json NullOr(const std::optional<std::int64_t>& value) {
  return value ? json(*value) : json(nullptr);
}

json Wage(const std::optional<double>& value) {
  if (!value) return nullptr;
  if (*value == static_cast<double>(static_cast<std::int64_t>(*value))) {
    return static_cast<std::int64_t>(*value);
  }
  return *value;
}

// A text cell of a CSV row: quoted when it holds a comma, a quote or a line break. A text
// that a spreadsheet would take for a formula (starting with =, +, -, @, tab or CR; a level
// name is the operator's, a section name anyone's who edits the file) gets a leading
// apostrophe, so it is shown, never run.
void CsvText(std::string_view text, std::string& out) {
  std::string cell;
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    cell += '\'';
  }
  cell += text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
    out += cell;
    return;
  }
  out += '"';
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::tm LocalNow() {
  return platform::LocalCalendarTime(
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

// Why a zip cannot be restored, in the operator's words.
std::string_view ZipProblemText(archive::ZipProblem problem) {
  switch (problem) {
    case archive::ZipProblem::kNone:
      break;
    case archive::ZipProblem::kNotZip:
      return "不是 zip 文件";
    case archive::ZipProblem::kDamaged:
    case archive::ZipProblem::kSizeMismatch:
    case archive::ZipProblem::kBadData:
    case archive::ZipProblem::kChecksum:
      return "zip 文件已损坏";
    case archive::ZipProblem::kMultipleDisks:
      return "是分卷压缩的 zip";
    case archive::ZipProblem::kZip64:
      return "是超过 4 GiB 的 ZIP64 格式";
    case archive::ZipProblem::kTooManyEntries:
      return "文件太多（备份最多 16 个文件）";
    case archive::ZipProblem::kEncrypted:
      return "加了密码";
    case archive::ZipProblem::kMethod:
      return "用了不支持的压缩方式（只支持不压缩和 deflate）";
    case archive::ZipProblem::kLink:
      return "是符号链接";
    case archive::ZipProblem::kDirectory:
      return "是文件夹";
    case archive::ZipProblem::kTooLarge:
      return "解压后太大";
    case archive::ZipProblem::kBomb:
      return "压缩比异常（疑似压缩炸弹）";
    case archive::ZipProblem::kOverlap:
      return "和别的文件共用数据（疑似构造的 zip）";
  }
  return "无法读取";
}

// Why `content` is not a profile file the store reads as the plugin wrote it, or nothing: text
// without NUL bytes, in GBK (every byte of 0x80 or above starts a two-byte character whose
// second byte is 0x40..0xFE but 0x7F), and not a file an editor saved as UTF-8.
std::optional<std::string> ProfileTextProblem(std::string_view content) {
  if (content.find('\0') != std::string_view::npos) return "含有空字节，不是文本文件";
  if (SavedAsUtf8(content)) return "存成了 UTF-8，插件只按 GBK 读";
  for (std::size_t i = 0; i < content.size(); ++i) {
    const auto lead = static_cast<unsigned char>(content[i]);
    if (lead < 0x80) continue;
    const auto trail = i + 1 < content.size() ? static_cast<unsigned char>(content[i + 1]) : 0;
    if (lead == 0x80 || lead == 0xFF || trail < 0x40 || trail == 0x7F || trail == 0xFF) {
      return "第 " + std::to_string(i + 1) + " 字节起不是 GBK 编码";
    }
    ++i;
  }
  return std::nullopt;
}

// A user as the users page lists it, with the fields whose stored text is not GBK (shown as
// read, which may be mojibake; the page marks them).
json RowJson(const records::UserRow& row, const records::DisplayNames& names) {
  json not_gbk = json::array();
  for (const std::string_view field : records::NotGbkFields(row, names)) {
    not_gbk.push_back(std::string(field));
  }
  return {{"qq", row.qq},
          {"feed_count", NullOr(row.feed_count)},
          {"experience", NullOr(row.experience)},
          {"level", records::LevelName(row, names)},
          {"last_feed", row.last_feed ? json(*row.last_feed) : json(nullptr)},
          {"work_count", NullOr(row.work_count)},
          {"total_wage", Wage(row.total_wage)},
          {"title", records::TitleName(row, names)},
          {"not_gbk_fields", std::move(not_gbk)}};
}

template <std::size_t N>
json Utf8Names(const std::array<std::string, N>& gbk) {
  json names = json::array();
  for (const std::string& name : gbk) names.push_back(text::GbkToUtf8(name));
  return names;
}

constexpr std::string_view kNoVersion = "保存时缺少 If-Match（读取时的版本），请刷新页面后再保存";
constexpr std::string_view kChangedElsewhere =
    "这些设置在你打开页面之后已被修改（可能是手工编辑了文件或在别处保存过）；"
    "下面显示的是现在的内容，请确认后再保存";
constexpr std::string_view kNotWritten = "无法写入记录文件，没有保存";

// An entity tag of a version: the version in double quotes.
std::string Tag(std::string_view version) { return "\"" + std::string(version) + "\""; }

// The version an If-Match header names: the text inside its quotes (blanks around allowed).
// Anything else names no version, which never matches.
std::string VersionInTag(std::string_view header) {
  const std::size_t begin = header.find_first_not_of(" \t");
  const std::size_t end = header.find_last_not_of(" \t");
  if (begin == std::string_view::npos || end - begin < 1 || header[begin] != '"' ||
      header[end] != '"') {
    return {};
  }
  return std::string(header.substr(begin + 1, end - begin - 1));
}

// The level names and titles with their version as the ETag; with `error` for a save that
// found them changed.
Answer SettingsAnswer(unsigned status, const records::NameSettings& settings,
                      std::string_view error = {}) {
  json body = {{"levels", Utf8Names(settings.levels)}, {"titles", Utf8Names(settings.titles)}};
  if (!error.empty()) body["error"] = error;
  Answer answer = JsonAnswer(status, body);
  answer.headers.emplace_back("ETag", Tag(settings.version));
  return answer;
}

constexpr std::string_view kNoUser = "没有这个用户的记录";
constexpr std::string_view kUserChangedElsewhere =
    "这个用户的记录在你打开之后已被修改（可能是他刚喂养或打工，或在别处改过）；"
    "下面显示的是现在的数值，请确认后再保存";

// One user's values with their version as the ETag; with `error` for a change that found them
// changed.
Answer UserAnswer(unsigned status, const records::UserRecord& record, std::string_view error = {}) {
  json body = RowJson(records::MakeRow(record.Stored()), records::ReadDisplayNames());
  if (!error.empty()) body["error"] = error;
  Answer answer = JsonAnswer(status, body);
  answer.headers.emplace_back("ETag", Tag(record.version));
  return answer;
}

// The answer to an edit or deletion of `qq` that did not save, or nothing when it did.
std::optional<Answer> EditRefusal(records::EditResult result, std::string_view qq) {
  switch (result) {
    case records::EditResult::kSaved:
      return std::nullopt;
    case records::EditResult::kMissing:
      return ErrorAnswer(404, kNoUser);
    case records::EditResult::kStale:
      if (const auto now = records::ReadUserRecord(qq); now && now->Exists()) {
        return UserAnswer(412, *now, kUserChangedElsewhere);
      }
      return ErrorAnswer(404, kNoUser);
    case records::EditResult::kFailed:
      break;
  }
  return ErrorAnswer(500, kNotWritten);
}

bool IsLeapYear(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A day as the feed stamps it: year/month/day without leading zeros, a real date.
bool IsDayStamp(std::string_view text) {
  const std::optional<std::int64_t> day = records::DayNumber(text);
  if (!day) return false;
  const long long year = *day / 10000;
  const auto month = static_cast<unsigned>(*day / 100 % 100);
  const auto date = static_cast<unsigned>(*day % 100);
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned days = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  char canonical[32];
  std::snprintf(canonical, sizeof canonical, "%lld/%u/%u", year, month, date);
  return year >= 1 && date <= days && text == canonical;
}

// The change a PUT body asks for, as the games read the values; an error answer naming the
// field when a value is not one the games could hold.
std::optional<Answer> ReadUserChange(const json& request, records::UserChange& change) {
  constexpr std::int64_t kLargest = 2147483647;  // the games' counts are 32-bit
  const auto count = [&](const json& value, std::string_view field, std::string_view label,
                         std::optional<std::int32_t>& out) -> std::optional<Answer> {
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
        (value.is_number_unsigned() && value.get<std::uint64_t>() > kLargest) ||
        value.get<std::int64_t>() > kLargest) {
      return ErrorAnswer(400, std::string(label) + " 必须是 0 到 2147483647 之间的整数", field);
    }
    out = static_cast<std::int32_t>(value.get<std::int64_t>());
    return std::nullopt;
  };
  if (request.empty()) return ErrorAnswer(400, "没有要修改的数值");
  for (const auto& [field, value] : request.items()) {
    std::optional<Answer> refused;
    if (field == "feed_count") {
      refused = count(value, field, "喂养次数", change.feed_count);
    } else if (field == "experience") {
      refused = count(value, field, "总经验", change.experience);
    } else if (field == "work_count") {
      refused = count(value, field, "打工次数", change.work_count);
    } else if (field == "last_feed") {
      if (!value.is_string() || !IsDayStamp(value.get_ref<const std::string&>())) {
        return ErrorAnswer(400, "最后喂养必须是“年/月/日”形式的日期，不带前导零，如 2026/1/3",
                           field);
      }
      change.last_feed = value.get<std::string>();
    } else if (field == "total_wage") {
      // Whole numbers up to 13 digits come back from the file as they were written.
      if (!value.is_number() || !(value.get<double>() >= 0 && value.get<double>() < 1e13)) {
        return ErrorAnswer(400, "总奖励必须是 0 到 9999999999999 之间的数", field);
      }
      change.total_wage = value.get<double>();
    } else {
      return ErrorAnswer(400,
                         "不能修改 " + field +
                             "（只能修改 feed_count、experience、"
                             "last_feed、work_count、total_wage）",
                         field);
    }
    if (refused) return refused;
  }
  return std::nullopt;
}

}  // namespace

struct ConsoleApp::Route {
  std::string_view path;
  RouteId id;
  std::string_view allow;  // the methods it answers, as Allow lists them
  bool needs_session;
  bool has_body;  // carries a JSON body (Content-Type checked)
};

namespace {

constexpr std::string_view kAssetMethods = "GET, HEAD";
constexpr std::string_view kUserPrefix = "/api/users/";

// Whether `method` is one of the Allow list `allow` ("GET, PUT").
bool Allows(std::string_view allow, std::string_view method) {
  for (std::size_t begin = 0; begin <= allow.size();) {
    const std::size_t comma = std::min(allow.find(',', begin), allow.size());
    if (allow.substr(begin, comma - begin) == method) return true;
    begin = comma + 2;  // past ", "
  }
  return false;
}

// Whether requests of this method carry a body.
bool HasBody(std::string_view method) { return method == "POST" || method == "PUT"; }

}  // namespace

Answer ErrorAnswer(unsigned status, std::string_view message, std::string_view field) {
  json body = {{"error", message}};
  if (!field.empty()) body["field"] = field;
  return JsonAnswer(status, body);
}

std::string IsoTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  const std::tm local = platform::LocalCalendarTime(seconds);
  const long long local_seconds =
      DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                    static_cast<unsigned>(local.tm_mday)) *
          86400 +
      local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
  const long long offset_minutes = (local_seconds - static_cast<long long>(seconds)) / 60;
  // Zones lie within a day of UTC.
  const int magnitude =
      static_cast<int>((offset_minutes < 0 ? -offset_minutes : offset_minutes) % 1440);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

ConsoleApp::ConsoleApp(Options options, RunStatus& status, records::UserCache& users)
    : options_(std::move(options)),
      status_(status),
      refusals_(options_.log),
      sessions_(options_.new_token),
      users_(users) {}

const ConsoleApp::Route* ConsoleApp::FindRoute(std::string_view path) const {
  static constexpr Route kRoutes[] = {
      {"/", RouteId::kIndex, kAssetMethods, false, false},
      {"/console.css", RouteId::kCss, kAssetMethods, false, false},
      {"/console.js", RouteId::kJs, kAssetMethods, false, false},
      {"/api/session", RouteId::kSession, "GET", false, false},
      {"/api/login", RouteId::kLogin, "POST", false, true},
      {"/api/logout", RouteId::kLogout, "POST", true, false},
      {"/api/settings", RouteId::kSettings, "GET", true, false},
      {"/api/settings/levels", RouteId::kLevels, "PUT", true, true},
      {"/api/settings/titles", RouteId::kTitles, "PUT", true, true},
      {"/api/users", RouteId::kUsers, "GET", true, false},
      {"/api/users.csv", RouteId::kUsersCsv, "GET", true, false},
      {"/api/leaderboards", RouteId::kLeaderboards, "GET", true, false},
      {"/api/status", RouteId::kStatus, "GET", true, false},
      {"/api/backup", RouteId::kBackup, "GET", true, false},
      {"/api/audit", RouteId::kAudit, "GET", true, false},
      {"/api/restore", RouteId::kRestore, "POST", true, true},
      {"/api/log", RouteId::kLog, "GET", true, false},
      {"/api/groups", RouteId::kGroups, "GET", true, false},
      {"/api/groups/switch", RouteId::kGroupSwitch, "PUT", true, true},
  };
  // One user: /api/users/ and the user's number.
  static constexpr Route kUserRoute = {kUserPrefix, RouteId::kUser, "GET, PUT, DELETE", true, true};
  for (const Route& route : kRoutes) {
    if (route.path == path) return &route;
  }
  if (path.starts_with(kUserPrefix) && IsQqNumber(path.substr(kUserPrefix.size()))) {
    return &kUserRoute;
  }
  return nullptr;
}

std::optional<Answer> ConsoleApp::Screen(const RequestHead& head) {
  // 1. Host: a console on loopback answers loopback names only (DNS rebinding).
  if (options_.check_host) {
    const std::string host = head.host ? HostName(*head.host) : std::string();
    if (host != "localhost" && host != "127.0.0.1" && host != "[::1]") {
      return ErrorAnswer(403, "只接受本机地址的访问");
    }
  }
  // 2. Target: the origin form only; the path is compared as sent.
  if (head.target.empty() || head.target.front() != '/') return ErrorAnswer(404, kNotFound);
  const std::string_view path = std::string_view(head.target).substr(0, head.target.find('?'));
  const Route* route = FindRoute(path);
  const bool is_api = path.starts_with("/api/");
  const bool is_asset = route != nullptr && !is_api;
  // 3. Assets answer GET and HEAD.
  if (is_asset) {
    if (head.method != "GET" && head.method != "HEAD") {
      Answer answer = ErrorAnswer(405, "不支持这个方法");
      answer.headers.emplace_back("Allow", kAssetMethods);
      return answer;
    }
    return std::nullopt;
  }
  // 4. Nothing else outside /api/ exists.
  if (!is_api) return ErrorAnswer(404, kNotFound);
  // 5. Origin: a browser names the page a request comes from; the console's own page is on
  // the console's own host. A page of any other site, another port of this machine included
  // (browsers send cookies to every port of a host), is refused before anything else.
  if (head.origin && !SameOrigin(*head.origin, head.host)) {
    refusals_.Note(Refusal::kForeignOrigin, head.client_address, options_.now(),
                   "，Origin: " + PrintableText(*head.origin));
    return ErrorAnswer(403, "不接受来自其他网站的请求");
  }
  // 6. The session, before anything else of the request is looked at.
  const bool needs_session = route == nullptr || route->needs_session;
  const Sessions::Session* session = CookieSession(head);
  if (needs_session && session == nullptr) return ErrorAnswer(401, "请先登录");
  // 7. Unknown routes.
  if (route == nullptr) return ErrorAnswer(404, kNotFound);
  // 8. The body's declared size.
  if (head.content_length && *head.content_length > BodyLimit(head)) {
    refusals_.Note(Refusal::kTooLarge, head.client_address, options_.now(), kBodyTooLargeDetail);
    return TooLarge(head);
  }
  // 9. The method.
  if (!Allows(route->allow, head.method)) {
    Answer answer = ErrorAnswer(405, "不支持这个方法");
    answer.headers.emplace_back("Allow", route->allow);
    return answer;
  }
  // 10. The token: every request of a session carries the session's token in a header, reads
  // included. The token is handed out only in the answer to the login, so a cookie alone,
  // which other sites on this host may be sent, can neither read nor change anything.
  if (needs_session && !CarriesToken(head, *session)) {
    refusals_.Note(Refusal::kBadToken, head.client_address, options_.now());
    return ErrorAnswer(403, "页面已过期，请刷新后再试");
  }
  // 11. Bodies are JSON, but for a restore's zip.
  if (route->id == RouteId::kRestore) {
    if (!(head.content_type && IsMediaType(*head.content_type, "application/zip"))) {
      return ErrorAnswer(415, "请求必须是 zip 文件（Content-Type: application/zip）");
    }
  } else if (route->has_body && HasBody(head.method) &&
             !(head.content_type && IsMediaType(*head.content_type, "application/json"))) {
    return ErrorAnswer(415, "请求必须是 JSON");
  }
  return std::nullopt;
}

Answer ConsoleApp::Respond(const RequestHead& head, std::string_view body) {
  const std::string_view path = std::string_view(head.target).substr(0, head.target.find('?'));
  const std::string_view query = path.size() < head.target.size()
                                     ? std::string_view(head.target).substr(path.size() + 1)
                                     : std::string_view();
  const Route* route = FindRoute(path);
  if (route == nullptr) return ErrorAnswer(404, kNotFound);
  const bool head_only = head.method == "HEAD";
  switch (route->id) {
    case RouteId::kIndex:
      return Asset(assets::kIndexHtml, "text/html; charset=utf-8", head_only);
    case RouteId::kCss:
      return Asset(assets::kConsoleCss, "text/css; charset=utf-8", head_only);
    case RouteId::kJs:
      return Asset(assets::kConsoleJs, "text/javascript; charset=utf-8", head_only);
    case RouteId::kSession:
      return SessionState(head);
    case RouteId::kLogin:
      return Login(head, body);
    case RouteId::kLogout: {
      if (const auto cookie = CookieValue(head.cookie, "session")) sessions_.End(*cookie);
      Answer answer;
      answer.status = 204;
      answer.headers.emplace_back("Set-Cookie",
                                  "session=; Max-Age=0; HttpOnly; SameSite=Strict; Path=/");
      return answer;
    }
    case RouteId::kSettings:
      return Settings();
    case RouteId::kLevels:
      return SaveNames(NameTable::kLevels, head, body);
    case RouteId::kTitles:
      return SaveNames(NameTable::kTitles, head, body);
    case RouteId::kUsers:
      return Users(query);
    case RouteId::kUsersCsv:
      return UsersCsv(query);
    case RouteId::kUser: {
      const std::string_view qq = path.substr(kUserPrefix.size());
      if (head.method == "PUT") return SaveUser(qq, head, body);
      if (head.method == "DELETE") return DeleteUser(qq, head);
      return User(qq);
    }
    case RouteId::kLeaderboards:
      return Leaderboards();
    case RouteId::kStatus:
      return Status();
    case RouteId::kBackup:
      return Backup();
    case RouteId::kGroups:
      return Groups();
    case RouteId::kGroupSwitch:
      return SwitchGroup(head, body);
    case RouteId::kAudit:
      return Audit(query);
    case RouteId::kRestore:
      return Restore(head, body);
    case RouteId::kLog:
      return RecentLog(query);
  }
  return ErrorAnswer(404, kNotFound);
}

const Sessions::Session* ConsoleApp::CookieSession(const RequestHead& head) {
  const auto cookie = CookieValue(head.cookie, "session");
  return cookie ? sessions_.Find(*cookie, options_.now()) : nullptr;
}

Answer ConsoleApp::SessionState(const RequestHead& head) {
  // Logged in means the cookie and this page's token together: the token never comes back
  // from here, so a page that has lost it logs in again.
  const Sessions::Session* session = CookieSession(head);
  return JsonAnswer(200, {{"logged_in", session != nullptr && CarriesToken(head, *session)},
                          {"password_required", !options_.password.empty()}});
}

Answer ConsoleApp::Login(const RequestHead& head, std::string_view body) {
  const auto now = options_.now();
  const std::string& address = head.client_address;
  if (const auto wait = logins_.LockedFor(address, now)) {
    refusals_.Note(Refusal::kLockedOut, address, now);
    return TooManyLogins(*wait, "登录失败次数太多，请 " + std::to_string(*wait) + " 秒后再试");
  }
  if (const auto wait = all_logins_.PausedFor(now)) {
    refusals_.Note(Refusal::kLoginsPaused, address, now);
    return TooManyLogins(
        *wait, "控制台最近登录失败次数太多，已暂停登录，请 " + std::to_string(*wait) + " 秒后再试");
  }
  if (text::FindInvalidUtf8(body) != std::string_view::npos) return ErrorAnswer(400, kBadJson);
  const json request = json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return ErrorAnswer(400, kBadJson);
  const auto password = request.find("password");
  if (password == request.end() || !password->is_string()) {
    return ErrorAnswer(400, "需要填写密码", "password");
  }
  if (!options_.password.empty() &&
      !SameSecret(password->get_ref<const std::string&>(), options_.password)) {
    refusals_.Note(Refusal::kWrongPassword, address, now);
    if (logins_.Failed(address, now)) {
      refusals_.Log("网页控制台：来自 " + address + " 的登录连续失败 " +
                    std::to_string(LoginLimiter::kFailures) + " 次，这个地址 " +
                    std::to_string(Seconds(LoginLimiter::kLockout)) + " 秒内不能再登录");
    }
    if (const auto pause = all_logins_.Failed(now)) {
      refusals_.Log("网页控制台：" + std::to_string(Seconds(OverallLoginLimit::kWindow)) +
                    " 秒内各地址合计登录失败 " + std::to_string(all_logins_.recent()) +
                    " 次，暂停所有登录 " + std::to_string(Seconds(*pause)) +
                    " 秒（已经登录的不受影响；之后每次失败，下一次暂停的时间加倍）");
    }
    return ErrorAnswer(401, "密码不对");
  }
  logins_.Succeeded(address);
  const Sessions::Session& session = sessions_.Create(now);
  Answer answer = JsonAnswer(200, {{"csrf", session.csrf}});
  answer.headers.emplace_back("Set-Cookie",
                              "session=" + session.cookie + "; HttpOnly; SameSite=Strict; Path=/");
  return answer;
}

Answer ConsoleApp::Settings() const { return SettingsAnswer(200, records::ReadNameSettings()); }

Answer ConsoleApp::SaveNames(NameTable table, const RequestHead& head, std::string_view body) {
  const bool levels = table == NameTable::kLevels;
  const std::string_view field = levels ? "levels" : "titles";
  const std::string_view label = levels ? "等级" : "称号";
  const std::size_t count = levels ? records::kLevelCount : records::kTitleCount;
  if (text::FindInvalidUtf8(body) != std::string_view::npos) return ErrorAnswer(400, kBadJson);
  const json request = json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return ErrorAnswer(400, kBadJson);
  const auto names = request.find(field);
  if (names == request.end() || !names->is_array() || names->size() != count) {
    return ErrorAnswer(400, "需要 " + std::to_string(count) + " 个" + std::string(label), field);
  }
  std::vector<std::string> gbk;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string at = std::string(field) + "[" + std::to_string(i) + "]";
    const std::string name = std::string(label) + std::to_string(i + 1);
    const json& entry = (*names)[i];
    if (!entry.is_string()) return ErrorAnswer(400, name + " 必须是文字", at);
    const std::string& utf8 = entry.get_ref<const std::string&>();
    if (utf8.find_first_of("\r\n") != std::string::npos) {
      return ErrorAnswer(400, name + " 不能包含换行", at);
    }
    if (utf8.find('\0') != std::string::npos) {
      return ErrorAnswer(400, name + " 不能包含空字符", at);
    }
    text::GbkConversion converted = text::Utf8ToGbk(utf8);
    if (converted.error != text::GbkError::kNone) {
      return ErrorAnswer(400, name + " 含有 GBK 无法表示的字符：" + converted.character, at);
    }
    if (converted.text.size() > records::LongestValue()) {
      return ErrorAnswer(
          400, name + " 太长（最多 " + std::to_string(records::LongestValue()) + " 字节）", at);
    }
    gbk.push_back(std::move(converted.text));
  }
  // The save is edited from the version the page read; without it a save could undo a change
  // made elsewhere since.
  if (!head.if_match) return ErrorAnswer(428, kNoVersion);
  const std::string version = VersionInTag(*head.if_match);
  // A save goes through only from this version, so these are the names it replaces.
  const records::NameSettings before = records::ReadNameSettings();
  records::SaveResult result;
  if (levels) {
    std::array<std::string, records::kLevelCount> values;
    std::move(gbk.begin(), gbk.end(), values.begin());
    result = records::SaveLevelNames(values, version);
  } else {
    std::array<std::string, records::kTitleCount> values;
    std::move(gbk.begin(), gbk.end(), values.begin());
    result = records::SaveTitles(values, version);
  }
  switch (result) {
    case records::SaveResult::kSaved: {
      const records::NameSettings after = records::ReadNameSettings();
      NoteChange(head, field, {}, levels ? Utf8Names(before.levels) : Utf8Names(before.titles),
                 levels ? Utf8Names(after.levels) : Utf8Names(after.titles));
      return SettingsAnswer(200, after);
    }
    case records::SaveResult::kStale:
      return SettingsAnswer(412, records::ReadNameSettings(), kChangedElsewhere);
    case records::SaveResult::kFailed:
      break;
  }
  return ErrorAnswer(500, kNotWritten);
}

Answer ConsoleApp::Users(std::string_view query_text) {
  records::UserQuery query;
  if (const auto error = records::ParseUserQuery(query_text, query)) {
    return ErrorAnswer(400, error->message, error->field);
  }
  const records::DisplayNames names = records::ReadDisplayNames();
  const records::UserTable::Page page = users_.Current().Find(query);
  json users = json::array();
  for (const records::UserRow* row : page.rows) users.push_back(RowJson(*row, names));
  return JsonAnswer(200, {{"total", page.total},
                          {"page", query.page},
                          {"per_page", query.per_page},
                          {"users", std::move(users)}});
}

Answer ConsoleApp::UsersCsv(std::string_view query_text) {
  records::UserQuery query;
  if (const auto error = records::ParseUserQuery(query_text, query)) {
    return ErrorAnswer(400, error->message, error->field);
  }
  records::UserTable& table = users_.Current();
  query.page = 1;
  query.per_page = std::max<std::int64_t>(1, static_cast<std::int64_t>(table.rows().size()));
  const records::DisplayNames names = records::ReadDisplayNames();
  const records::UserTable::Page page = table.Find(query);
  Answer answer;
  answer.content_type = "text/csv; charset=utf-8";
  // The byte order mark tells Excel the file is UTF-8.
  answer.body = "\xEF\xBB\xBFQQ号,喂养次数,总经验,等级,最后喂养,打工次数,总工资,称号\r\n";
  answer.body.reserve(answer.body.size() + page.rows.size() * 64);
  for (const records::UserRow* row : page.rows) {
    const json values = RowJson(*row, names);
    bool first = true;
    for (const char* key : {"qq", "feed_count", "experience", "level", "last_feed", "work_count",
                            "total_wage", "title"}) {
      if (!first) answer.body += ',';
      first = false;
      const json& value = values[key];
      if (value.is_string()) {
        CsvText(value.get_ref<const std::string&>(), answer.body);
      } else if (!value.is_null()) {
        answer.body += value.dump();
      }
    }
    answer.body += "\r\n";
  }
  answer.headers.emplace_back("Content-Disposition", "attachment; filename=\"robothost-users-" +
                                                         FileTime(LocalNow()) + ".csv\"");
  return answer;
}

Answer ConsoleApp::User(std::string_view qq) const {
  const std::optional<records::UserRecord> record = records::ReadUserRecord(qq);
  if (!record) return ErrorAnswer(500, "无法读取记录文件");
  if (!record->Exists()) return ErrorAnswer(404, kNoUser);
  return UserAnswer(200, *record);
}

Answer ConsoleApp::SaveUser(std::string_view qq, const RequestHead& head, std::string_view body) {
  if (text::FindInvalidUtf8(body) != std::string_view::npos) return ErrorAnswer(400, kBadJson);
  const json request = json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return ErrorAnswer(400, kBadJson);
  records::UserChange change;
  if (auto refused = ReadUserChange(request, change)) return std::move(*refused);
  // The change is edited from the values the page read; without their version it could undo
  // a feed or a work since.
  if (!head.if_match) return ErrorAnswer(428, kNoVersion);
  const std::optional<records::UserRecord> before = records::ReadUserRecord(qq);
  records::EditResult result = records::EditResult::kFailed;
  {
    const auto fence = HoldRecordsForReplacement();
    result = records::SaveUserRecord(qq, change, VersionInTag(*head.if_match));
  }
  if (auto refused = EditRefusal(result, qq)) return std::move(*refused);
  Answer answer = User(qq);
  // The fields sent, from the values of the version the edit was made from to those saved.
  const json now = json::parse(answer.body, nullptr, false);
  if (before && now.is_object()) {
    const json old = RowJson(records::MakeRow(before->Stored()), records::ReadDisplayNames());
    json from = json::object();
    json to = json::object();
    for (const auto& [field, value] : request.items()) {
      from[field] = old.value(field, json());
      to[field] = now.value(field, json());
    }
    NoteChange(head, "user", qq, std::move(from), std::move(to));
  }
  return answer;
}

Answer ConsoleApp::DeleteUser(std::string_view qq, const RequestHead& head) {
  if (!head.if_match) return ErrorAnswer(428, kNoVersion);
  const std::optional<records::UserRecord> before = records::ReadUserRecord(qq);
  records::EditResult result = records::EditResult::kFailed;
  {
    const auto fence = HoldRecordsForReplacement();
    result = records::DeleteUserRecord(qq, VersionInTag(*head.if_match));
  }
  if (auto refused = EditRefusal(result, qq)) return std::move(*refused);
  if (before) {
    NoteChange(head, "user_deleted", qq,
               RowJson(records::MakeRow(before->Stored()), records::ReadDisplayNames()), nullptr);
  }
  Answer answer;
  answer.status = 204;
  return answer;
}

Answer ConsoleApp::Leaderboards() {
  const records::DisplayNames names = records::ReadDisplayNames();
  records::UserTable& table = users_.Current();
  json experience = json::array();
  for (const records::UserRow* row : table.Top(records::SortKey::kExperience, 10)) {
    experience.push_back({{"qq", row->qq},
                          {"experience", *row->experience},
                          {"level", records::LevelName(*row, names)}});
  }
  json wage = json::array();
  for (const records::UserRow* row : table.Top(records::SortKey::kTotalWage, 10)) {
    wage.push_back({{"qq", row->qq},
                    {"total_wage", Wage(row->total_wage)},
                    {"title", records::TitleName(*row, names)}});
  }
  const records::UserTable::LevelCounts counts = table.CountLevels();
  json buckets = json::array();
  buckets.push_back({{"slot", "none"}, {"name", "未到等级"}, {"count", counts.none}});
  for (std::size_t slot = 1; slot <= records::kLevelCount; ++slot) {
    buckets.push_back(
        {{"slot", slot}, {"name", names.levels[slot - 1]}, {"count", counts.slots[slot - 1]}});
  }
  buckets.push_back({{"slot", "top"}, {"name", "巅峰"}, {"count", counts.past_top}});
  return JsonAnswer(200, {{"experience", std::move(experience)},
                          {"wage", std::move(wage)},
                          {"levels", std::move(buckets)}});
}

Answer ConsoleApp::Backup() const {
  const std::optional<std::vector<records::RecordFile>> files = records::ReadRecordFiles();
  if (!files) return ErrorAnswer(500, "无法读取记录文件，没有生成备份");
  const std::tm local = LocalNow();
  Answer answer;
  answer.content_type = "application/zip";
  answer.body = BackupZip(*files, options_.gate, local);
  answer.headers.emplace_back(
      "Content-Disposition",
      "attachment; filename=\"" + std::string(kScheduledBackupPrefix) + FileTime(local) + ".zip\"");
  return answer;
}

namespace {

// The scheduled backups as the status shows them.
json BackupsJson(const RunStatus::Snapshot& state) {
  json last = nullptr;
  if (state.last_backup) {
    last = {{"time", IsoTime(state.last_backup->time)},
            {"file", state.last_backup->file},
            {"size", state.last_backup->size}};
  }
  json failure = nullptr;
  if (state.backup_failure) {
    failure = {{"time", IsoTime(state.backup_failure->time)},
               {"reason", state.backup_failure->reason}};
  }
  return {{"interval_hours", state.backup_interval_hours},
          {"next", state.next_backup ? json(IsoTime(*state.next_backup)) : json(nullptr)},
          {"last", std::move(last)},
          {"last_failure", std::move(failure)}};
}

}  // namespace

Answer ConsoleApp::Status() const {
  const RunStatus::Snapshot state = status_.Take();
  static constexpr const char* kTransports[] = {nullptr, "reverse_ws", "forward_ws", "http_post"};
  const char* transport = kTransports[static_cast<int>(state.transport)];
  const auto answered_counts = [](const auto& counts) {
    json list = json::array();
    for (const auto& [name, answered] : counts) {
      list.push_back({{"name", name}, {"answered", answered}});
    }
    return list;
  };
  json kicks = json::array();
  for (const RunStatus::Kick& kick : state.kicks) {
    kicks.push_back({{"time", IsoTime(kick.time)},
                     {"group", kick.group},
                     {"operator", kick.operator_qq},
                     {"target", kick.target},
                     {"allowed", kick.allowed},
                     {"reason", kick.reason}});
  }
  json accounts = json::array();
  for (const RunStatus::Account& account : state.accounts) {
    json failures = json::array();
    for (const auto& [retcode, count] : account.send_failures) {
      failures.push_back({{"retcode", retcode}, {"count", count}});
    }
    const auto waited = account.oldest_queued_at
                            ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                  RunStatus::Clock::now() - *account.oldest_queued_at)
                                  .count()
                            : std::int64_t{0};
    accounts.push_back(
        {{"self_id", account.self_id != 0 ? json(std::to_string(account.self_id)) : json(nullptr)},
         {"name", account.name},
         {"connected", account.connected},
         {"connected_since",
          account.connected_since ? json(IsoTime(*account.connected_since)) : json(nullptr)},
         {"roles", account.roles},
         {"messages_received", account.messages_received},
         {"replies_sent", account.replies_sent},
         {"messages_sent", account.messages_sent},
         {"send_failures", std::move(failures)},
         {"replies_dropped", account.replies_dropped},
         {"queue",
          {{"length", account.queued}, {"oldest_wait_ms", std::max<std::int64_t>(waited, 0)}}},
         {"risk_suspected", account.risk_suspected}});
  }
  const bool enabled = state.transport != RunStatus::Transport::kNone;
  return JsonAnswer(
      200, {{"started_at", IsoTime(state.started_at)},
            {"onebot",
             {{"enabled", enabled},
              {"transport", transport != nullptr ? json(transport) : json(nullptr)},
              {"connected", state.connected},
              {"connected_since",
               state.connected_since ? json(IsoTime(*state.connected_since)) : json(nullptr)},
              {"reconnects", state.reconnects},
              {"accounts", std::move(accounts)}}},
            {"messages_seen", state.messages_seen},
            {"commands", answered_counts(state.commands)},
            {"host_commands", answered_counts(state.host_commands)},
            {"kicks", std::move(kicks)},
            {"settings_warnings", state.settings_warnings},
            {"ignored",
             {{"group_off", state.ignored_group_off},
              {"cooldown", state.ignored_cooldown},
              {"group_rate", state.ignored_group_rate}}},
            {"backups", BackupsJson(state)}});
}

Answer ConsoleApp::Groups() const {
  if (options_.gate == nullptr) return ErrorAnswer(404, kNotFound);
  json groups = json::array();
  for (const CommandGate::Group& group : options_.gate->Groups()) {
    groups.push_back({{"group", group.group}, {"on", group.on}, {"switched", group.switched}});
  }
  const CommandLimits& limits = options_.gate->limits();
  return JsonAnswer(200, {{"groups_default", limits.groups_on_by_default ? "on" : "off"},
                          {"command_cooldown_ms", limits.command_cooldown_ms},
                          {"group_commands_per_minute", limits.group_commands_per_minute},
                          {"groups", std::move(groups)}});
}

// {"group": "digits", "on": true|false}: the operator switches a group as its admins would.
Answer ConsoleApp::SwitchGroup(const RequestHead& head, std::string_view body) {
  if (options_.gate == nullptr) return ErrorAnswer(404, kNotFound);
  if (text::FindInvalidUtf8(body) != std::string_view::npos) return ErrorAnswer(400, kBadJson);
  const json request = json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return ErrorAnswer(400, kBadJson);
  const auto group = request.find("group");
  if (group == request.end() || !group->is_string() ||
      !IsQqNumber(group->get_ref<const std::string&>())) {
    return ErrorAnswer(400, "群号只能由数字组成", "group");
  }
  const auto on = request.find("on");
  if (on == request.end() || !on->is_boolean()) {
    return ErrorAnswer(400, "on 应当是 true 或 false", "on");
  }
  const std::string& number = group->get_ref<const std::string&>();
  const bool was_on = options_.gate->IsOn(number);
  if (const robothost::Status switched = options_.gate->Switch(number, on->get<bool>());
      !switched.ok()) {
    options_.log("网页控制台：" + switched.message());
    return ErrorAnswer(500, "群开关没能保存：" + switched.message());
  }
  options_.log(std::string("网页控制台：") + (on->get<bool>() ? "开启了" : "关闭了") + "群 " +
               number + " 的宠物系统");
  NoteChange(head, "group", number, was_on, on->get<bool>());
  return Groups();
}

std::size_t ConsoleApp::BodyLimit(const RequestHead& head) const {
  const std::string_view path = std::string_view(head.target).substr(0, head.target.find('?'));
  return path == "/api/restore" ? kMaxRestoreBytes : kMaxBodyBytes;
}

Answer ConsoleApp::TooLarge(const RequestHead& head) const {
  return ErrorAnswer(413, BodyLimit(head) == kMaxRestoreBytes ? kRestoreTooLarge : kBodyTooLarge);
}

// The zip's files are all checked before anything is touched; the first fault answers 400
// naming the file in `file`, with nothing changed.
Answer ConsoleApp::Restore(const RequestHead& head, std::string_view body) {
  if (options_.backups_directory.empty()) return ErrorAnswer(404, kNotFound);
  const auto refuse = [](std::string_view file, std::string_view why) {
    Answer answer = ErrorAnswer(400, "没有恢复，所有文件保持不变：" +
                                         (file.empty() ? std::string() : std::string(file) + " ") +
                                         std::string(why));
    if (!file.empty()) {
      json body_json = json::parse(answer.body);
      body_json["file"] = file;
      answer.body = JsonText(body_json);
    }
    return answer;
  };
  const archive::ZipContents zip = archive::ReadZip(body, archive::ZipLimits{});
  if (zip.problem != archive::ZipProblem::kNone) {
    return refuse(text::EscapeInvalidUtf8(zip.entry), ZipProblemText(zip.problem));
  }
  const std::vector<std::string> gbk_names = records::RecordFileNames();
  std::vector<std::string> names;
  std::string listed;
  for (const std::string& gbk : gbk_names) {
    names.push_back(text::GbkToUtf8(gbk));
    listed += (listed.empty() ? "" : "、") + names.back();
  }
  if (options_.gate != nullptr) listed += "、" + std::string(kGroupSwitchFileName);
  std::vector<records::RecordFile> files;
  std::optional<std::map<std::string, bool>> switches;
  std::set<std::string> seen;
  for (const archive::ZipFile& file : zip.files) {
    // Archivers that do not mark names as UTF-8 write them in the system's code page: GBK on a
    // Chinese Windows.
    const std::string name =
        text::EscapeInvalidUtf8(file.utf8 ? file.name : text::GbkToUtf8(file.name));
    if (options_.gate != nullptr && name == kGroupSwitchFileName) {
      if (!seen.insert(name).second) return refuse(name, "在 zip 里出现了不止一次");
      switches.emplace();
      const robothost::Status parsed = ParseGroupSwitches(file.content, *switches);
      if (!parsed.ok()) return refuse(name, parsed.message());
      continue;
    }
    const auto known = std::find(names.begin(), names.end(), name);
    if (known == names.end()) {
      return refuse(name, "不是备份里的文件（只能是 " + listed + "，不带文件夹）");
    }
    if (!seen.insert(name).second) return refuse(name, "在 zip 里出现了不止一次");
    if (const auto problem = ProfileTextProblem(file.content)) return refuse(name, *problem);
    files.push_back({gbk_names[static_cast<std::size_t>(known - names.begin())], file.content});
  }
  if (files.empty()) return refuse({}, "zip 里没有备份的文件");
  std::string switches_error;
  std::map<std::string, bool> switches_before;

  // The files as they are go into backups/ first, read under the same hold of the lock as the
  // replacement, so the copy is exactly what the restore replaces.
  std::string kept;
  const auto fence = HoldRecordsForReplacement();
  const records::RestoreResult result =
      records::ReplaceRecordFiles(files, [&](const std::vector<records::RecordFile>& current) {
        const std::optional<WrittenBackup> written = WriteBackupFile(
            options_.backups_directory, kRestoreBackupPrefix, current, options_.gate, LocalNow());
        if (!written) return false;
        kept = written->path;
        // The switches go with the records, still within the hold of the lock: written here,
        // they are put back below if the records cannot be.
        if (switches) {
          if (!ParseGroupSwitches(options_.gate->SwitchesText(), switches_before).ok()) {
            switches_before.clear();
          }
          const robothost::Status replaced = options_.gate->ReplaceSwitches(*switches);
          if (!replaced.ok()) {
            switches_error = replaced.message();
            return false;
          }
        }
        return true;
      });
  switch (result) {
    case records::RestoreResult::kRestored:
      break;
    case records::RestoreResult::kNotKept:
      if (!switches_error.empty()) {
        return ErrorAnswer(500, switches_error + "，没有恢复，所有文件保持不变");
      }
      return ErrorAnswer(500, "无法把现在的文件存进 " + options_.backups_directory +
                                  "，没有恢复，所有文件保持不变");
    case records::RestoreResult::kFailed:
      if (switches) {
        const robothost::Status put_back = options_.gate->ReplaceSwitches(switches_before);
        if (!put_back.ok()) {
          options_.log("网页控制台：恢复失败后没能放回原来的群开关：" + put_back.message());
        }
      }
      return ErrorAnswer(500, "无法写入记录文件，没有恢复，所有文件保持不变");
    case records::RestoreResult::kTorn:
      options_.log(
          "网页控制台：恢复备份时替换文件失败，已替换的文件也没能放回原样；恢复前的文件在 " + kept);
      return ErrorAnswer(500, "恢复到一半失败，部分文件已被替换且没能放回；恢复前的文件保存在 " +
                                  kept + "，请手工放回");
  }
  json restored = json::array();
  for (const records::RecordFile& file : files) restored.push_back(text::GbkToUtf8(file.name));
  if (switches) restored.push_back(kGroupSwitchFileName);
  NoteChange(head, "restore", {}, {{"kept", kept}}, {{"files", restored}});
  options_.log("网页控制台：已从上传的备份恢复 " + std::to_string(restored.size()) +
               " 个文件，恢复前的文件保存在 " + kept);
  return JsonAnswer(200, {{"restored", std::move(restored)}, {"kept", kept}});
}

Answer ConsoleApp::RecentLog(std::string_view query) const {
  LogLevel level = LogLevel::kDebug;
  if (!query.empty() && !(query.starts_with("level=") &&
                          ParseLogLevel(query.substr(std::string_view("level=").size()), level))) {
    return ErrorAnswer(400, "level 应当是 debug、info、warning 或 error", "level");
  }
  json entries = json::array();
  for (const LogEntry& entry : RecentLogEntries(level, kKeptLogEntries)) {
    entries.push_back({{"time", IsoTime(entry.time)},
                       {"level", LogLevelName(entry.level)},
                       {"message", entry.message}});
  }
  return JsonAnswer(200, {{"entries", std::move(entries)}});
}

// The newest entries first: ?limit=N (1 to kMostAuditEntries, default 100).
Answer ConsoleApp::Audit(std::string_view query) const {
  if (options_.audit == nullptr) return ErrorAnswer(404, kNotFound);
  std::size_t limit = 100;
  if (!query.empty()) {
    const std::string_view prefix = "limit=";
    const std::string_view value = query.starts_with(prefix) ? query.substr(prefix.size()) : "";
    std::size_t parsed = 0;
    bool digits = !value.empty() && value.size() <= 4;
    for (const char c : value) {
      digits = digits && c >= '0' && c <= '9';
      if (digits) parsed = parsed * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!digits || parsed < 1 || parsed > kMostAuditEntries || query.find('&') != query.npos) {
      return ErrorAnswer(400, "limit 应当是 1 到 " + std::to_string(kMostAuditEntries) + " 的整数",
                         "limit");
    }
    limit = parsed;
  }
  std::vector<std::string> lines;
  if (const robothost::Status read = options_.audit->Newest(limit, lines); !read.ok()) {
    return ErrorAnswer(500, read.message());
  }
  json entries = json::array();
  std::size_t unreadable = 0;
  for (const std::string& line : lines) {
    json entry = json::parse(line, nullptr, false);
    if (entry.is_object()) {
      entries.push_back(std::move(entry));
    } else {
      ++unreadable;  // a line damaged by hand: counted, not shown
    }
  }
  return JsonAnswer(200, {{"entries", std::move(entries)}, {"unreadable", unreadable}});
}

void ConsoleApp::NoteChange(const RequestHead& head, std::string_view change,
                            std::string_view target, json from, json to) {
  if (options_.audit == nullptr) return;
  const json entry = {{"time", IsoTime(std::chrono::system_clock::now())},
                      {"client", head.client_address},
                      {"change", change},
                      {"target", target},
                      {"from", std::move(from)},
                      {"to", std::move(to)}};
  if (const robothost::Status appended = options_.audit->Append(JsonText(entry)); !appended.ok()) {
    options_.log("网页控制台：这次修改已经保存，但没有记进操作记录：" + appended.message());
  }
}

}  // namespace robothost::webconsole
