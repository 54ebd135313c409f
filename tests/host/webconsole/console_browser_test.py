#!/usr/bin/python3
"""Drives the operator's web console in headless Chromium against a running server.

    console_browser_test.py --url http://127.0.0.1:PORT --password PW --screenshots DIR
                            [--chat-command CMD] [--chat-qq QQ]

Refuses a wrong password, logs in, sees that the session's token stays with the tab (the
cookie alone reads nothing, and a new tab asks for the password), renames level 1 and title 1
and saves them (and sees the server's refusal of a name outside GBK shown at its field), then
uses the pages the way an operator does: searches and sorts the user records, turns a page
(typed, kept in the URL through a reload and the back button, the table's top brought into view),
sees a refused search shown as an error, values that are not GBK marked,
reads the leaderboards, the level chart and the running state, and logs out. A level name that looks like markup must stay
text; script errors, failed loads (a favicon.ico the browser asks for, say) and anything the
Content-Security-Policy blocks fail the test. What each
page shows is compared with what the API answers for the same question, so the test holds for
any data set the server has. Last come wrong passwords until the server's login limit answers
and the page says how long to wait: that locks this address out for a while, so a test that
logs in afterwards needs a server of its own.

--chat-command is the hook that sends one chat line through the host: the shell command is run
with two more arguments, the sender's QQ number and the line (UTF-8), and its standard output
is the reply. With it the driver checks, after the save, that "@喂养" and "@工作" from a QQ
number the files do not know yet reply with the new level name and title, and that the user
then appears in 用户记录 with the values the two commands stored; it also asks for a kick with
a long target, which 运行状态 must list beside the @T[…] count, its text wrapping beside its
label on a phone. Without it those steps are reported as skipped.

Screenshots of the three pages, desktop (1280x900) and phone (390x844), go to DIR as
settings-desktop.png, users-phone.png and so on (the screen's worth), with the whole page in
settings-desktop-full.png and so on, and the login page in login-desktop.png and
login-phone.png; a failure leaves failure.png there.
Exit status: 0 passed, 1 failed (the reason on standard error), 77 when Chromium, chromedriver
or Selenium is missing (the CTest skip code).
"""
import argparse
import base64
import io
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zipfile

SKIP = 77
TOKEN_KEY = "console-csrf"  # where the page keeps its session's token, in sessionStorage
LONG_TARGET = "12345678" * 9  # a kick's target that wraps on a phone
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync"]
WAIT_SECONDS = 15
LOGIN_ATTEMPTS = 30
CHAT_SECONDS = 120
PER_PAGE = 50
VIEWPORTS = (("desktop", 1280, 900, False), ("phone", 390, 844, True))
NARROWEST = ("small phone", 360, 740, True)  # checked for overflow, not photographed
PAGES = ("settings", "users", "status", "audit", "log")
NEW_LEVEL_NAMES = ("浏览器幼崽", "浏览器幼崽二")
NEW_TITLE_NAMES = ("浏览器新人", "浏览器新人二")
NOT_GBK = "坏名字😀"
MARKUP = '<img id="injected" src="x">传说</b>'  # a name an operator may type; it stays text


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def say(message):
    print(message, flush=True)


class Console:
    """One Chromium session on the console, with the helpers the steps share."""

    def __init__(self, webdriver_module, base_url, profile_dir):
        from selenium.webdriver.chrome.service import Service

        self.base = base_url.rstrip("/") + "/"
        options = webdriver_module.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in CHROMIUM_FLAGS + ["--user-data-dir=" + profile_dir, "--window-size=1280,900"]:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver_module.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.set_page_load_timeout(WAIT_SECONDS)
        self.driver.set_script_timeout(WAIT_SECONDS)
        self.console_problems = []

    def close(self):
        self.driver.quit()

    # ---- Waiting and looking ----

    def wait(self, what, condition, timeout=WAIT_SECONDS):
        """Polls `condition` (a function of nothing) until it returns a true value."""
        deadline = time.monotonic() + timeout
        last_error = None
        while time.monotonic() < deadline:
            try:
                value = condition()
                if value:
                    return value
            except Exception as error:  # the page may be between renders
                last_error = error
            time.sleep(0.05)
        detail = " (last error: %s)" % last_error if last_error else ""
        raise Failure("timed out after %d s waiting for %s%s" % (timeout, what, detail))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def find(self, css):
        from selenium.webdriver.common.by import By

        return self.driver.find_element(By.CSS_SELECTOR, css)

    def find_all(self, css):
        from selenium.webdriver.common.by import By

        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def visible(self, css):
        return self.js("const e = document.querySelector(arguments[0]);"
                       "return !!e && !e.closest('[hidden]') && e.getClientRects().length > 0;",
                       css)

    def text(self, css):
        return self.js("const e = document.querySelector(arguments[0]);"
                       "return e ? e.textContent.trim() : null;", css)

    def open(self, page=""):
        """Loads the console afresh (a blank page first, so a change of #page alone is a whole
        load and not a jump within the loaded page)."""
        self.driver.get("about:blank")
        self.driver.get(self.base + ("#" + page if page else ""))

    def settled(self, page):
        """Waits until the page is shown and none of its loads is in flight."""
        section = "#page-" + page
        self.wait("the %s page to load" % page,
                  lambda: self.visible(section) and
                  self.js("return document.querySelector(arguments[0])"
                          ".getAttribute('aria-busy') === 'false';", section))

    def column(self, table_css, index):
        """The texts of one column of a table's body rows."""
        return self.js("return Array.from(document.querySelectorAll(arguments[0] + ' tbody tr'))"
                       ".map(r => r.cells[arguments[1]] ? r.cells[arguments[1]].textContent : '');",
                       table_css, index)

    def row_texts(self, table_css):
        return self.js("return Array.from(document.querySelectorAll(arguments[0] + ' tbody tr'))"
                       ".map(r => Array.from(r.cells).map(c => c.textContent));", table_css)

    # ---- The API, called from inside the page with the browser's own cookie ----

    def api(self, method, path, body=None, token=True, if_match=None, answer_tag=None):
        """Returns (status, parsed body or None). Calls carry the token the page keeps for its
        tab, as the page's own calls do; without `token`, the cookie alone goes. `if_match` is
        sent as If-Match; the answer's ETag goes into the list `answer_tag`."""
        result = self.driver.execute_async_script(
            """
            const [method, path, body, key, token, ifMatch, done] = arguments;
            (async () => {
              const headers = {};
              if (ifMatch !== null) headers["If-Match"] = ifMatch;
              if (token && sessionStorage.getItem(key)) {
                headers["X-CSRF-Token"] = sessionStorage.getItem(key);
              }
              const init = {method, headers, cache: "no-store"};
              if (body !== null) {
                headers["Content-Type"] = "application/json";
                init.body = JSON.stringify(body);
              }
              const response = await fetch(path, init);
              const text = await response.text();
              done({status: response.status, text, etag: response.headers.get("ETag")});
            })().catch((error) => done({status: -1, text: String(error)}));
            """, method, path, body, TOKEN_KEY, token, if_match)
        status = result["status"]
        if answer_tag is not None:
            answer_tag.append(result.get("etag"))
        check(status != -1, "fetch %s %s failed in the page: %s" % (method, path, result["text"]))
        try:
            data = json.loads(result["text"]) if result["text"] else None
        except ValueError:
            raise Failure("%s %s answered %d with a body that is not JSON: %r"
                          % (method, path, status, result["text"][:200]))
        return status, data

    def api_ok(self, path):
        status, data = self.api("GET", path)
        check(status == 200, "GET %s answered %d: %s" % (path, status, data))
        return data

    # ---- Browser log: CSP violations and script errors fail the test ----

    def collect_console(self):
        for entry in self.driver.get_log("browser"):
            message = entry.get("message", "")
            if ("Content Security Policy" in message or "Content-Security-Policy" in message or
                    "Uncaught" in message or
                    ("Failed to load resource" in message and "api/" not in message)):
                self.console_problems.append(message)

    def check_console(self):
        self.collect_console()
        check(not self.console_problems,
              "the browser reported script errors or blocked content:\n  " +
              "\n  ".join(self.console_problems))

    # ---- Screenshots ----

    def set_viewport(self, width, height, mobile):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})

    def screenshot(self, path, width, height=None):
        """Saves the top `height` pixels of the page, or the whole page without a height."""
        if height is None:
            height = self.js("return Math.ceil(Math.max(document.documentElement.scrollHeight,"
                             " document.body.scrollHeight));")
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
        with open(path, "wb") as target:
            target.write(base64.b64decode(shot["data"]))


# ---- Steps ----

def step_login(console, password):
    console.open()
    status, session = console.api("GET", "api/session")
    check(status == 200 and isinstance(session, dict),
          "GET /api/session answered %d: %s" % (status, session))
    if session.get("password_required") is False:
        say("skipped: wrong password (the server needs no password, the page logs in)")
    else:
        check(not session.get("logged_in"), "a fresh browser profile is already logged in")
        console.wait("the login form", lambda: console.visible("#password"))
        check(not console.visible("#nav"), "the page tabs show before logging in")
        console.find("#password").send_keys("wrong-" + password + "-x")
        console.find("#login-form button[type=submit]").click()
        console.wait("the wrong password's message",
                     lambda: "error" in console.find("#login-message").get_attribute("class"))
        message = console.text("#login-message")
        check("密码" in message, "a wrong password shows %r, not a message about the password"
              % message)
        check(console.visible("#page-login") and not console.visible("#nav"),
              "a wrong password left the login page")
        status, _ = console.api("GET", "api/settings")
        check(status == 401, "after a wrong password GET /api/settings answered %d" % status)
        say("ok: a wrong password is refused (%s)" % message)

        field = console.find("#password")
        field.clear()
        field.send_keys(password)
        console.find("#login-form button[type=submit]").click()
    console.wait("the pages after logging in", lambda: console.visible("#nav"))
    console.settled("settings")
    check(console.find("#password").get_attribute("value") == "",
          "the password stays in its box after logging in")
    icon = console.js("const l = document.querySelector('link[rel~=\"icon\"]');"
                      "return l ? l.getAttribute('href') : null;")
    check(icon is not None and icon.startswith("data:"),
          "the page names no icon of its own (%r), so the browser asks for /favicon.ico" % icon)
    say("ok: logged in")


def step_token_stays_with_the_tab(console):
    """The token comes with the login and stays in this tab: the cookie alone reads nothing and
    /api/session does not hand the token out, so a new tab asks for the password."""
    token = console.js("return sessionStorage.getItem(arguments[0]);", TOKEN_KEY)
    check(bool(token), "the page keeps no token in sessionStorage after logging in")
    check(console.js("return localStorage.length;") == 0, "the page keeps something in "
          "localStorage, which outlives the tab")
    status, session = console.api("GET", "api/session", token=False)
    check(status == 200 and session == {"logged_in": False, "password_required":
                                        session.get("password_required")},
          "with the cookie alone /api/session answers %d %s" % (status, session))
    status, _ = console.api("GET", "api/settings", token=False)
    check(status == 403, "with the cookie alone GET /api/settings answered %d" % status)
    status, session = console.api("GET", "api/session")
    check(status == 200 and session.get("logged_in") is True and "csrf" not in session,
          "with cookie and token /api/session answers %d %s" % (status, session))
    if session.get("password_required") is False:
        say("ok: the cookie alone reads nothing (no password: a new tab logs itself in)")
        return
    first = console.driver.current_window_handle
    console.driver.switch_to.new_window("tab")
    try:
        console.driver.get(console.base)
        console.wait("the login form in a new tab", lambda: console.visible("#password"))
        check(not console.visible("#nav"), "a new tab shows the pages without a password")
    finally:
        console.driver.close()
        console.driver.switch_to.window(first)
    check(console.api_ok("api/settings"), "the first tab lost its session")
    say("ok: the cookie alone reads nothing; a new tab asks for the password, the first goes on")


def settings_inputs(console):
    levels = [console.find("#level-%d" % i).get_attribute("value") for i in range(1, 11)]
    titles = [console.find("#title-%d" % i).get_attribute("value") for i in range(1, 6)]
    return levels, titles


def save_and_wait(console, form):
    console.find("#%s-form button[type=submit]" % form).click()
    message = "#%s-message" % form
    return console.wait("the %s save's answer" % form, lambda: (
        lambda cls: ("ok" in cls or "error" in cls) and (cls, console.text(message)))(
            console.find(message).get_attribute("class") or ""))


def set_value(console, css, value):
    """Types into an input; characters outside the BMP (which chromedriver cannot type) are set
    through the DOM with the input event a keyboard would raise."""
    field = console.find(css)
    if all(ord(character) <= 0xFFFF for character in value):
        field.clear()
        field.send_keys(value)
    else:
        console.js("arguments[0].value = arguments[1];"
                   "arguments[0].dispatchEvent(new Event('input', {bubbles: true}));",
                   field, value)


def step_settings(console):
    """Returns the new level-1 name and title 1."""
    stored = console.api_ok("api/settings")
    check(isinstance(stored.get("levels"), list) and len(stored["levels"]) == 10 and
          isinstance(stored.get("titles"), list) and len(stored["titles"]) == 5,
          "GET /api/settings does not hold 10 levels and 5 titles: %s" % stored)
    levels, titles = settings_inputs(console)
    check(levels == stored["levels"] and titles == stored["titles"],
          "the settings page shows %s / %s, the server holds %s / %s"
          % (levels, titles, stored["levels"], stored["titles"]))
    say("ok: the settings page is filled from the server")

    # A name the files cannot hold is refused at its field and nothing is written.
    set_value(console, "#level-3", NOT_GBK)
    kind, message = save_and_wait(console, "levels")
    check("error" in kind, "saving %r in 等级3 was reported as %r" % (NOT_GBK, message))
    check("等级3" in message, "the refusal %r does not name 等级3" % message)
    check(console.find("#level-3").get_attribute("aria-invalid") == "true",
          "the refused field 等级3 is not marked")
    check(console.api_ok("api/settings") == stored,
          "a refused save changed the settings on the server")
    say("ok: a name outside GBK is refused at its field (%s) and nothing is written" % message)

    level = next(name for name in NEW_LEVEL_NAMES if name != stored["levels"][0])
    title = next(name for name in NEW_TITLE_NAMES if name != stored["titles"][0])
    set_value(console, "#level-3", stored["levels"][2])
    set_value(console, "#level-1", level)
    kind, message = save_and_wait(console, "levels")
    check("ok" in kind, "saving the levels failed: %s" % message)
    set_value(console, "#title-1", title)
    kind, message = save_and_wait(console, "titles")
    check("ok" in kind, "saving the titles failed: %s" % message)

    expected = {"levels": [level] + stored["levels"][1:], "titles": [title] + stored["titles"][1:]}
    now = console.api_ok("api/settings")
    check(now == expected, "after the saves the server holds %s, expected %s" % (now, expected))
    console.driver.refresh()
    console.settled("settings")
    check(settings_inputs(console) == (expected["levels"], expected["titles"]),
          "after a reload the settings page shows %s" % (settings_inputs(console),))
    say("ok: level 1 saved as %s and title 1 as %s; a reload shows them" % (level, title))
    return level, title


def fetch_backup(console):
    """The bytes of GET api/backup, fetched from inside the page."""
    result = console.driver.execute_async_script(
        """
        const [key, done] = arguments;
        const headers = {"X-CSRF-Token": sessionStorage.getItem(key)};
        fetch("api/backup", {cache: "no-store", headers}).then(async (response) => {
            const bytes = new Uint8Array(await response.arrayBuffer());
            let text = "";
            for (const byte of bytes) text += String.fromCharCode(byte);
            done({status: response.status, type: response.headers.get("Content-Type"),
                  body: btoa(text)});
          }).catch((error) => done({status: -1, body: String(error)}));
        """, TOKEN_KEY)
    check(result["status"] == 200 and result["type"] == "application/zip",
          "GET api/backup answered %s %s" % (result["status"], result.get("type")))
    return base64.b64decode(result["body"])


def step_backup(console):
    """The page's backup button downloads a zip named with the date and time; the same route,
    read from inside the page, holds the record files as they are, GBK inside."""
    console.find('#nav a[data-page="settings"]').click()
    console.settled("settings")
    kind, message = save_and_wait(console, "backup")
    check("ok" in kind and re.search(r"robothost-backup-\d{8}-\d{6}\.zip", message),
          "the backup button answered %r" % message)
    with zipfile.ZipFile(io.BytesIO(fetch_backup(console))) as backup:
        names = backup.namelist()
        check("宠物系统.ini" in names and "工作配置.ini" in names,
              "the backup holds %s" % names)
        pet = backup.read("宠物系统.ini").decode("gbk")
    level = console.api_ok("api/settings")["levels"][0]
    check("等级1=%s" % level in pet, "the backup's pet file does not hold 等级1=%s" % level)
    say("ok: the backup button downloads %s; the zip holds %s" % (message, ", ".join(names)))


def step_lost_update(console):
    """A title saved elsewhere (another page, through the API) while this page is open: the
    page's next save writes nothing, says so and shows the names as stored now; saved again
    from there, it goes through. A save without the version it was edited from is refused."""
    console.find('#nav a[data-page="settings"]').click()
    console.settled("settings")
    tag = []
    stored = console.api("GET", "api/settings", answer_tag=tag)[1]
    check(tag and tag[0] and tag[0].startswith('"'), "GET /api/settings has no ETag: %s" % tag)
    status, _ = console.api("PUT", "api/settings/titles", {"titles": stored["titles"]})
    check(status == 428, "a save without If-Match answered %d, not 428" % status)
    elsewhere = next(name for name in NEW_TITLE_NAMES if name != stored["titles"][1])
    titles = [stored["titles"][0], elsewhere] + stored["titles"][2:]
    status, _ = console.api("PUT", "api/settings/titles", {"titles": titles}, if_match=tag[0])
    check(status == 200, "the save elsewhere answered %d" % status)

    typed = next(name for name in NEW_LEVEL_NAMES if name != stored["levels"][1])
    set_value(console, "#level-2", typed)
    kind, refusal = save_and_wait(console, "levels")
    check("error" in kind and "已被修改" in refusal,
          "a save against names changed elsewhere was reported as %r" % refusal)
    check(console.api_ok("api/settings")["levels"] == stored["levels"],
          "a save against names changed elsewhere wrote to the server")
    levels, shown_titles = settings_inputs(console)
    check(shown_titles[1] == elsewhere and levels == stored["levels"],
          "after the refusal the page shows %s / %s, not the names stored now"
          % (levels, shown_titles))
    set_value(console, "#level-2", typed)
    kind, message = save_and_wait(console, "levels")
    check("ok" in kind, "saving again from the names shown failed: %s" % message)
    set_value(console, "#level-2", stored["levels"][1])
    set_value(console, "#title-2", stored["titles"][1])
    check("ok" in save_and_wait(console, "levels")[0] and
          "ok" in save_and_wait(console, "titles")[0], "putting level 2 and title 2 back failed")
    say("ok: a save against a name changed elsewhere is refused (%s), shows the names stored "
        "now and nothing is written" % refusal)


def chat(command, qq, line):
    full = "%s %s %s" % (command, shlex.quote(qq), shlex.quote(line))
    try:
        done = subprocess.run(full, shell=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=CHAT_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure("the chat command did not finish in %d s: %s" % (CHAT_SECONDS, full))
    out = done.stdout.decode("utf-8", "replace")
    check(done.returncode == 0, "the chat command exited with %d: %s\n%s%s"
          % (done.returncode, full, out, done.stderr.decode("utf-8", "replace")))
    return out


def step_chat(console, command, qq, level, title):
    found = console.api_ok("api/users?" + urllib.parse.urlencode({"q": qq}))
    check(not any(user.get("qq") == qq for user in found.get("users", [])),
          "QQ %s is already in the files; give --chat-qq a number they do not hold" % qq)
    reply = chat(command, qq, "@喂养")
    check(level in reply, "the feed reply does not carry the new level name %s:\n%s"
          % (level, reply))
    reply = chat(command, qq, "@工作")
    check(title in reply, "the work reply does not carry the new title %s:\n%s" % (title, reply))
    reply = chat(command, qq, "@T[%s]" % LONG_TARGET)
    check(LONG_TARGET in reply, "the kick's reply does not name its target:\n%s" % reply)
    say("ok: the chat replies carry the new level name and title; a kick was asked for")


def wait_users(console, what):
    console.settled("users")
    summary = console.text("#users-summary")
    check(summary, "the users page shows no summary after %s" % what)


def users_query(sort="qq", order="asc", q="", page=1):
    params = {"sort": sort, "order": order, "page": page, "per_page": PER_PAGE}
    if q:
        params["q"] = q
    return "api/users?" + urllib.parse.urlencode(params)


def compare_users(console, data, what):
    """The table must show the users of `data` (an /api/users answer) in the same order."""
    shown = console.column("#users-table", 0)
    expected = [user["qq"] for user in data["users"]]
    check(shown == expected, "%s: the table shows QQ %s, the server answers %s"
          % (what, shown[:8], expected[:8]))


def click_sort(console, key):
    console.find('#users-table th[data-sort="%s"] button' % key).click()
    wait_users(console, "sorting by " + key)
    return console.find('#users-table th[data-sort="%s"]' % key).get_attribute("aria-sort")


def search(console, text):
    field = console.find("#search")
    field.clear()
    if text:
        field.send_keys(text)
    console.find("#search-form button[type=submit]").click()
    wait_users(console, "searching for %r" % text)


def step_users(console, chat_qq, level, title):
    console.find('#nav a[data-page="users"]').click()
    wait_users(console, "opening the page")
    compare_users(console, console.api_ok(users_query()), "the first page")
    total = console.api_ok(users_query())["total"]
    say("ok: the users page lists the first %d of %d users by QQ" % (min(total, PER_PAGE), total))

    if chat_qq:
        search(console, chat_qq)
        rows = [row for row in console.row_texts("#users-table") if row[0] == chat_qq]
        check(len(rows) == 1, "searching for %s shows %s" % (chat_qq, console.row_texts(
            "#users-table")))
        row = rows[0]
        expected = [chat_qq, "1", "10", level, row[4], "1", "30", title, "修改"]
        check(row == expected and row[4] not in ("", "—"),
              "the new user's row is %s, expected %s with a feed day" % (row, expected))
        say("ok: the user who fed and worked appears: %s" % " | ".join(row))

    if total > 0:
        first = console.api_ok(users_query())["users"][0]["qq"]
        prefix = first[:3]
        search(console, prefix)
        data = console.api_ok(users_query(q=prefix))
        compare_users(console, data, "searching for " + prefix)
        check(all(prefix in qq for qq in console.column("#users-table", 0)),
              "searching for %s shows QQ numbers without it" % prefix)
        say("ok: searching for %s shows the server's %d matches" % (prefix, data["total"]))
        search(console, "")
    else:
        say("skipped: search (the server holds no users)")

    order = click_sort(console, "experience")
    check(order == "descending", "the first click on 总经验 sorts %s" % order)
    compare_users(console, console.api_ok(users_query("experience", "desc")), "总经验 descending")
    order = click_sort(console, "experience")
    check(order == "ascending", "the second click on 总经验 sorts %s" % order)
    compare_users(console, console.api_ok(users_query("experience", "asc")), "总经验 ascending")
    say("ok: sorting by 总经验 both ways matches the server")

    if total > PER_PAGE:
        console.find("#page-next").click()
        wait_users(console, "turning the page")
        check(page_number(console) == "2",
              "after 下一页 the pager shows page %r" % page_number(console))
        compare_users(console, console.api_ok(users_query("experience", "asc", page=2)),
                      "page 2 by 总经验")
        console.find("#page-prev").click()
        wait_users(console, "turning back")
        say("ok: page 2 matches the server")
    else:
        say("skipped: paging (the server holds %d users, one page)" % total)

    boards = console.api_ok("api/leaderboards")
    shown = console.column("#board-experience", 1)
    expected = [entry["qq"] for entry in boards["experience"]] or ["暂无记录"]
    check(shown == expected, "经验排行 shows %s, the server answers %s" % (shown, expected))
    shown = console.column("#board-wage", 1)
    expected = [entry["qq"] for entry in boards["wage"]] or ["暂无记录"]
    check(shown == expected, "工资排行 shows %s, the server answers %s" % (shown, expected))
    bars = len(console.find_all("#level-chart svg rect.bar"))
    check(bars == len(boards["levels"]), "the level chart draws %d bars for %d buckets"
          % (bars, len(boards["levels"])))
    label = console.find("#level-chart svg").get_attribute("aria-label")
    for bucket in boards["levels"]:
        if bucket["slot"] == 1 and bucket.get("name"):
            check(bucket["name"] in label, "the level chart does not name %s" % bucket["name"])
    say("ok: leaderboards and a level chart of %d bars match the server" % bars)


def page_number(console):
    return console.find("#page-number").get_attribute("value")


def all_users(console):
    """Every user the server lists, 200 a request."""
    users, page = [], 1
    while True:
        data = console.api_ok("api/users?per_page=200&page=%d" % page)
        users += data["users"]
        if len(users) >= data["total"] or not data["users"]:
            return users
        page += 1


def wait_table(console, query, what):
    """Waits until the table shows what `query` (an /api/users query) answers, settled."""
    expected = [user["qq"] for user in console.api_ok(query)["users"]]
    console.wait(what, lambda: console.js(
        "return document.getElementById('page-users').getAttribute('aria-busy') === 'false';")
        and console.column("#users-table", 0) == expected)


def type_page(console, text, enter=True):
    from selenium.webdriver.common.keys import Keys

    field = console.find("#page-number")
    # Selected and typed over, as a person does (clear() would send a change of its own).
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(text + (Keys.ENTER if enter else Keys.TAB))


def step_users_url(console, total):
    """The sort, search and page live in the URL (a reload, the back button and a bookmark keep
    them; values that make no sense fall back to the defaults), a page number can be typed, a
    page turned at the bottom of a phone's screen shows the table's top, and a search the
    server refuses empties the table and shows its reason as an error."""
    pages = max(1, -(-total // PER_PAGE))
    console.open("users")
    console.settled("users")
    click_sort(console, "experience")
    if pages > 1:
        type_page(console, "2")
        wait_table(console, users_query("experience", "desc", page=2), "typed page 2")
        hash_after = console.js("return location.hash;")
        check(re.search(r"sort=experience", hash_after) and "order=desc" in hash_after and
              "page=2" in hash_after, "the URL does not hold the page's state: %r" % hash_after)
        console.driver.refresh()
        wait_table(console, users_query("experience", "desc", page=2), "the reload of page 2")
        check(page_number(console) == "2" and console.find(
            '#users-table th[data-sort="experience"]').get_attribute("aria-sort") == "descending",
            "after a reload the pager shows %r and 总经验 is not the sorted column"
            % page_number(console))
        console.driver.back()
        wait_table(console, users_query("experience", "desc"), "going back to page 1")
        check(page_number(console) == "1", "back: the pager shows %r" % page_number(console))
        say("ok: sort and page stay in the URL through a reload and the back button")
        # Typed page numbers: past the end and below the first clamp; leaving the field goes too.
        for typed, expected, enter in (("9999", pages, True), ("0", 1, False)):
            type_page(console, typed, enter)
            wait_table(console, users_query("experience", "desc", page=expected),
                       "typing page %s" % typed)
            check(page_number(console) == str(expected),
                  "typing page %s shows %r in the field" % (typed, page_number(console)))
        say("ok: a typed page number goes there, clamped to 1..%d" % pages)
        # A phone user at the bottom of the list turns the page: the table's top comes into view.
        console.set_viewport(390, 844, True)
        try:
            console.js("window.scrollTo(0, document.documentElement.scrollHeight);")
            before = console.js("return document.getElementById('users-table')"
                                ".getBoundingClientRect().top;")
            console.find("#page-next").click()
            wait_table(console, users_query("experience", "desc", page=2), "下一页 on a phone")
            top = console.js("return document.getElementById('users-table')"
                             ".getBoundingClientRect().top;")
            check(before < 0 and 0 <= top < 5,
                  "after 下一页 at the bottom the table's top is at %s px (it was at %s)"
                  % (top, before))
        finally:
            console.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        say("ok: turning the page at the bottom of a phone's screen shows the table's top")
    else:
        say("skipped: pages in the URL, typed page numbers, scrolling (one page of users)")

    # A bookmark with a search; then links whose values make no sense show the defaults.
    prefix = all_users(console)[0]["qq"][:2] if total else "1"
    console.open("users?sort=feed_count&order=asc&q=%s&page=1" % prefix)
    wait_table(console, users_query("feed_count", "asc", q=prefix), "a bookmarked search")
    check(console.find("#search").get_attribute("value") == prefix,
          "a bookmarked search for %s leaves the field %r"
          % (prefix, console.find("#search").get_attribute("value")))
    for hash_text in ("users?sort=nonsense&order=sideways&q=12ab&page=-3",
                      "users?page=0&q=" + "1" * 21, "users?page=1e3&sort=&order=ASC",
                      "users?%E0%A4&&=&q=%ZZ"):
        console.open(hash_text)
        wait_table(console, users_query(), "the defaults for #" + hash_text)
        summary = console.find("#users-summary")
        check("error" not in summary.get_attribute("class") and
              console.find("#search").get_attribute("value") == "" and not console.text("#banner"),
              "#%s shows %r (%s) and the search %r" % (
                  hash_text, summary.text, summary.get_attribute("class"),
                  console.find("#search").get_attribute("value")))
    if pages > 1:
        console.open("users?page=99999")
        wait_table(console, users_query(page=pages), "a page past the end")
        check(page_number(console) == str(pages), "#users?page=99999 shows page %r"
              % page_number(console))
    console.check_console()
    say("ok: a bookmarked search shows; URLs with unusable values show the defaults")

    # A search the server refuses: no stale rows, its error in the error style.
    console.open("users")
    console.settled("users")
    check(console.column("#users-table", 0), "the users table is empty before the bad search")
    for bad in ("1" * 21, "12ab"):
        status, refusal = console.api("GET", "api/users?" + urllib.parse.urlencode({"q": bad}))
        check(status == 400, "the server accepts the search %r (%d)" % (bad, status))
        search(console, bad)
        summary = console.find("#users-summary")
        check(console.column("#users-table", 0) == [] and summary.text == refusal["error"] and
              "error" in summary.get_attribute("class"),
              "searching for %r shows rows %s and %r (%s); the server says %r" % (
                  bad, console.column("#users-table", 0)[:3], summary.text,
                  summary.get_attribute("class"), refusal["error"]))
        colors = console.js("""
            const summary = getComputedStyle(document.getElementById('users-summary'));
            const probe = document.createElement('p');
            probe.className = 'message error';
            document.body.appendChild(probe);
            const error = getComputedStyle(probe).color;
            probe.remove();
            return [summary.color, error];""")
        check(colors[0] == colors[1], "the refused search is shown in %s, errors in %s" % tuple(
            colors))
    search(console, "")
    say("ok: a search the server refuses empties the table and shows its reason as an error")


def step_users_beyond_tables(console):
    """Users past the last level and workers past the last title show the top level's name and
    the last title, from the names the settings hold."""
    settings = console.api_ok("api/settings")
    users = all_users(console)
    cases = [("level", 3, settings["levels"][9], user) for user in users
             if isinstance(user["experience"], int) and user["experience"] > 700 and
             user["experience"] % 10 == 0][:1]
    cases += [("title", 7, settings["titles"][4], user) for user in users
              if isinstance(user["work_count"], int) and user["work_count"] > 30][:1]
    if not cases:
        say("skipped: levels and titles past the tables (no such user on the server)")
        return
    for column, index, name, user in cases:
        search(console, user["qq"])
        rows = [row for row in console.row_texts("#users-table") if row[0] == user["qq"]]
        check(rows and rows[0][index] == (name or "—"),
              "%s (总经验 %s, 打工次数 %s) shows %s %r, expected %r" % (
                  user["qq"], user["experience"], user["work_count"], column,
                  rows[0][index] if rows else None, name))
        say("ok: %s past the table shows %s %s" % (user["qq"], column, name))
    search(console, "")


def step_users_not_gbk(console):
    """A value whose stored text is not GBK is marked in its cell, with a Chinese reason."""
    flagged = [user for user in all_users(console) if user.get("not_gbk_fields")]
    check(all(isinstance(user.get("not_gbk_fields"), list) for user in
              console.api_ok(users_query())["users"]), "/api/users rows lack not_gbk_fields")
    if not flagged:
        say("skipped: values that are not GBK (the server's files hold none)")
        return
    user = flagged[0]
    search(console, user["qq"])
    marks = console.js("""
        const row = Array.from(document.querySelectorAll('#users-table tbody tr'))
            .find((r) => r.cells[0].firstChild.textContent === arguments[0]);
        if (!row) return null;
        const keys = Array.from(document.querySelectorAll('#users-table th[data-sort]'))
            .map((th) => th.dataset.sort);
        return keys.map((key, i) => {
          const mark = row.cells[i].querySelector('.not-gbk-mark');
          return [key, !!mark && mark.getClientRects().length > 0, row.cells[i].title];
        });""", user["qq"])
    check(marks, "the row of %s is not shown" % user["qq"])
    for key, marked, title in marks:
        expected = key in user["not_gbk_fields"]
        check(marked == expected and (not expected or ("GBK" in title and "乱码" in title)),
              "%s's %s is %s (title %r); the server flags %s" % (
                  user["qq"], key, "marked" if marked else "not marked", title,
                  user["not_gbk_fields"]))
    search(console, "")
    say("ok: %s's %s marked as not GBK" % (user["qq"], ", ".join(user["not_gbk_fields"])))


def user_form_values(console):
    return {key: console.find("#user-%s" % key).get_attribute("value")
            for key in ("feed_count", "experience", "last_feed", "work_count", "total_wage")}


def save_user_and_wait(console):
    console.js("document.getElementById('user-message').className = 'message';")
    console.find("#user-form button[type=submit]").click()
    return console.wait("the user edit's answer", lambda: (
        lambda cls: ("ok" in cls or "error" in cls) and (cls, console.text("#user-message")))(
            console.find("#user-message").get_attribute("class") or ""))


def step_edit_user(console, chat_command, chat_qq):
    """The edit form from a user's row: a change made elsewhere since the form read the user is
    not overwritten (the form says so and shows the values now); saved again it goes through
    and the chat's next command sees it; the user's records can be deleted."""
    console.find('#nav a[data-page="users"]').click()
    wait_users(console, "opening the page")
    qq = chat_qq or console.api_ok(users_query())["users"][0]["qq"]
    search(console, qq)
    console.find('#users-table button[data-qq="%s"]' % qq).click()
    console.wait("the edit form of %s" % qq, lambda: console.visible("#user-form") and
                 qq in (console.text("#user-heading") or "") and
                 not console.text("#user-message"))
    tag = []
    stored = console.api("GET", "api/users/" + qq, answer_tag=tag)[1]
    shown = user_form_values(console)
    check(shown["feed_count"] == str(stored["feed_count"] if stored["feed_count"] is not None
                                     else "") and
          shown["last_feed"] == (stored["last_feed"] or ""),
          "the form shows %s, the server holds %s" % (shown, stored))

    # Elsewhere (another page, through the API) the work count changes meanwhile.
    status, _ = console.api("PUT", "api/users/" + qq, {"work_count": 29}, if_match=tag[0])
    check(status == 200, "the edit elsewhere answered %d" % status)
    set_value(console, "#user-feed_count", "41")
    set_value(console, "#user-experience", "410")
    kind, refusal = save_user_and_wait(console)
    check("error" in kind and "已被修改" in refusal,
          "an edit against values changed elsewhere was reported as %r" % refusal)
    check(console.api_ok("api/users/" + qq)["feed_count"] == stored["feed_count"],
          "an edit against values changed elsewhere wrote to the server")
    check(user_form_values(console)["work_count"] == "29",
          "after the refusal the form shows %s, not the values now" % user_form_values(console))
    set_value(console, "#user-feed_count", "41")
    set_value(console, "#user-experience", "410")
    set_value(console, "#user-last_feed", "2026/2/30")
    kind, message = save_user_and_wait(console)
    check("error" in kind and console.find("#user-last_feed").get_attribute("aria-invalid"),
          "a date that does not exist was reported as %r" % message)
    set_value(console, "#user-last_feed", stored["last_feed"] or "2026/1/1")
    kind, message = save_user_and_wait(console)
    check("ok" in kind, "saving again from the values shown failed: %s" % message)
    now = console.api_ok("api/users/" + qq)
    check(now["feed_count"] == 41 and now["experience"] == 410 and now["work_count"] == 29,
          "the saved user is %s" % now)
    wait_users(console, "the save")
    row = [r for r in console.row_texts("#users-table") if r[0] == qq]
    check(row and row[0][1] == "41", "the table shows %s after the save" % row)
    if chat_command:
        reply = chat(chat_command, qq, "@查询")
        check("410" in reply and "41次" in reply,
              "the chat's next @查询 does not see the edit:\n%s" % reply)
    say("ok: an edit against a change elsewhere is refused (%s) and shows the values now; "
        "saved again, the table%s sees it" % (refusal, " and the chat" if chat_command else ""))

    console.find("#user-delete").click()
    check(console.api("GET", "api/users/" + qq)[0] == 200, "one click deleted the user")
    console.find("#user-delete").click()
    console.wait("the deletion", lambda: not console.visible("#user-form"))
    wait_users(console, "the deletion")
    check(console.api("GET", "api/users/" + qq)[0] == 404, "the deleted user is still there")
    check(not any(r[0] == qq for r in console.row_texts("#users-table")),
          "the table still lists the deleted user")
    search(console, "")
    say("ok: the user's records are deleted after a second click")
    return qq


def step_audit(console, qq):
    """The 操作记录 page lists the changes made through the console, newest first: the deletion
    and the edit of the user just made on top, the settings saves below them."""
    console.find('#nav a[data-page="audit"]').click()
    console.settled("audit")
    entries = console.api_ok("api/audit?limit=200")["entries"]
    changes = [(entry["change"], entry["target"]) for entry in entries]
    check(changes[:2] == [("user_deleted", qq), ("user", qq)],
          "the audit log begins with %s, not the deletion and the edit of %s" % (changes[:3], qq))
    check(("levels", "") in changes and ("titles", "") in changes,
          "the audit log holds no settings save: %s" % changes)
    rows = console.row_texts("#audit")
    check(len(rows) == len(entries), "the page shows %d entries, the API answers %d"
          % (len(rows), len(entries)))
    check(qq in rows[0][2] and "删除" in rows[0][2] and "喂养次数：41" in rows[0][3],
          "the newest row reads %s" % rows[0])
    check("喂养次数：41" in rows[1][4], "the edit's row reads %s" % rows[1])
    say("ok: 操作记录 lists %d changes newest first, the deletion of %s on top" % (len(rows), qq))


def restore_and_wait(console, path):
    """Chooses the zip at `path` in the restore form and clicks 恢复 twice (the first arms it)."""
    console.find("#restore-file").send_keys(path)
    console.js("document.getElementById('restore-message').className = 'message';")
    button = console.find("#restore-form button[type=submit]")
    button.click()
    check("armed" in (button.get_attribute("class") or ""), "one click on 恢复 did not ask again")
    return save_and_wait(console, "restore")


def step_restore(console, directory):
    """A backup taken now, a level name changed after it, and the backup restored through the
    page: the name is back, the page shows it, and the state replaced is kept. A zip with a
    path in it is refused whole and changes nothing."""
    console.find('#nav a[data-page="settings"]').click()
    console.settled("settings")
    backup = fetch_backup(console)
    tag = []
    stored = console.api("GET", "api/settings", answer_tag=tag)[1]
    changed = ["恢复前的名字"] + stored["levels"][1:]
    status, _ = console.api("PUT", "api/settings/levels", {"levels": changed}, if_match=tag[0])
    check(status == 200, "changing level 1 before the restore answered %d" % status)

    hostile = os.path.join(directory, "hostile.zip")
    with zipfile.ZipFile(hostile, "w") as archive, zipfile.ZipFile(io.BytesIO(backup)) as good:
        for name in good.namelist():
            archive.writestr(name, good.read(name))
        archive.writestr("../宠物系统.ini", good.read("宠物系统.ini"))
    kind, refusal = restore_and_wait(console, hostile)
    check("error" in kind and "../宠物系统.ini" in refusal and "保持不变" in refusal,
          "a zip with ../ in a name was answered %r" % refusal)
    check(console.api_ok("api/settings")["levels"][0] == "恢复前的名字",
          "the refused zip changed the settings")

    path = os.path.join(directory, "backup.zip")
    with open(path, "wb") as target:
        target.write(backup)
    kind, message = restore_and_wait(console, path)
    check("ok" in kind and "backups" in message, "restoring the backup answered %r" % message)
    check(console.api_ok("api/settings")["levels"] == stored["levels"],
          "after the restore the levels are %s" % console.api_ok("api/settings")["levels"])
    console.wait("the restored names on the page",
                 lambda: console.find("#level-1").get_attribute("value") == stored["levels"][0])
    top = console.api_ok("api/audit?limit=1")["entries"][0]
    check(top["change"] == "restore", "the audit log's newest entry is %s" % top)
    say("ok: a zip with a path is refused (%s); the backup restores the names (%s)"
        % (refusal, message))


def step_log(console):
    """The 日志 page shows the host's log newest first, filters it by level, and shows a new
    entry by itself within a few seconds."""
    console.find('#nav a[data-page="log"]').click()
    console.settled("log")
    entries = console.api_ok("api/log?level=info")["entries"]
    rows = console.row_texts("#log")
    check(entries and len(rows) == len(entries) and rows[0][2] == entries[0]["message"],
          "the log page shows %d rows starting %s; the API answers %d starting %s"
          % (len(rows), rows[:1], len(entries), entries[:1]))
    group = "5550123"
    for on in (False, True):
        status, _ = console.api("PUT", "api/groups/switch", {"group": group, "on": on})
        check(status == 200, "switching group %s answered %d" % (group, status))
    console.wait("the switch's log line on the page without a click",
                 lambda: group in (console.row_texts("#log") or [["", "", ""]])[0][2],
                 timeout=15)
    console.js("const s = document.getElementById('log-level'); s.value = 'warning';"
               "s.dispatchEvent(new Event('change'));")
    console.settled("log")
    levels = {row[1] for row in console.row_texts("#log")}
    check(levels <= {"警告", "错误"}, "filtered to warnings the page shows levels %s" % levels)
    say("ok: 日志 shows %d entries newest first, refreshes by itself, filters by level"
        % len(rows))


def step_markup_is_text(console):
    """Saves a level name that looks like markup, sees it drawn as text in the level chart
    (where every level name appears) and nowhere as an element, and puts the old name back."""
    console.find('#nav a[data-page="settings"]').click()
    console.settled("settings")
    before = console.find("#level-10").get_attribute("value")
    set_value(console, "#level-10", MARKUP)
    kind, message = save_and_wait(console, "levels")
    check("ok" in kind, "saving a level name with < and > failed: %s" % message)
    console.find('#nav a[data-page="users"]').click()
    wait_users(console, "opening the page")
    injected = console.js("return document.querySelectorAll('#injected, main img').length;")
    labels = console.js("return Array.from(document.querySelectorAll('#level-chart text'))"
                        ".map(t => t.textContent).join('|');")
    title = console.js("return Array.from(document.querySelectorAll('#level-chart title'))"
                       ".map(t => t.textContent).join('|');")
    check(injected == 0, "a level name became an element of the page")
    check(MARKUP in title and "<img" in labels,
          "the chart does not show the name %s as text: %s" % (MARKUP, labels))
    console.find('#nav a[data-page="settings"]').click()
    console.settled("settings")
    set_value(console, "#level-10", before)
    kind, message = save_and_wait(console, "levels")
    check("ok" in kind, "putting level 10 back failed: %s" % message)
    say("ok: a level name holding markup is shown as text")


def step_status(console, expected_accounts):
    console.find('#nav a[data-page="status"]').click()
    console.settled("status")
    status = console.api_ok("api/status")
    onebot = console.text("#onebot")
    if not status["onebot"]["enabled"]:
        check("未启用" in onebot, "terminal mode shows %r" % onebot)
    else:
        word = "已连接" if status["onebot"]["connected"] else "未连接"
        check(word in onebot, "the connection shows %r, expected %s" % (onebot, word))
    commands = console.column("#commands", 0)
    check(commands == [command["name"] for command in status["commands"]],
          "the command table shows %s" % commands)
    host_commands = console.column("#host-commands", 0)
    check(host_commands == [command["name"] for command in status["host_commands"]]
          and "@排行榜" in host_commands,
          "the host command table shows %s" % host_commands)
    kicks = len(console.find_all("#kicks tbody tr"))
    check(kicks == len(status["kicks"]), "the kick table shows %d of %d kicks"
          % (kicks, len(status["kicks"])))
    # Every kick the plugin answered is in the list: the count and the list agree.
    answered = sum(c["answered"] for c in status["commands"] if c["name"].startswith("@T"))
    summary = console.text("#kicks-summary")
    check(kicks >= answered and (kicks == 0) == ("没有" in summary),
          "@T[…] answered %d times, the kick list holds %d and says %r"
          % (answered, kicks, summary))
    step_accounts(console, status, expected_accounts)
    step_backups(console, status)
    say("ok: the running state shows the connection, %d commands, %d host commands and %d kicks"
        % (len(commands), len(host_commands), kicks))


def step_backups(console, status):
    """The scheduled backups' card: in OneBot mode the first backup is written at start, and the
    card shows its file name and time; in terminal mode it says none are scheduled."""
    backups = status["backups"]
    if not backups["interval_hours"]:
        check("未开启" in console.text("#backups"), "terminal mode shows %r"
              % console.text("#backups"))
        say("ok: no scheduled backups in terminal mode")
        return

    def last():
        return console.api_ok("api/status")["backups"]["last"]

    console.wait("the first scheduled backup", lambda: last() is not None)
    written = last()
    check(written["file"].startswith("robothost-backup-") and written["size"] > 0,
          "the last backup is %s" % written)
    console.find("#status-refresh").click()
    console.settled("status")
    shown = console.text("#backups")
    check(written["file"] in shown and "下一次" in shown and "失败" not in shown,
          "the backups card shows %r for %s" % (shown, written))
    say("ok: the status page shows the scheduled backup %s" % written["file"])


def step_groups(console):
    """The status page's group table: a group's button switches it off and on again, the row and
    the host agreeing each time; the ignored counts are shown."""
    counters = console.text("#counters")
    check("冷却中而忽略" in counters and "群已关闭而忽略" in counters,
          "the counters show %r" % counters)
    groups = console.api_ok("api/groups")["groups"]
    if not groups:
        status, _ = console.api("PUT", "api/groups/switch", {"group": "10001", "on": True})
        check(status == 200, "switching group 10001 on answered %d" % status)
        console.find("#status-refresh").click()
        console.settled("status")
        groups = console.api_ok("api/groups")["groups"]
    group = groups[0]["group"]
    for on in (not groups[0]["on"], groups[0]["on"]):
        console.find('#groups button[data-group="%s"]' % group).click()
        console.wait("group %s %s" % (group, "on" if on else "off"), lambda: any(
            g["group"] == group and g["on"] == on for g in console.api_ok("api/groups")["groups"]))
        console.wait("its row", lambda: console.row_texts("#groups")[0][1].startswith(
            "开启" if on else "关闭"))
    say("ok: group %s switched off and on from the status page" % group)


def step_accounts(console, status, expected):
    """The accounts table: a row per account the API lists, with its state and, for an account
    whose sends keep failing, the risk-control warning."""
    accounts = status["onebot"].get("accounts", [])
    shown = console.row_texts("#accounts")
    numbers = [cells[0] for cells in shown]
    check(numbers == [account["self_id"] or "未报告账号" for account in accounts],
          "the accounts table shows %s, the API lists %s" % (numbers, accounts))
    check(sorted(numbers) == sorted(expected), "the accounts are %s, expected %s"
          % (numbers, expected))
    for account, cells in zip(accounts, shown):
        row = " ".join(cells)
        word = "已连接" if account["connected"] else "未连接"
        check(word in row, "account %s shows %r, expected %s" % (account["self_id"], row, word))
        check(account["risk_suspected"] == ("可能被风控" in row),
              "account %s shows %r with risk_suspected %s" % (account["self_id"], row,
                                                             account["risk_suspected"]))
        if account["name"]:
            check(account["name"] in row, "account %s shows no name: %r" % (account["self_id"], row))
    flagged = [a["self_id"] for a in accounts if a["risk_suspected"]]
    if expected:
        check(flagged, "no account is flagged for risk control: %s" % accounts)
    say("ok: %d accounts listed, %s flagged 可能被风控" % (len(accounts), flagged or "none"))


def check_labels_beside_values(console, table, screen):
    """On a phone each cell of a table shows its label, and its value, wrapped or not, stays in
    a column beside the label: no line of it starts back under the label."""
    problems = console.js(
        """
        const problems = [];
        for (const td of document.querySelectorAll(arguments[0] + ' tbody td[data-label]')) {
          const text = Array.from(td.childNodes).find((n) => n.nodeType === Node.TEXT_NODE);
          if (!text || text.textContent.trim() === '') continue;
          const range = document.createRange();
          range.selectNodeContents(text);
          const lines = Array.from(range.getClientRects());
          const cell = td.getBoundingClientRect();
          const left = Math.min(...lines.map((r) => r.left));
          const indent = left - cell.left;
          if (lines.some((r) => Math.abs(r.left - left) > 1) || indent < 30) {
            problems.push(td.dataset.label + ': lines start at ' +
                          lines.map((r) => Math.round(r.left - cell.left)).join(', '));
          }
        }
        return problems;
        """, table)
    check(not problems, "on the %s the %s values wrap under their labels: %s"
          % (screen, table, "; ".join(problems[:4])))


def step_screenshots(console, directory):
    for name, width, height, mobile in VIEWPORTS + (NARROWEST,):
        console.set_viewport(width, height, mobile)
        for page in PAGES:
            console.open(page)
            console.settled(page)
            overflow = console.js("return document.documentElement.scrollWidth - innerWidth;")
            check(overflow <= 0, "the %s page is %d px wider than the %s screen"
                  % (page, overflow, name))
            if mobile and page == "status":
                check_labels_beside_values(console, "#kicks", name)
            if (name, width, height, mobile) == NARROWEST:
                continue
            console.screenshot(os.path.join(directory, "%s-%s.png" % (page, name)),
                               width, height)
            console.screenshot(os.path.join(directory, "%s-%s-full.png" % (page, name)), width)
    console.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    say("ok: screenshots of %d pages at %d sizes in %s; none is wider than its screen, nor "
        "than a %d px phone" % (len(PAGES), len(VIEWPORTS), directory, NARROWEST[1]))


def step_login_screenshots(console, directory):
    _, session = console.api("GET", "api/session")
    if session.get("password_required") is False:
        say("skipped: login page screenshots (the server needs no password, the page logs in)")
        return
    for name, width, height, mobile in VIEWPORTS:
        console.set_viewport(width, height, mobile)
        console.open()
        console.wait("the login form", lambda: console.visible("#password"))
        console.screenshot(os.path.join(directory, "login-%s.png" % name), width, height)
    console.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def step_logout(console):
    console.open("settings")
    console.settled("settings")
    console.find("#logout").click()
    console.wait("the login form after logging out", lambda: console.visible("#password"))
    status, session = console.api("GET", "api/session")
    check(status == 200 and session.get("logged_in") is False,
          "after logging out /api/session answers %d %s" % (status, session))
    status, _ = console.api("GET", "api/settings")
    check(status == 401, "after logging out GET /api/settings answered %d" % status)
    say("ok: logged out")


def step_lockout(console, password):
    """Wrong passwords until the server locks this address out: the page must say how long to
    wait and hold the login button. Last, because the lock outlasts the test."""
    status, session = console.api("GET", "api/session")
    if session.get("password_required") is False:
        say("skipped: the login limit (the server needs no password)")
        return
    button = console.find("#login-form button[type=submit]")
    for attempt in range(1, LOGIN_ATTEMPTS + 1):
        field = console.find("#password")
        field.clear()
        field.send_keys("wrong-%d-%s" % (attempt, password))
        button.click()
        console.wait("the answer to wrong password %d" % attempt,
                     lambda: "error" in console.find("#login-message").get_attribute("class")
                     and console.text("#login-message") != "正在登录…")
        message = console.text("#login-message")
        if "秒" in message:
            check(any(character.isdigit() for character in message),
                  "the lockout message %r gives no number of seconds" % message)
            check(not button.is_enabled(), "the login button stays usable while locked out")
            say("ok: after %d wrong passwords the page says: %s" % (attempt, message))
            return
        check("密码" in message, "wrong password %d shows %r" % (attempt, message))
    raise Failure("no lockout within %d wrong passwords" % LOGIN_ATTEMPTS)


def run(webdriver_module, args):
    profile = tempfile.mkdtemp(prefix="console-chromium-")
    console = None
    try:
        try:
            console = Console(webdriver_module, args.url, profile)
        except Exception as error:
            raise Failure("Chromium did not start: %s" % error)
        try:
            step_login(console, args.password)
            step_token_stays_with_the_tab(console)
            level, title = step_settings(console)
            step_lost_update(console)
            step_backup(console)
            chat_qq = None
            if args.chat_command:
                step_chat(console, args.chat_command, args.chat_qq, level, title)
                chat_qq = args.chat_qq
            else:
                say("skipped: chat replies and the new user (no --chat-command)")
            step_users(console, chat_qq, level, title)
            step_users_url(console, console.api_ok(users_query())["total"])
            step_users_beyond_tables(console)
            step_users_not_gbk(console)
            edited = step_edit_user(console, args.chat_command, chat_qq)
            step_audit(console, edited)
            step_restore(console, profile)
            step_log(console)
            step_markup_is_text(console)
            step_status(console, args.accounts)
            step_groups(console)
            console.check_console()
            step_screenshots(console, args.screenshots)
            step_logout(console)
            step_login_screenshots(console, args.screenshots)
            step_lockout(console, args.password)
            console.check_console()
        except Failure:
            try:
                console.screenshot(os.path.join(args.screenshots, "failure.png"),
                                   console.js("return innerWidth;"))
            except Exception:
                pass
            raise
        except Exception as error:
            raise Failure("the browser session broke: %s: %s" % (type(error).__name__, error))
    finally:
        if console:
            console.close()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--url", required=True, help="the console's base URL")
    parser.add_argument("--password", required=True, help="the console password")
    parser.add_argument("--screenshots", required=True, help="directory for the PNG files")
    parser.add_argument("--chat-command", help="shell command that sends one chat line "
                        "(called with QQ and LINE appended) and prints the reply")
    parser.add_argument("--chat-qq", default="987654321",
                        help="the sender of the chat lines: a QQ number the files do not hold")
    parser.add_argument("--accounts", default="",
                        help="comma-separated QQ numbers of the accounts the host has connected "
                        "(onebot mode); one of them must be flagged for risk control")
    args = parser.parse_args()
    args.accounts = [qq for qq in args.accounts.split(",") if qq]
    if not args.chat_qq.isdigit():
        parser.error("--chat-qq must be a QQ number")

    missing = [path for path in (CHROMIUM, CHROMEDRIVER) if not os.access(path, os.X_OK)]
    if missing:
        say("skipped: %s not installed (Debian: chromium chromium-driver)" % ", ".join(missing))
        return SKIP
    try:
        from selenium import webdriver
    except ImportError:
        say("skipped: Selenium is not installed (Debian: python3-selenium)")
        return SKIP

    os.makedirs(args.screenshots, exist_ok=True)
    started = time.monotonic()
    try:
        run(webdriver, args)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    say("passed in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
