// The console's checks and routes.
#include "host/console/app.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "host/console/assets.h"
#include "host/core/secret.h"
#include "host/platform/clock.h"
#include "host/text/gbk.h"
#include "host/text/utf8.h"

namespace robothost::console {

using nlohmann::json;

namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kNotFound = "没有这个页面";
constexpr std::string_view kBadJson = "请求不是有效的 JSON";

enum class RouteId {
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
  kLeaderboards,
  kStatus,
};

// The -1 indent gives compact output. The replace handler turns invalid UTF-8 inside strings into
// U+FFFD instead of throwing, so a bad byte in a name cannot abort the answer.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Answer JsonAnswer(unsigned status, const json& value) {
  Answer answer;
  answer.status = status;
  answer.content_type = kJsonType;
  answer.body = Dump(value);
  return answer;
}

// Only ASCII letters are folded and other bytes pass through unchanged, which covers host names
// and media types.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The host part of a Host header: "[::1]:8090" -> "[::1]", "localhost:8090" -> "localhost".
std::string HostName(std::string_view host) {
  // An IPv6 literal keeps its brackets so it can compare against "[::1]"; if no closing bracket is
  // found, the whole header is kept.
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    return Lower(host.substr(0, close == std::string_view::npos ? host.size() : close + 1));
  }
  // Without a colon, find returns npos and substr keeps everything, so "LOCALHOST" becomes
  // "localhost".
  return Lower(host.substr(0, host.find(':')));
}

bool IsJsonType(std::string_view type) {
  // Parameters after ';' are dropped and the media type is trimmed and lowercased. "
  // Application/JSON ; charset=utf-8" therefore matches, while an empty or blank type never does.
  const std::string media = Lower(type.substr(0, type.find(';')));
  const std::size_t begin = media.find_first_not_of(" \t");
  const std::size_t end = media.find_last_not_of(" \t");
  return begin != std::string::npos && media.substr(begin, end - begin + 1) == "application/json";
}

// For HEAD the body stays set but omit_body is raised, so the answer describes the same asset
// without sending it.
Answer Asset(std::string_view body, std::string_view type, bool head) {
  Answer answer;
  answer.content_type = type;
  answer.body = body;
  answer.omit_body = head;
  return answer;
}

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
  // Years are counted from March so that February's leap day falls at the end. For 1970-01-01 the
  // year becomes 1969: era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 4*146097 +
  // 135080 - 719468 gives 0.
  year -= month <= 2;
  // Subtracting 399 first makes the division round down for negative years.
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
  // Whole amounts are sent as integers, so 12.0 goes out as 12 while 12.5 stays a fraction.
  if (*value == static_cast<double>(static_cast<std::int64_t>(*value))) {
    return static_cast<std::int64_t>(*value);
  }
  return *value;
}

template <std::size_t N>
json Utf8Names(const std::array<std::string, N>& gbk) {
  json names = json::array();
  for (const std::string& name : gbk) names.push_back(text::GbkToUtf8(name));
  return names;
}

}  // namespace

struct ConsoleApp::Route {
  std::string_view path;
  RouteId id;
  std::string_view allow;  // the methods it answers, as Allow lists them
  // When set, a request without a valid session cookie is answered 401.
  bool needs_session;
  bool has_body;  // carries a JSON body (Content-Type checked)
};

namespace {

constexpr std::string_view kAssetMethods = "GET, HEAD";

}  // namespace

// The field key is added only when the field is non-empty; it names the input the error refers to.
Answer ErrorAnswer(unsigned status, std::string_view message, std::string_view field) {
  json body = {{"error", message}};
  if (!field.empty()) body["field"] = field;
  return JsonAnswer(status, body);
}

std::string IsoTime(std::chrono::system_clock::time_point time) {
  // The local calendar fields are turned back into seconds as if they were UTC, and their
  // difference from the true epoch seconds is the zone offset. For example, 08:00 local at 00:00
  // UTC gives +480 minutes and the suffix "+08:00".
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

ConsoleApp::ConsoleApp(Options options, RunStatus& status)
    : options_(std::move(options)), status_(status), sessions_(options_.new_token) {}

const ConsoleApp::Route* ConsoleApp::FindRoute(std::string_view path) const {
  // Each API route lists exactly one method, which Screen compares as a whole string; the assets
  // list two and are checked on their own.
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
      {"/api/leaderboards", RouteId::kLeaderboards, "GET", true, false},
      {"/api/status", RouteId::kStatus, "GET", true, false},
  };
  // Paths must match exactly, so "/api/users/" or "/index.html" finds no route.
  for (const Route& route : kRoutes) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

std::optional<Answer> ConsoleApp::Screen(const RequestHead& head) {
  // 1. Host: a console on loopback answers loopback names only (DNS rebinding).
  if (options_.check_host) {
    // A missing Host header becomes an empty name and is refused like any other name.
    const std::string host = head.host ? HostName(*head.host) : std::string();
    if (host != "localhost" && host != "127.0.0.1" && host != "[::1]") {
      return ErrorAnswer(403, "只接受本机地址的访问");
    }
  }
  // 2. Target: the origin form only; the path is compared as sent.
  if (head.target.empty() || head.target.front() != '/') return ErrorAnswer(404, kNotFound);
  // The query is cut off before the route lookup; the path itself is neither decoded nor
  // normalized.
  const std::string_view path = std::string_view(head.target).substr(0, head.target.find('?'));
  const Route* route = FindRoute(path);
  // An unknown path under /api/ still counts as API, so it goes through the session check before
  // its 404.
  const bool is_api = path.starts_with("/api/");
  const bool is_asset = route != nullptr && !is_api;
  // 3. Assets answer GET and HEAD.
  if (is_asset) {
    if (head.method != "GET" && head.method != "HEAD") {
      Answer answer = ErrorAnswer(405, "不支持这个方法");
      answer.headers.emplace_back("Allow", kAssetMethods);
      return answer;
    }
    // Assets need no session, CSRF token or body checks.
    return std::nullopt;
  }
  // 4. Nothing else outside /api/ exists.
  if (!is_api) return ErrorAnswer(404, kNotFound);
  // 5. The session, before anything else of the request is looked at.
  const bool needs_session = route == nullptr || route->needs_session;
  const Sessions::Session* session = nullptr;
  if (const auto cookie = CookieValue(head.cookie, "session")) {
    // The session is looked up even on routes that do not require one, because the CSRF check
    // below needs it.
    session = sessions_.Find(*cookie, options_.now());
  }
  if (needs_session && session == nullptr) return ErrorAnswer(401, "请先登录");
  // 6. Unknown routes.
  if (route == nullptr) return ErrorAnswer(404, kNotFound);
  // 7. The body's declared size.
  if (head.content_length && *head.content_length > kMaxBodyBytes) {
    return ErrorAnswer(413, "请求太大（最多 64 KiB）");
  }
  // 8. The method.
  if (head.method != route->allow) {
    Answer answer = ErrorAnswer(405, "不支持这个方法");
    answer.headers.emplace_back("Allow", route->allow);
    return answer;
  }
  // 9. CSRF: state changes carry the session's token in a header.
  const bool changes_state =
      head.method == "POST" || head.method == "PUT" || head.method == "DELETE";
  // Login is exempt because no session or token exists before it.
  if (changes_state && route->id != RouteId::kLogin &&
      (session == nullptr || !head.csrf || !SameSecret(*head.csrf, session->csrf))) {
    return ErrorAnswer(403, "页面已过期，请刷新后再试");
  }
  // 10. Bodies are JSON.
  if (route->has_body && !(head.content_type && IsJsonType(*head.content_type))) {
    return ErrorAnswer(415, "请求必须是 JSON");
  }
  return std::nullopt;
}

Answer ConsoleApp::Respond(const RequestHead& head, std::string_view body) {
  // Respond expects Screen to have passed the request. For "/api/users?page=2" the path is
  // "/api/users" and the query is "page=2"; with no '?' the query is empty.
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
      // The session ends if the cookie names one, and the expired cookie is sent either way so the
      // browser drops it.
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
      return SaveNames(true, body);
    case RouteId::kTitles:
      return SaveNames(false, body);
    case RouteId::kUsers:
      return Users(query);
    case RouteId::kLeaderboards:
      return Leaderboards();
    case RouteId::kStatus:
      return Status();
  }
  return ErrorAnswer(404, kNotFound);
}

Answer ConsoleApp::SessionState(const RequestHead& head) {
  const Sessions::Session* session = nullptr;
  if (const auto cookie = CookieValue(head.cookie, "session")) {
    session = sessions_.Find(*cookie, options_.now());
  }
  // csrf is null when logged out, and password_required tells the page whether the configured
  // password is empty.
  return JsonAnswer(200, {{"logged_in", session != nullptr},
                          {"csrf", session != nullptr ? json(session->csrf) : json(nullptr)},
                          {"password_required", !options_.password.empty()}});
}

Answer ConsoleApp::Login(const RequestHead& head, std::string_view body) {
  const auto now = options_.now();
  // The lockout is checked before the body is read, so a locked client gets 429 even for a
  // malformed request.
  if (const auto wait = logins_.LockedFor(head.client_address, now)) {
    Answer answer = ErrorAnswer(429, "登录失败次数太多，请 " + std::to_string(*wait) + " 秒后再试");
    // The error body is parsed again to add retry_after, so the page can read the wait in seconds
    // beside the message.
    json data = json::parse(answer.body);
    data["retry_after"] = *wait;
    answer.body = Dump(data);
    answer.headers.emplace_back("Retry-After", std::to_string(*wait));
    return answer;
  }
  // Bodies with invalid UTF-8 are refused before parsing. Parsing with exceptions off marks bad
  // JSON as discarded instead of throwing.
  if (text::FindInvalidUtf8(body) != std::string_view::npos) return ErrorAnswer(400, kBadJson);
  const json request = json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return ErrorAnswer(400, kBadJson);
  const auto password = request.find("password");
  if (password == request.end() || !password->is_string()) {
    return ErrorAnswer(400, "需要填写密码", "password");
  }
  // When no password is configured, any string is accepted. Only a wrong password counts as a
  // failed attempt; malformed bodies do not.
  if (!options_.password.empty() &&
      !SameSecret(password->get_ref<const std::string&>(), options_.password)) {
    logins_.Failed(head.client_address, now);
    return ErrorAnswer(401, "密码不对");
  }
  logins_.Succeeded(head.client_address);
  // The cookie is set HttpOnly, so the CSRF token is returned in the body, where the page can read
  // it.
  const Sessions::Session& session = sessions_.Create(now);
  Answer answer = JsonAnswer(200, {{"csrf", session.csrf}});
  answer.headers.emplace_back("Set-Cookie",
                              "session=" + session.cookie + "; HttpOnly; SameSite=Strict; Path=/");
  return answer;
}

Answer ConsoleApp::Settings() const {
  return JsonAnswer(200, {{"levels", Utf8Names(records::ReadLevelNames())},
                          {"titles", Utf8Names(records::ReadTitles())}});
}

Answer ConsoleApp::SaveNames(bool levels, std::string_view body) {
  const std::string_view field = levels ? "levels" : "titles";
  const std::string_view label = levels ? "等级" : "称号";
  const std::size_t count = levels ? records::kLevelCount : records::kTitleCount;
  if (text::FindInvalidUtf8(body) != std::string_view::npos) return ErrorAnswer(400, kBadJson);
  const json request = json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return ErrorAnswer(400, kBadJson);
  const auto names = request.find(field);
  // The array must have exactly count entries, so moving them into the fixed-size array below
  // fills every slot.
  if (names == request.end() || !names->is_array() || names->size() != count) {
    return ErrorAnswer(400, "需要 " + std::to_string(count) + " 个" + std::string(label), field);
  }
  std::vector<std::string> gbk;
  for (std::size_t i = 0; i < count; ++i) {
    // Errors point at one entry: index 2 of levels gives the field "levels[2]" and the label
    // "等级3".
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
    // The length limit applies to the GBK bytes, the form that is stored.
    if (converted.text.size() > records::LongestValue()) {
      return ErrorAnswer(
          400, name + " 太长（最多 " + std::to_string(records::LongestValue()) + " 字节）", at);
    }
    // Every entry is checked before anything is written, so one bad name leaves all stored names
    // unchanged.
    gbk.push_back(std::move(converted.text));
  }
  if (levels) {
    std::array<std::string, records::kLevelCount> values;
    std::move(gbk.begin(), gbk.end(), values.begin());
    records::WriteLevelNames(values);
    // The answer reads the names back from storage, so the page shows what was actually written.
    return JsonAnswer(200, {{"levels", Utf8Names(records::ReadLevelNames())}});
  }
  std::array<std::string, records::kTitleCount> values;
  std::move(gbk.begin(), gbk.end(), values.begin());
  records::WriteTitles(values);
  return JsonAnswer(200, {{"titles", Utf8Names(records::ReadTitles())}});
}

UserTable& ConsoleApp::CurrentUsers() {
  const records::FileStamps stamps = records::CurrentStamps();
  // The table is rebuilt when none exists, when the records' stamps changed, or while they are not
  // settled, so a change caught midway is read again on the next request.
  if (users_ == nullptr || users_stamps_ != stamps || !stamps.Settled()) {
    std::vector<UserRow> rows;
    // Reserving an eighth more than the previous count (800 old rows reserve 900) leaves room for
    // growth.
    if (users_ != nullptr) rows.reserve(users_->rows().size() + users_->rows().size() / 8);
    records::ForEachUser([&](const records::StoredUser& user) { rows.push_back(MakeRow(user)); });
    users_ = std::make_unique<UserTable>(std::move(rows));
    users_stamps_ = stamps;
  }
  return *users_;
}

namespace {

std::string LevelName(const UserRow& row,
                      const std::array<std::string, records::kLevelCount>& names) {
  // Slot 0 means no level and gives an empty name; slot k reads entry k-1.
  return row.level_slot > 0 ? names[static_cast<std::size_t>(row.level_slot - 1)] : std::string();
}

std::string TitleName(const UserRow& row,
                      const std::array<std::string, records::kTitleCount>& titles) {
  return row.title_slot > 0 ? titles[static_cast<std::size_t>(row.title_slot - 1)] : std::string();
}

template <std::size_t N>
std::array<std::string, N> ToUtf8(const std::array<std::string, N>& gbk) {
  std::array<std::string, N> utf8;
  for (std::size_t i = 0; i < N; ++i) utf8[i] = text::GbkToUtf8(gbk[i]);
  return utf8;
}

}  // namespace

Answer ConsoleApp::Users(std::string_view query_text) {
  UserQuery query;
  // A query error is returned as a 400 with its message and the field at fault.
  if (const auto error = ParseUserQuery(query_text, query)) {
    return ErrorAnswer(400, error->message, error->field);
  }
  // Level and title names are read fresh on each request, while the rows come from the cached
  // table.
  const auto levels = ToUtf8(records::ReadLevelNames());
  const auto titles = ToUtf8(records::ReadTitles());
  const UserTable::Page page = CurrentUsers().Find(query);
  json users = json::array();
  for (const UserRow* row : page.rows) {
    users.push_back({{"qq", row->qq},
                     {"feed_count", NullOr(row->feed_count)},
                     {"experience", NullOr(row->experience)},
                     {"level", LevelName(*row, levels)},
                     {"last_feed", row->last_feed ? json(*row->last_feed) : json(nullptr)},
                     {"work_count", NullOr(row->work_count)},
                     {"total_wage", Wage(row->total_wage)},
                     {"title", TitleName(*row, titles)}});
  }
  return JsonAnswer(200, {{"total", page.total},
                          {"page", query.page},
                          {"per_page", query.per_page},
                          {"users", std::move(users)}});
}

Answer ConsoleApp::Leaderboards() {
  const auto levels = ToUtf8(records::ReadLevelNames());
  const auto titles = ToUtf8(records::ReadTitles());
  UserTable& table = CurrentUsers();
  json experience = json::array();
  // Each board takes the top ten rows by its own key.
  for (const UserRow* row : table.Top(SortKey::kExperience, 10)) {
    experience.push_back(
        {{"qq", row->qq}, {"experience", *row->experience}, {"level", LevelName(*row, levels)}});
  }
  json wage = json::array();
  for (const UserRow* row : table.Top(SortKey::kTotalWage, 10)) {
    wage.push_back({{"qq", row->qq},
                    {"total_wage", Wage(row->total_wage)},
                    {"title", TitleName(*row, titles)}});
  }
  const auto counts = table.LevelCounts();
  json buckets = json::array();
  // Buckets run from "none" through the numbered slots to "top", each with its count from
  // LevelCounts.
  buckets.push_back({{"slot", "none"}, {"name", "未到等级"}, {"count", counts[0]}});
  for (std::size_t slot = 1; slot <= records::kLevelCount; ++slot) {
    buckets.push_back({{"slot", slot}, {"name", levels[slot - 1]}, {"count", counts[slot]}});
  }
  buckets.push_back({{"slot", "top"}, {"name", "巅峰"}, {"count", counts[11]}});
  return JsonAnswer(200, {{"experience", std::move(experience)},
                          {"wage", std::move(wage)},
                          {"levels", std::move(buckets)}});
}

Answer ConsoleApp::Status() const {
  const RunStatus::Snapshot state = status_.Take();
  // The transport's enum value picks the entry, and the null entry is sent as JSON null.
  static constexpr const char* kTransports[] = {nullptr, "reverse_ws", "forward_ws", "http_post"};
  const char* transport = kTransports[static_cast<int>(state.transport)];
  json commands = json::array();
  for (const auto& [name, answered] : state.commands) {
    commands.push_back({{"name", name}, {"answered", answered}});
  }
  json kicks = json::array();
  for (const RunStatus::Kick& kick : state.kicks) {
    // Kick times go through IsoTime, so they appear as local time with the zone offset.
    kicks.push_back({{"time", IsoTime(kick.time)},
                     {"group", kick.group},
                     {"operator", kick.operator_qq},
                     {"target", kick.target},
                     {"allowed", kick.allowed},
                     {"reason", kick.reason}});
  }
  // enabled is false only when the transport is kNone.
  const bool enabled = state.transport != RunStatus::Transport::kNone;
  return JsonAnswer(
      200, {{"started_at", IsoTime(state.started_at)},
            {"onebot",
             {{"enabled", enabled},
              {"transport", transport != nullptr ? json(transport) : json(nullptr)},
              {"connected", state.connected},
              {"connected_since",
               state.connected_since ? json(IsoTime(*state.connected_since)) : json(nullptr)},
              {"reconnects", state.reconnects}}},
            {"messages_seen", state.messages_seen},
            {"commands", std::move(commands)},
            {"kicks", std::move(kicks)},
            {"settings_warnings", state.settings_warnings}});
}

}  // namespace robothost::console
