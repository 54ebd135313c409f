// The console's answers, decided without sockets: the order of the checks every request goes
// through (host, target, assets, origin, session, route, size, method, CSRF, type, body), the
// session and login routes with their limits, and the JSON of the settings, users,
// leaderboards, status and groups routes and one user's edits over the real profile files. The
// server feeds it parsed requests and writes what it returns; what it refuses goes to the log
// through RefusalLog. One thread at a time: Respond runs on the records thread, which makes every
// store call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/command_gate.h"
#include "host/core/run_status.h"
#include "host/records/audit_log.h"
#include "host/records/record_files.h"
#include "host/records/records.h"
#include "host/records/users.h"
#include "host/webconsole/refusals.h"
#include "host/webconsole/sessions.h"

namespace robothost::webconsole {

// The most body bytes a request may carry, the answer to a body over it, and its words in the
// log.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
inline constexpr std::string_view kBodyTooLarge = "请求太大（最多 64 KiB）";
inline constexpr std::string_view kBodyTooLargeDetail = "（413：正文超过 64 KiB）";

// The headers every answer carries, errors and assets included.
inline constexpr std::pair<std::string_view, std::string_view> kSecurityHeaders[] = {
    {"Cache-Control", "no-store"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
     "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
};

// What decides a request, from its request line and header block.
struct RequestHead {
  std::string method;                       // as sent, e.g. "GET"
  std::string target;                       // the request target as sent
  std::optional<std::string> host;          // Host
  std::string cookie;                       // Cookie (all of them, joined by "; ")
  std::optional<std::string> csrf;          // X-CSRF-Token
  std::optional<std::string> origin;        // Origin
  std::optional<std::string> content_type;  // Content-Type
  std::optional<std::string> if_match;      // If-Match: the version a save was edited from
  std::optional<std::uint64_t> content_length;
  std::string client_address;  // the peer's address, the key of the login limit
};

struct Answer {
  unsigned status = 200;
  std::string content_type;  // empty: no body
  std::string body;
  // Allow, Set-Cookie, Retry-After, ETag
  std::vector<std::pair<std::string, std::string>> headers;
  bool omit_body = false;  // HEAD: the length of `body` is announced, the body is not sent
};

// The most bytes a restore's zip may have, and the answer to one over it.
inline constexpr std::size_t kMaxRestoreBytes = 64 * 1024 * 1024;
inline constexpr std::string_view kRestoreTooLarge = "备份文件太大（最多 64 MiB）";

// The most entries one read of the audit log answers.
inline constexpr std::size_t kMostAuditEntries = 500;

// The error answer {"error": message[, "field": field]}.
Answer ErrorAnswer(unsigned status, std::string_view message, std::string_view field = {});

class ConsoleApp {
 public:
  struct Options {
    std::string password;    // UTF-8; empty: any password logs in
    bool check_host = true;  // the console listens on loopback: only loopback names in Host
    std::function<std::string()> new_token = RandomToken;
    std::function<SteadyClock::time_point()> now = SteadyClock::now;
    std::function<void(std::string_view)> log = [](std::string_view) {};  // one warning line
    // The groups' switches (outliving the app); null: the groups routes answer 404.
    CommandGate* gate = nullptr;
    // Where every change made through the console is noted (outliving the app); null: nowhere,
    // and the audit route answers 404.
    std::shared_ptr<records::AuditLog> audit;
    // Where a restore keeps the state it replaces (UTF-8; created when missing); empty: restores
    // are refused.
    std::string backups_directory;
  };

  // `users` is the records thread's table of users, shared with the host's chat commands.
  ConsoleApp(Options options, RunStatus& status, records::UserCache& users);

  // The first look at a request, before its body is read: an answer here is final and the
  // body is never read. Nothing: read the body (at most kMaxBodyBytes) and call Respond.
  std::optional<Answer> Screen(const RequestHead& head);

  // The most body bytes the request's route takes, and the answer to a body over it.
  std::size_t BodyLimit(const RequestHead& head) const;
  Answer TooLarge(const RequestHead& head) const;

  // The answer to a request that Screen let through, with its body.
  Answer Respond(const RequestHead& head, std::string_view body);

  // Where the server notes what it refuses itself (connections, sizes, slow requests).
  RefusalLog& refusals() { return refusals_; }

 private:
  struct Route;
  const Route* FindRoute(std::string_view path) const;
  // The live session of the request's cookie, or null.
  const Sessions::Session* CookieSession(const RequestHead& head);
  Answer Login(const RequestHead& head, std::string_view body);
  Answer SessionState(const RequestHead& head);
  Answer Settings() const;
  // Which numbered names a save writes: the ten level names or the five work titles.
  enum class NameTable { kLevels, kTitles };
  Answer SaveNames(NameTable table, const RequestHead& head, std::string_view body);
  Answer Users(std::string_view query);
  // Every user the query finds (its page and page size aside), in its order, as CSV.
  Answer UsersCsv(std::string_view query);
  // One user's values, and their checked change and deletion.
  Answer User(std::string_view qq) const;
  Answer SaveUser(std::string_view qq, const RequestHead& head, std::string_view body);
  Answer DeleteUser(std::string_view qq, const RequestHead& head);
  Answer Leaderboards();
  Answer Status() const;
  Answer Groups() const;
  Answer SwitchGroup(const RequestHead& head, std::string_view body);
  // The host's recent log entries, newest first: ?level=<lowest level>.
  Answer RecentLog(std::string_view query) const;
  // The audit log's newest entries.
  Answer Audit(std::string_view query) const;
  // Notes a change in the audit log: what (`change`, `target`) went from `from` to `to`, when
  // and from which address; a failure to note it goes to the log.
  void NoteChange(const RequestHead& head, std::string_view change, std::string_view target,
                  nlohmann::json from, nlohmann::json to);
  // A zip of the record and settings files at one moment, named with the date and time.
  Answer Backup() const;
  // Replaces the record and settings files by those of a backup's zip, every file checked
  // first and the current files kept in the backups directory.
  Answer Restore(const RequestHead& head, std::string_view body);

  Options options_;
  RunStatus& status_;
  RefusalLog refusals_;
  Sessions sessions_;
  LoginLimiter logins_;
  OverallLoginLimit all_logins_;
  records::UserCache& users_;
};

// A time as ISO 8601 in the local zone with its UTC offset, to the second.
std::string IsoTime(std::chrono::system_clock::time_point time);

}  // namespace robothost::webconsole
