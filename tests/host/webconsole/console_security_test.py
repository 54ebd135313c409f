#!/usr/bin/python3
"""The console's security table: attacks against a running console server, each with the status
it must answer, over raw HTTP/1.1 so that every request target and header goes out as written.

    console_security_test.py --url http://127.0.0.1:PORT --password PW [--request-timeout S]

Every response, whatever its status, must carry the security headers; every cookie must be
HttpOnly and SameSite=Strict. Requests that would change the level names or titles if a check
were missing carry changed names, and the settings must read the same at the end. Then come
sockets held open idle or dripping bytes while the operator's requests must still be answered
(the rows wait about three request timeouts: give the server a short one, the --request-timeout
it was started with). The last rows lock this address out of logging in (the failed-login
limit) and then, from a hundred loopback addresses, pause every login (the limit over all
addresses), so run it on a server of its own or after everything else. Needs only Python's
standard library.
Exit status: 0 every row passed, 1 a row failed or the server could not be reached.
"""
import argparse
import io
import ipaddress
import json
import re
import secrets
import socket
import sys
import threading
import time
import urllib.parse
import zipfile

BODY_LIMIT = 64 * 1024
READ_SECONDS = 10
CSP = ("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
       "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'")
ROUTES_NEEDING_SESSION = (
    ("GET", "/api/settings"), ("PUT", "/api/settings/levels"), ("PUT", "/api/settings/titles"),
    ("GET", "/api/users"), ("GET", "/api/leaderboards"), ("GET", "/api/status"),
    ("GET", "/api/backup"), ("POST", "/api/logout"), ("GET", "/api/audit"),
)
DEEP = "../" * 12  # from any directory up to the root
TRAVERSALS = (
    "/" + DEEP + "etc/passwd", "/" + DEEP.replace("/", "%2f") + "etc%2fpasswd",
    "/" + DEEP.replace(".", "%2e") + "etc/passwd", "/vendor/" + DEEP + "etc/passwd",
    "/" + DEEP.replace("/", "\\") + "windows\\win.ini",
    "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/..%2fconsole.js", "/vendor/../../x",
    "/vendor/..%2f..%2fetc%2fpasswd", "/%2e%2e%2f%2e%2e%2fetc%2fpasswd",
    "/console.js/../../../etc/passwd", "/..\\..\\windows\\win.ini",
    "/%5c..%5c..%5cwindows%5cwin.ini", "/console.js%00.html", "//etc/passwd", "/etc/passwd",
    "/index.html", "/.git/config", "/%2fetc%2fpasswd", "/..%c0%af..%c0%afetc/passwd",
)
LOGIN_ATTEMPTS = 30  # the failed-login limit must answer 429 within this many wrong passwords
FIRST_TRIES = 3      # ... and not before this many, so a typo does not lock an operator out
HELD_SOCKETS = 80    # idle and byte-dripping sockets an attacker keeps open, reopening at once
PER_ADDRESS = 16     # the most connections one address may hold
GUESSING_ADDRESSES = 100  # loopback source addresses of the spread-out guessing
GUESSES_EACH = 4          # wrong passwords from each, under the per-address limit
FREE_FAILURES = 20        # wrong passwords a minute before every login waits


class Failure(Exception):
    pass


class Response:
    def __init__(self, status, headers, body, failure=None):
        self.status = status
        self.headers = headers  # [(lower-case name, value)]
        self.body = body
        self.failure = failure  # why there is no answer (status 0), or None

    def header(self, name):
        values = self.all(name)
        return values[0] if values else None

    def all(self, name):
        return [value for key, value in self.headers if key == name.lower()]

    def json(self):
        try:
            return json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None

    def cookie(self, name="session"):
        """The value that Set-Cookie gives `name`, or None."""
        for header in self.all("set-cookie"):
            key, _, rest = header.partition("=")
            if key.strip() == name:
                return rest.split(";", 1)[0].strip()
        return None


class Server:
    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        if parts.scheme != "http" or not parts.hostname:
            raise Failure("--url must be an http:// URL, not %r" % url)
        self.host = parts.hostname
        self.port = parts.port or 80
        self.netloc = parts.netloc
        try:
            self.loopback = self.host == "localhost" or ipaddress.ip_address(self.host).is_loopback
        except ValueError:
            self.loopback = False

    def connect(self, source=None, timeout=READ_SECONDS):
        """A fresh connection, from the loopback address `source` when given."""
        try:
            return socket.create_connection((self.host, self.port), timeout=timeout,
                                            source_address=(source, 0) if source else None)
        except OSError as error:
            raise Failure("cannot connect to %s: %s" % (self.netloc, error))

    def send(self, method, target, headers=(), body=b"", host=None, content_length=None,
             source=None):
        """One request on a fresh connection; returns the Response, whose status is 0 when no
        answer came (the reason in its `failure`)."""
        lines = ["%s %s HTTP/1.1" % (method, target), "Host: %s" % (host or self.netloc),
                 "Connection: close"]
        lines += ["%s: %s" % pair for pair in headers]
        if body or method in ("POST", "PUT") or content_length is not None:
            lines.append("Content-Length: %d" % (len(body) if content_length is None
                                                 else content_length))
        head = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")
        try:
            connection = self.connect(source)
        except Failure as failure:
            return Response(0, [], b"", str(failure))
        try:
            try:
                connection.sendall(head + body)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the server may answer and close before reading all of a refused body
            return read_response(connection, method)
        except Failure as failure:
            return Response(0, [], b"", str(failure))
        finally:
            connection.close()


def read_response(connection, method):
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
        head, separator, rest = data.partition(b"\r\n\r\n")
        if not separator:
            raise Failure("no complete answer (%d bytes before the connection closed)"
                          % len(data))
        lines = head.decode("latin-1").split("\r\n")
        match = re.match(r"HTTP/1\.[01] (\d{3})", lines[0])
        if not match:
            raise Failure("not an HTTP answer: %r" % lines[0])
        status = int(match.group(1))
        headers = []
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers.append((name.strip().lower(), value.strip()))
        lengths = [value for name, value in headers if name == "content-length"]
        chunked = any(name == "transfer-encoding" and "chunked" in value.lower()
                      for name, value in headers)
        if method == "HEAD" or status in (204, 304):
            return Response(status, headers, b"")
        if lengths:
            want = int(lengths[0])
            while len(rest) < want:
                chunk = connection.recv(65536)
                if not chunk:
                    raise Failure("the body ended after %d of %d bytes" % (len(rest), want))
                rest += chunk
            return Response(status, headers, rest[:want])
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            rest += chunk
        return Response(status, headers, dechunk(rest) if chunked else rest)
    except socket.timeout:
        raise Failure("no answer within %d s" % READ_SECONDS)
    except ConnectionResetError:
        raise Failure("the server reset the connection instead of answering (%d bytes read)"
                      % len(data))


def dechunk(data):
    body = b""
    while data:
        size_line, _, data = data.partition(b"\r\n")
        size = int(size_line.split(b";")[0], 16)
        if size == 0:
            break
        body, data = body + data[:size], data[size + 2:]
    return body


# ---- What every answer must carry ----

def header_problems(response):
    problems = []
    policy = response.header("content-security-policy")
    if policy != CSP:
        problems.append("Content-Security-Policy is %r" % policy)
    if (response.header("x-content-type-options") or "").lower() != "nosniff":
        problems.append("X-Content-Type-Options is %r" % response.header("x-content-type-options"))
    if (response.header("referrer-policy") or "").lower() != "no-referrer":
        problems.append("Referrer-Policy is %r" % response.header("referrer-policy"))
    if "no-store" not in (response.header("cache-control") or "").lower():
        problems.append("Cache-Control is %r" % response.header("cache-control"))
    for name in ("access-control-allow-origin", "access-control-allow-credentials"):
        if response.header(name) is not None:
            problems.append("%s: %s (no cross-origin access)" % (name, response.header(name)))
    for cookie in response.all("set-cookie"):
        attributes = [part.strip().lower() for part in cookie.split(";")[1:]]
        if "httponly" not in attributes:
            problems.append("cookie without HttpOnly: %s" % cookie)
        if "samesite=strict" not in attributes:
            problems.append("cookie without SameSite=Strict: %s" % cookie)
        if "path=/" not in attributes:
            problems.append("cookie without Path=/: %s" % cookie)
        if any(attribute.startswith("domain=") for attribute in attributes):
            problems.append("cookie with a Domain (it must stay with this host): %s" % cookie)
    return problems


# ---- Checks on one answer's body, for the table's last column ----

def error_json(response):
    data = response.json()
    if not isinstance(data, dict) or not isinstance(data.get("error"), str) or not data["error"]:
        return "the body is not {\"error\": \"...\"}: %r" % response.body[:200]
    return None


def names_field(field, label):
    def check(response):
        data = response.json()
        if not isinstance(data, dict):
            return "the body is not JSON: %r" % response.body[:200]
        if data.get("field") != field:
            return "field is %r, expected %r (error %r)" % (data.get("field"), field,
                                                           data.get("error"))
        if label and label not in (data.get("error") or ""):
            return "the error %r does not name %s" % (data.get("error"), label)
        return None
    return check


def no_file(response):
    for leak in (b"root:", b"[fonts]", b"[extensions]", b"[core]", b"<!doctype", b"use strict"):
        if leak in response.body.lower():
            return "the body holds %r: a file was served" % leak.decode()
    return None


def content_type(prefixes):
    def check(response):
        value = (response.header("content-type") or "").lower()
        if not value.startswith(prefixes):
            return "Content-Type is %r" % value
        return None
    return check


class Table:
    def __init__(self):
        self.failed = 0
        self.passed = 0

    def row(self, name, expect, response, *checks):
        if response.failure:
            self.record(name, expect, [response.failure])
            return response
        problems = []
        if response.status != expect:
            problems.append("answered %d, expected %d (body %r)"
                            % (response.status, expect, response.body[:160]))
        problems += header_problems(response)
        problems += [problem for problem in (check(response) for check in checks) if problem]
        self.record(name, expect, problems)
        return response

    def record(self, name, expect, problems):
        if problems:
            self.failed += 1
            print("FAIL %s %s\n       %s" % (expect, name, "\n       ".join(problems)),
                  flush=True)
        else:
            self.passed += 1
            print("ok   %s %s" % (expect, name), flush=True)

    def fact(self, name, problem):
        self.record(name, "-", [problem] if problem else [])


def json_body(value):
    return json.dumps(value, ensure_ascii=False).encode("utf-8")


def run(server, password, request_timeout):
    table = Table()
    send = server.send

    def login(cookie=None):
        headers = [("Content-Type", "application/json")]
        if cookie:
            headers.append(("Cookie", cookie))
        response = send("POST", "/api/login", headers, json_body({"password": password}))
        data = response.json() or {}
        if response.status == 429:
            raise Failure("the server has locked this address out of logging in (429, %r s "
                          "left): give this test a server of its own" % data.get("retry_after"))
        if response.status != 200 or not response.cookie() or not data.get("csrf"):
            raise Failure("logging in with --password answered %d %r, Set-Cookie %r %s"
                          % (response.status, response.body[:200], response.all("set-cookie"),
                             response.failure or ""))
        return response, response.cookie(), data["csrf"]

    answer = send("GET", "/api/session")
    session = answer.json()
    if not isinstance(session, dict):
        raise Failure("GET /api/session does not answer JSON: %r %s"
                      % (answer.body[:200], answer.failure or ""))
    if session.get("password_required") is False:
        raise Failure("the server asks for no password; run this against one that does")
    first, cookie, csrf = login()
    _, other_cookie, other_csrf = login()
    _, dead_cookie, dead_csrf = login()
    table.row("logout answers 204 and clears the cookie", 204, send(
        "POST", "/api/logout", [("Cookie", "session=" + dead_cookie),
                                ("X-CSRF-Token", dead_csrf)]),
        lambda r: None if r.cookie() == "" and re.search(
            r"max-age=0|expires=", ";".join(r.all("set-cookie")).lower())
        else "Set-Cookie %r does not clear the session" % r.all("set-cookie"))
    table.row("login answers 200 with a session cookie", 200, first)

    me = [("Cookie", "session=" + cookie)]
    me_csrf = me + [("X-CSRF-Token", csrf)]
    as_json = [("Content-Type", "application/json")]
    stored = send("GET", "/api/settings", me_csrf).json()
    if not isinstance(stored, dict) or len(stored.get("levels", [])) != 10:
        raise Failure("GET /api/settings does not answer 10 levels: %r" % stored)
    # Names a missing check would let through: each differs from what is stored.
    changed_levels = ["攻击%d" % i for i in range(1, 11)]
    changed_titles = ["攻击称号%d" % i for i in range(1, 6)]
    levels_body = json_body({"levels": changed_levels})
    titles_body = json_body({"titles": changed_titles})

    # -- Tokens and cookies --
    table.fact("session cookie has at least 128 bits (22 base64 characters)",
               None if len(cookie) >= 22 else "the cookie %r is short" % cookie)
    table.fact("each login gets its own cookie and CSRF token",
               None if cookie != other_cookie and csrf != other_csrf else "a value repeats")
    table.fact("the CSRF token is not the cookie", None if csrf != cookie else "they are equal")
    fixated = "fixated" + "0" * 40
    _, given, _ = login("session=" + fixated)
    table.fact("a login does not adopt a cookie the client brought",
               None if given != fixated else "the server kept the fixated cookie")
    table.row("the brought cookie opens nothing", 401,
              send("GET", "/api/settings", [("Cookie", "session=" + fixated)]), error_json)

    # -- Static assets and the public routes --
    table.row("GET / is the page", 200, send("GET", "/"), content_type(("text/html",)))
    table.row("GET /console.js", 200, send("GET", "/console.js"),
              content_type(("text/javascript", "application/javascript")))
    table.row("GET /console.css", 200, send("GET", "/console.css"), content_type(("text/css",)))
    table.row("GET /api/session without a cookie: logged out", 200, send("GET", "/api/session"),
              lambda r: None if r.json() and r.json().get("logged_in") is False and
              "csrf" not in r.json() else "answers %r" % r.json())
    # The token comes with the login only: a cookie (which any server on this host may be
    # sent) neither fetches it nor counts as logged in, nor reads anything on its own.
    table.row("a cookie alone: GET /api/session gives no token", 200,
              send("GET", "/api/session", me),
              lambda r: None if r.json() and r.json().get("logged_in") is False and
              "csrf" not in r.json() and csrf not in r.body.decode("utf-8", "replace")
              else "answers %r" % r.json())
    table.row("cookie and token: GET /api/session says logged in", 200,
              send("GET", "/api/session", me_csrf),
              lambda r: None if r.json() and r.json().get("logged_in") is True and
              "csrf" not in r.json() else "answers %r" % r.json())
    for route in ("/api/settings", "/api/users", "/api/leaderboards", "/api/status",
                  "/api/backup", "/api/audit"):
        table.row("a cookie alone: GET %s" % route, 403, send("GET", route, me), error_json)
        table.row("a cookie with another session's token: GET %s" % route, 403,
                  send("GET", route, me + [("X-CSRF-Token", other_csrf)]), error_json)
        table.row("cookie and token: GET %s" % route, 200, send("GET", route, me_csrf))

    # -- No session: 401 on every route that needs one --
    for method, route in ROUTES_NEEDING_SESSION:
        body = levels_body if route.endswith("levels") else titles_body if route.endswith(
            "titles") else b""
        table.row("no cookie: %s %s" % (method, route), 401,
                  send(method, route, [("X-CSRF-Token", csrf)] + as_json, body), error_json)
    table.row("no cookie: an unknown /api/ route", 401, send("GET", "/api/nothing"))
    bad_cookies = (
        ("a forged cookie", "session=" + secrets.token_urlsafe(32)),
        ("the cookie with its last character changed",
         "session=" + cookie[:-1] + ("A" if cookie[-1] != "A" else "B")),
        ("the cookie of a logged-out session", "session=" + dead_cookie),
        ("an empty cookie", "session="),
        ("the cookie under another name", "sid=" + cookie),
    )
    for name, value in bad_cookies:
        table.row(name + ": GET /api/settings", 401,
                  send("GET", "/api/settings", [("Cookie", value)]), error_json)
        table.row(name + ": PUT /api/settings/levels", 401, send(
            "PUT", "/api/settings/levels", [("Cookie", value), ("X-CSRF-Token", csrf)] + as_json,
            levels_body), error_json)
    table.row("a forged cookie: /api/session says logged out", 200, send(
        "GET", "/api/session", [("Cookie", "session=" + secrets.token_urlsafe(32))]),
        lambda r: None if r.json() and r.json().get("logged_in") is False else
        "answers %r" % r.json())

    # -- CSRF: a session without its token changes nothing --
    csrf_cases = (
        ("no X-CSRF-Token", "/api/settings/levels", me, levels_body),
        ("a wrong X-CSRF-Token", "/api/settings/levels",
         me + [("X-CSRF-Token", secrets.token_urlsafe(32))], levels_body),
        ("another session's X-CSRF-Token", "/api/settings/levels",
         me + [("X-CSRF-Token", other_csrf)], levels_body),
        ("an empty X-CSRF-Token", "/api/settings/levels", me + [("X-CSRF-Token", "")],
         levels_body),
        ("the token in the URL", "/api/settings/levels?csrf=" + csrf, me, levels_body),
        ("the token in the body", "/api/settings/levels", me,
         json_body({"levels": changed_levels, "csrf": csrf})),
        ("no X-CSRF-Token", "/api/settings/titles", me, titles_body),
    )
    for name, route, headers, body in csrf_cases:
        table.row("%s: PUT %s" % (name, route.split("?")[0]), 403,
                  send("PUT", route, headers + as_json, body), error_json)
    table.row("no X-CSRF-Token: POST /api/logout", 403, send("POST", "/api/logout", me),
              error_json)
    table.row("... and the session still works", 200, send("GET", "/api/settings", me_csrf))

    # -- Bodies that are not JSON are refused before they are read as settings --
    for name, value in (("text/plain", "text/plain"),
                        ("a form", "application/x-www-form-urlencoded")):
        table.row("%s body: PUT /api/settings/levels" % name, 415, send(
            "PUT", "/api/settings/levels", me_csrf + [("Content-Type", value)], levels_body),
            error_json)
    table.row("no Content-Type: PUT /api/settings/levels", 415,
              send("PUT", "/api/settings/levels", me_csrf, levels_body), error_json)
    table.row("a login as a form post", 415, send(
        "POST", "/api/login", [("Content-Type", "application/x-www-form-urlencoded")],
        ("password=" + urllib.parse.quote(password)).encode()), error_json)

    # -- Names the files cannot hold: 400 naming the field; no name of the save is written --
    def with_level(index, value):
        values = list(changed_levels)
        values[index] = value
        return json_body({"levels": values})

    def with_title(index, value):
        values = list(changed_titles)
        values[index] = value
        return json_body({"titles": values})

    invalid = (
        ("an emoji in 等级3", "levels", with_level(2, "坏😀"), "levels[2]", "等级3"),
        ("Hangul (not in GBK) in 等级3", "levels", with_level(2, "한글"), "levels[2]", "等级3"),
        ("a GB18030-only character in 等级3", "levels", with_level(2, "𠀀"), "levels[2]",
         "等级3"),
        ("a line feed in 称号2", "titles", with_title(1, "打工\n新人"), "titles[1]", "称号2"),
        ("a carriage return in 称号5", "titles", with_title(4, "大亨\r"), "titles[4]", "称号5"),
        ("a NUL in 等级10", "levels", with_level(9, "神\u0000兽"), "levels[9]", "等级10"),
        ("a number for 等级1", "levels", with_level(0, 5), "levels[0]", "等级1"),
        ("a name longer than the store reads back (10,240 bytes)", "levels",
         with_level(0, "长" * 5120), "levels[0]", "等级1"),
        ("nine levels", "levels", json_body({"levels": changed_levels[:9]}), "levels", None),
        ("eleven levels", "levels", json_body({"levels": changed_levels + ["多"]}), "levels",
         None),
        ("titles as one string", "titles", json_body({"titles": "称号"}), "titles", None),
        ("levels sent to the titles route", "titles", levels_body, "titles", None),
    )
    for name, route, body, field, label in invalid:
        table.row(name, 400, send("PUT", "/api/settings/" + route, me_csrf + as_json, body),
                  names_field(field, label))
    for name, body in (("a body that is not JSON", b'{"levels": ['),
                       ("a JSON array", b"[]"),
                       ("bytes that are not UTF-8", b'{"levels": ["\xff\xfe"]}')):
        table.row(name + ": PUT /api/settings/levels", 400,
                  send("PUT", "/api/settings/levels", me_csrf + as_json, body), error_json)

    # -- Versions: a save names the version it was edited from, in If-Match only --
    tag = send("GET", "/api/settings", me_csrf).header("etag")
    table.fact("GET /api/settings carries an ETag", None if tag and tag.startswith('"') else
               "ETag %r" % tag)
    for name, extra, target, status in (
            ("no If-Match", [], "/api/settings/levels", 428),
            ("the version in the URL", [], "/api/settings/levels?if_match=" +
             urllib.parse.quote(tag or ""), 428),
            ("a made-up If-Match", [("If-Match", '"0000000000000000"')], "/api/settings/levels",
             412),
            ("If-Match: *", [("If-Match", "*")], "/api/settings/titles", 412),
            ("a weak If-Match", [("If-Match", "W/" + (tag or ""))], "/api/settings/levels", 412)):
        body = titles_body if "titles" in target else levels_body
        table.row("%s: PUT %s" % (name, target.split("?")[0]), status,
                  send("PUT", target, me_csrf + as_json + extra, body), error_json)
    table.row("the current If-Match saves (the names as stored)", 200,
              send("PUT", "/api/settings/titles", me_csrf + as_json + [("If-Match", tag or "")],
                   json_body({"titles": stored["titles"]})))

    # -- One user: the same session, token, type and version checks; nothing changes --
    listed = send("GET", "/api/users?per_page=1", me_csrf).json() or {}
    if not listed.get("users"):
        raise Failure("GET /api/users lists no user to edit: %r" % listed)
    user = "/api/users/" + listed["users"][0]["qq"]
    before = send("GET", user, me_csrf)
    user_tag = before.header("etag")
    table.fact("GET /api/users/{qq} carries an ETag",
               None if user_tag and user_tag.startswith('"') else "ETag %r" % user_tag)
    edit = json_body({"feed_count": 1234, "work_count": 4321})
    current = [("If-Match", user_tag or "")]
    for method in ("GET", "PUT", "DELETE"):
        table.row("no cookie: %s /api/users/{qq}" % method, 401, send(
            method, user, [("X-CSRF-Token", csrf)] + as_json + current,
            edit if method == "PUT" else b""), error_json)
        table.row("no X-CSRF-Token: %s /api/users/{qq}" % method, 403, send(
            method, user, me + as_json + current, edit if method == "PUT" else b""), error_json)
        table.row("another session's token: %s /api/users/{qq}" % method, 403, send(
            method, user, me + [("X-CSRF-Token", other_csrf)] + as_json + current,
            edit if method == "PUT" else b""), error_json)
    for name, extra, status in (
            ("no If-Match", [], 428),
            ("a made-up If-Match", [("If-Match", '"0000000000000000"')], 412),
            ("If-Match: *", [("If-Match", "*")], 412),
            ("the settings' version", [("If-Match", tag or "")], 412)):
        table.row("%s: PUT /api/users/{qq}" % name, status,
                  send("PUT", user, me_csrf + as_json + extra, edit), error_json)
        table.row("%s: DELETE /api/users/{qq}" % name, status,
                  send("DELETE", user, me_csrf + extra), error_json)
    table.row("a form body: PUT /api/users/{qq}", 415, send(
        "PUT", user, me_csrf + current + [("Content-Type", "application/x-www-form-urlencoded")],
        b"feed_count=1234"), error_json)
    for name, body, field in (
            ("a negative feed count", {"feed_count": -1}, "feed_count"),
            ("a count past 32 bits", {"work_count": 2 ** 31}, "work_count"),
            ("a date with leading zeros", {"last_feed": "2026/01/03"}, "last_feed"),
            ("a date that does not exist", {"last_feed": "2026/2/30"}, "last_feed"),
            ("a field the games do not keep", {"level": "传说"}, "level"),
            ("a wage as text", {"total_wage": "90"}, "total_wage")):
        table.row("%s: PUT /api/users/{qq}" % name, 400,
                  send("PUT", user, me_csrf + as_json + current, json_body(body)),
                  names_field(field, None))
    table.row("64 KiB + 1 byte: PUT /api/users/{qq}", 413, send(
        "PUT", user, me_csrf + as_json + current,
        b'{"feed_count": 1' + b" " * (BODY_LIMIT - 16) + b"}"))
    table.row("POST /api/users/{qq}", 405, send("POST", user, me_csrf + as_json, edit))
    table.row("DELETE /api/audit", 405, send("DELETE", "/api/audit", me_csrf))
    table.row("GET /api/audit?limit=100000", 400, send("GET", "/api/audit?limit=100000", me_csrf),
              names_field("limit", None))
    for target in ("/api/users/1%2f..", "/api/users/../settings", "/api/users/12a",
                   "/api/users/" + "9" * 21, "/api/users/3999999999999"):
        table.row("GET %s" % target, 404, send("GET", target, me_csrf), error_json)
    after = send("GET", user, me_csrf)
    table.fact("the refused edits and deletions changed nothing",
               None if after.status == 200 and after.json() == before.json() and
               after.header("etag") == user_tag else "now %d %r" % (after.status, after.body))

    # -- Restore: only a backup's own files, checked whole before anything changes --
    settings_before = send("GET", "/api/settings", me_csrf).json()
    users_before = send("GET", "/api/users?per_page=200", me_csrf).json()
    pet = b"[10001]\r\n\xd7\xdc\xbe\xad\xd1\xe9=10\r\n"  # 总经验 in GBK

    def zipped(*entries, method=zipfile.ZIP_STORED):
        data = io.BytesIO()
        with zipfile.ZipFile(data, "w", method) as archive:
            for entry in entries:
                if isinstance(entry, zipfile.ZipInfo):
                    archive.writestr(entry, b"/etc/passwd")
                else:
                    archive.writestr(entry[0], entry[1])
        return data.getvalue()

    link = zipfile.ZipInfo("宠物系统.ini")
    link.create_system = 3
    link.external_attr = (0o120777 << 16)
    as_zip = [("Content-Type", "application/zip")]
    hostile = (
        ("a parent path", zipped(("宠物系统.ini", pet), ("../宠物系统.ini", pet)),
         "../宠物系统.ini"),
        ("an absolute path", zipped(("/etc/宠物系统.ini", pet)), "/etc/宠物系统.ini"),
        ("a Windows path", zipped(("C:\\x\\宠物系统.ini", pet)), "C:\\x\\宠物系统.ini"),
        ("a symbolic link", zipped(link), "宠物系统.ini"),
        ("a compression bomb", zipped(("宠物系统.ini", b"\0" * (8 << 20)),
                                      method=zipfile.ZIP_DEFLATED), "宠物系统.ini"),
        ("thousands of entries", zipped(*[("f%d.ini" % i, b"") for i in range(3000)]), None),
        ("a duplicate name", zipped(("宠物系统.ini", pet), ("宠物系统.ini", b"[1]\r\n")),
         "宠物系统.ini"),
        ("a file saved as UTF-8", zipped(("宠物系统.ini", "\ufeff[等级设置]\r\n".encode())),
         "宠物系统.ini"),
        ("not a zip", b"PK\x05\x06" + b"\0" * 10, None),
    )
    for name, body, file in hostile:
        table.row("%s: POST /api/restore" % name, 400,
                  send("POST", "/api/restore", me_csrf + as_zip, body),
                  lambda r, file=file: None if (r.json() or {}).get("file") == file else
                  "file is %r, expected %r (%r)" % ((r.json() or {}).get("file"), file,
                                                   (r.json() or {}).get("error")))
    good = zipped(("宠物系统.ini", pet))
    table.row("no X-CSRF-Token: POST /api/restore", 403,
              send("POST", "/api/restore", me + as_zip, good), error_json)
    table.row("no cookie: POST /api/restore", 401,
              send("POST", "/api/restore", [("X-CSRF-Token", csrf)] + as_zip, good), error_json)
    table.row("a zip sent as JSON: POST /api/restore", 415,
              send("POST", "/api/restore", me_csrf + as_json, good), error_json)
    table.row("a declared 65 MiB zip is refused from its header alone", 413, send(
        "POST", "/api/restore", me_csrf + as_zip, content_length=(64 << 20) + 1), error_json)
    table.row("GET /api/restore", 405, send("GET", "/api/restore", me_csrf))
    table.fact("the refused restores changed nothing",
               None if send("GET", "/api/settings", me_csrf).json() == settings_before and
               send("GET", "/api/users?per_page=200", me_csrf).json() == users_before
               else "the settings or the users changed")

    # -- Body size: 64 KiB and no more --
    def padded(size):
        body = with_level(2, "坏😀")  # refused even if the size check were missing
        return body[:-1] + b" " * (size - len(body)) + body[-1:]

    table.row("a body of exactly 64 KiB is read (and refused for its emoji)", 400,
              send("PUT", "/api/settings/levels", me_csrf + as_json, padded(BODY_LIMIT)),
              names_field("levels[2]", "等级3"))
    table.row("a body of 64 KiB + 1 byte", 413,
              send("PUT", "/api/settings/levels", me_csrf + as_json, padded(BODY_LIMIT + 1)))
    table.row("a declared 100 MB body is refused from its header alone", 413, send(
        "PUT", "/api/settings/levels", me_csrf + as_json, content_length=100_000_000))
    table.row("a 70 KB login", 413, send("POST", "/api/login", as_json, json_body(
        {"password": "x" * 70_000})))
    table.row("a 70 KB body without a cookie is refused unread", 401, send(
        "PUT", "/api/settings/levels", [("X-CSRF-Token", csrf)] + as_json, padded(70_000)))

    # -- Nothing but the embedded assets is a file --
    for target in TRAVERSALS:
        table.row("GET %s" % target, 404, send("GET", target), no_file)
    for target in ("http://%s/../../etc/passwd" % server.netloc, "http://evil.example/etc/passwd",
                   "file:///etc/passwd", "*"):
        table.row("absolute-form GET %s" % target, 404, send("GET", target), no_file)
    for target in ("/api/../../etc/passwd", "/api/%2e%2e/console.js",
                   "/api/settings/../../../etc/passwd", "/api/settings/%2e%2e%2fstatus"):
        table.row("with a session: GET %s" % target, 404, send("GET", target, me), no_file)

    # -- Methods --
    table.row("POST /", 405, send("POST", "/", as_json, b"{}"))
    table.row("GET /api/logout does not log out", 405, send("GET", "/api/logout", me))
    table.row("GET /api/login", 405, send("GET", "/api/login"))
    table.row("GET /api/settings/levels", 405, send("GET", "/api/settings/levels", me))
    table.row("DELETE /api/settings", 405, send("DELETE", "/api/settings", me_csrf))
    table.row("POST /api/backup", 405, send("POST", "/api/backup", me_csrf))
    table.row("with a session: an unknown /api/ route", 404, send("GET", "/api/nothing", me))
    table.row("a cross-origin preflight is not granted", 403, send(
        "OPTIONS", "/api/settings/levels", [("Origin", "http://evil.example"),
                                            ("Access-Control-Request-Method", "PUT")]))

    # -- Origin: where a browser names the page a request comes from, it must be this console --
    foreign = (("another site", "http://evil.example"),
               ("another server on this host", "http://%s:%d" % (server.host, server.port + 1)),
               ("a sandboxed page", "null"))
    for name, origin in foreign:
        table.row("Origin of %s with cookie and token: PUT /api/settings/levels" % name, 403,
                  send("PUT", "/api/settings/levels", me_csrf + as_json + [("Origin", origin)],
                       levels_body), error_json)
        table.row("Origin of %s with cookie and token: GET /api/settings" % name, 403,
                  send("GET", "/api/settings", me_csrf + [("Origin", origin)]), error_json)
    table.row("Origin of another site on a login", 403, send(
        "POST", "/api/login", as_json + [("Origin", "http://evil.example")],
        json_body({"password": password})), error_json)
    table.row("the console's own Origin", 200, send(
        "GET", "/api/settings", me_csrf + [("Origin", "http://" + server.netloc)]))

    # -- A console on loopback answers only names of loopback (DNS rebinding) --
    if server.loopback:
        table.row("Host: evil.example", 403, send("GET", "/", host="evil.example:%d" % server.port))
        table.row("Host: rebind.example on a login", 403, send(
            "POST", "/api/login", as_json, json_body({"password": password}),
            host="rebind.example"))
        table.row("Host: localhost", 200, send("GET", "/", host="localhost:%d" % server.port))
    else:
        print("skip     Host checks: the console does not listen on loopback", flush=True)

    # -- Nothing above was written --
    now = send("GET", "/api/settings", me_csrf).json()
    table.fact("the settings are as they were", None if now == stored else
               "they changed from %r to %r" % (stored, now))

    # -- Sockets held open, idle or dripping, never keep the operator out --
    held_sockets(server, table, me_csrf, request_timeout)

    # -- Failed logins: limited per address; the limit holds even for the right password --
    wrong = json_body({"password": "wrong-" + password})
    locked = None
    for attempt in range(1, LOGIN_ATTEMPTS + 1):
        response = send("POST", "/api/login", as_json, wrong)
        if response.status == 429:
            locked = (attempt, response)
            break
        if response.status != 401:
            table.row("wrong password %d" % attempt, 401, response)
            break
    if locked is None:
        table.fact("wrong passwords are limited", "no 429 within %d wrong passwords"
                   % LOGIN_ATTEMPTS)
    else:
        attempt, response = locked
        data = response.json() or {}
        table.fact("the limit does not catch a typo", None if attempt > FIRST_TRIES else
                   "429 already at wrong password %d" % attempt)
        retry = data.get("retry_after")
        table.row("wrong password %d: 429 with retry_after" % attempt, 429, response,
                  error_json, lambda r: None if isinstance(retry, int) and retry >= 1 and
                  r.header("retry-after") == str(retry) else
                  "retry_after %r, Retry-After %r" % (retry, r.header("retry-after")))
        table.row("the right password while locked out", 429, send(
            "POST", "/api/login", as_json, json_body({"password": password})))
        table.row("a session from before still works", 200,
                  send("GET", "/api/settings", me_csrf))

    # -- Guessing spread over many addresses: past a few a minute, every login waits --
    spread_guessing(server, table, password, me_csrf)
    return table


class HeldSocket(threading.Thread):
    """An attacker's socket: connects, then sends nothing (idle) or a request head one byte at
    a time (dripping), and reconnects at once whenever the server closes it."""

    def __init__(self, server, drip, stop):
        super().__init__(daemon=True)
        self.server, self.drip, self.stop = server, drip, stop
        self.opened = 0

    def run(self):
        head = b"GET /api/settings HTTP/1.1\r\nHost: x\r\nX-Padding: " + b"a" * 4000
        while not self.stop.is_set():
            try:
                connection = self.server.connect(timeout=0.2)
            except Failure:
                time.sleep(0.05)
                continue
            self.opened += 1
            with connection:
                sent = 0
                while not self.stop.is_set():
                    try:
                        if self.drip:
                            connection.sendall(head[sent % len(head):][:1])
                            sent += 1
                        if connection.recv(1) == b"":
                            break  # closed by the server
                    except socket.timeout:
                        continue
                    except OSError:
                        break


def held_sockets(server, table, me_csrf, request_timeout):
    # A slow request is closed once the timeout has passed, however its bytes trickle in.
    for name, drip in (("a half-sent request head", False), ("a head dripped byte by byte", True)):
        connection = server.connect(timeout=0.2)
        started = time.monotonic()
        closed = None
        with connection:
            connection.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
            while time.monotonic() - started < request_timeout + 3:
                try:
                    if drip:
                        connection.sendall(b"a")
                    if connection.recv(1) == b"":
                        closed = time.monotonic() - started
                        break
                except socket.timeout:
                    continue
                except OSError:
                    closed = time.monotonic() - started
                    break
        table.fact("%s is closed after the %g s request timeout" % (name, request_timeout),
                   None if closed is not None and closed <= request_timeout + 1.5 else
                   "still open after %.1f s" % (time.monotonic() - started) if closed is None
                   else "closed after %.1f s" % closed)

    # One address holds at most PER_ADDRESS connections: the oldest idle ones make room. The
    # server may take a moment to accept them all, so the count is taken until it fits.
    sockets = [server.connect(timeout=0.5) for _ in range(PER_ADDRESS + 8)]
    for connection in sockets:
        connection.setblocking(False)
    still_open = list(sockets)
    deadline = time.monotonic() + 3
    while len(still_open) > PER_ADDRESS and time.monotonic() < deadline:
        time.sleep(0.1)
        for connection in list(still_open):
            try:
                if connection.recv(1) == b"":
                    still_open.remove(connection)
            except BlockingIOError:
                pass
            except OSError:
                still_open.remove(connection)
    for connection in sockets:
        connection.close()
    table.fact("one address holds at most %d connections" % PER_ADDRESS,
               None if len(still_open) <= PER_ADDRESS else "%d of %d stayed open"
               % (len(still_open), len(sockets)))

    # HELD_SOCKETS sockets, half idle and half dripping, reopened as soon as they close, while
    # the operator asks again and again for three request timeouts.
    stop = threading.Event()
    attackers = [HeldSocket(server, index % 2 == 1, stop) for index in range(HELD_SOCKETS)]
    for attacker in attackers:
        attacker.start()
    time.sleep(0.5)
    answered, asked, slowest = 0, 0, 0.0
    ended = time.monotonic() + max(3.0, 3 * request_timeout)
    while time.monotonic() < ended:
        started = time.monotonic()
        response = server.send("GET", "/api/settings", me_csrf)
        slowest = max(slowest, time.monotonic() - started)
        asked += 1
        answered += response.status == 200
        time.sleep(0.05)
    stop.set()
    for attacker in attackers:
        attacker.join(timeout=5)
    reopened = sum(attacker.opened for attacker in attackers)
    table.fact("%d idle and dripping sockets (opened %d times) leave the operator answered "
               "(%d requests, the slowest in %.2f s)" % (HELD_SOCKETS, reopened, asked, slowest),
               None if answered == asked and slowest < 3 else
               "%d of %d requests answered, the slowest in %.1f s" % (answered, asked, slowest))


def spread_guessing(server, table, password, me_csrf):
    wrong = json_body({"password": "guess-" + password})
    as_json = [("Content-Type", "application/json")]
    try:
        server.connect(source="127.0.1.1", timeout=1).close()
    except Failure:
        print("skip     guessing from many addresses: cannot send from 127.0.1.x", flush=True)
        return
    checked, waits, other = 0, set(), []
    for address in range(GUESSING_ADDRESSES):
        for _ in range(GUESSES_EACH):
            response = server.send("POST", "/api/login", as_json, wrong,
                                   source="127.0.1.%d" % (address + 1))
            data = response.json() or {}
            if response.status == 401:
                checked += 1
            elif response.status == 429 and isinstance(data.get("retry_after"), int):
                waits.add(data["retry_after"])
            else:
                other.append(response.status)
    table.fact("%d wrong passwords from %d addresses: at most %d checked, the rest wait"
               % (GUESSING_ADDRESSES * GUESSES_EACH, GUESSING_ADDRESSES, FREE_FAILURES + 1),
               None if checked <= FREE_FAILURES + 1 and not other and waits else
               "%d answered 401, other answers %r, waits %r" % (checked, other[:5], waits))
    waiting = table.row("the right password from a fresh address waits too", 429,
                        send_login(server, password, "127.0.2.1"), error_json)
    table.row("a session from before still works", 200, server.send(
        "GET", "/api/settings", me_csrf))
    # After a wait one wrong password starts the next, and the one after that lasts twice as
    # long (the first is measured in full as it starts, the second compared with it).
    pauses = []
    left = (waiting.json() or {}).get("retry_after") or 1
    for source in ("127.0.2.2", "127.0.2.3"):
        time.sleep(left + 0.2)
        server.send("POST", "/api/login", as_json, wrong, source=source)
        left = (send_login(server, password, source).json() or {}).get("retry_after") or 0
        pauses.append(left)
    table.fact("each wrong password after a wait doubles the next wait",
               None if pauses[0] >= 1 and pauses[1] == 2 * pauses[0] else
               "the waits were %r s" % pauses)


def send_login(server, password, source):
    return server.send("POST", "/api/login", [("Content-Type", "application/json")],
                       json_body({"password": password}), source=source)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--url", required=True, help="the console's base URL")
    parser.add_argument("--password", required=True, help="the console password")
    parser.add_argument("--request-timeout", type=float, default=5.0,
                        help="the seconds the server gives a request (default 5)")
    args = parser.parse_args()
    started = time.monotonic()
    try:
        table = run(Server(args.url), args.password, args.request_timeout)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("%d rows passed, %d failed, in %.1f s"
          % (table.passed, table.failed, time.monotonic() - started))
    return 1 if table.failed else 0


if __name__ == "__main__":
    sys.exit(main())
