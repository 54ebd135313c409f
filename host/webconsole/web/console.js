// The operator's web console: logs in, shows one page at a time and fills it from the JSON API.
//
// Every value from the server reaches the page through textContent or an attribute, never as
// markup. The token the login hands out is kept for this tab only (sessionStorage, which other
// sites, other ports of this host included, cannot read) and travels in a request header with
// every call: the cookie alone opens nothing.
// Data is fetched with cache "no-store" each time a page is shown, so hand edits of the files
// appear on the next visit.
"use strict";

(() => {
  const PAGES = ["settings", "users", "status", "audit", "log"];
  // The status and log pages reload themselves this often while they are shown.
  const REFRESH_MS = 5000;
  let refreshTimer = null;
  const LEVEL_COUNT = 10;
  const TITLE_COUNT = 5;
  const PER_PAGE = 50;
  const SEARCH_DELAY_MS = 250;
  // The users page's state as its URL holds it (#users?sort=…&order=…&q=…&page=…), and the
  // defaults a missing or unusable value falls back to.
  const USERS_DEFAULTS = { sort: "qq", order: "asc", q: "", page: 1 };
  const NOT_GBK_TITLE =
    "这一项在记录文件里不是 GBK 编码（可能是用 UTF-8 手工改过），这里显示的可能是乱码；" +
    "插件读到的也是这些字节。请用 GBK 编码重新填写。";
  // Columns whose first click sorts from the largest (or newest) value down.
  const DESCENDING_FIRST = new Set([
    "feed_count", "experience", "level", "last_feed", "work_count", "total_wage", "title",
  ]);
  const TRANSPORTS = {
    reverse_ws: "反向 WebSocket",
    forward_ws: "正向 WebSocket",
    http_post: "HTTP POST",
  };
  const DASH = "—";
  const ROLES = {
    universal: "Universal",
    event: "Event",
    api: "API",
    forward: "正向 WebSocket",
    http_post: "HTTP 上报",
    http_api: "HTTP API",
  };
  const TOKEN_KEY = "console-csrf";

  const state = {
    csrf: null,
    loggedIn: false,
    users: { ...USERS_DEFAULTS, total: 0, scrollToTable: false },
    // The page on screen (null at the login), so a change of the URL within 用户记录 reloads only
    // the table.
    shown: null,
    // The user the edit form shows, the values and version it read them at.
    editing: { qq: null, etag: null, shown: {} },
    usersRequest: 0,
    levelBuckets: [],
    retryTimer: null,
    // The version of the names the settings page shows (the ETag of its read), which every save
    // sends back, and the names as last read, to notice a group changed elsewhere.
    settings: { etag: null, shown: { levels: [], titles: [] } },
  };

  const $ = (id) => document.getElementById(id);

  // ---- Talking to the server ----

  class ApiError extends Error {
    constructor(status, message, data) {
      super(message);
      this.status = status;
      this.data = data;
    }
  }

  // The tab's token, kept across reloads of the tab and forgotten at logout.
  function keepToken(token) {
    state.csrf = token;
    try {
      if (token) sessionStorage.setItem(TOKEN_KEY, token);
      else sessionStorage.removeItem(TOKEN_KEY);
    } catch (error) {
      // Storage refused (a private mode): the token still lives until the tab reloads.
    }
  }

  function storedToken() {
    try {
      return sessionStorage.getItem(TOKEN_KEY);
    } catch (error) {
      return null;
    }
  }

  // Sends one request; resolves to the parsed JSON body (null for 204), rejects with ApiError.
  // A 401 from anything but the login itself means the session is gone: back to the login page.
  // So does a 403 once the server says this tab is no longer logged in (another tab's login
  // has replaced the session cookie, whose token this tab does not hold).
  // `version`, when given: its `ifMatch` goes out as If-Match, and the answer's ETag, errors
  // included, comes back in its `etag`; with `file` set, a successful answer resolves to
  // {blob, name}: the body and the file name its Content-Disposition gives.
  async function api(method, path, body, version) {
    const init = { method, cache: "no-store", credentials: "same-origin", headers: {} };
    if (state.csrf) init.headers["X-CSRF-Token"] = state.csrf;
    if (version && version.ifMatch) init.headers["If-Match"] = version.ifMatch;
    if (body instanceof Blob) {
      init.headers["Content-Type"] = "application/zip";
      init.body = body;
    } else if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    let response;
    try {
      response = await fetch(path, init);
    } catch (error) {
      throw new ApiError(0, "无法连接控制台，请确认 robothost 仍在运行。", null);
    }
    if (version) version.etag = response.headers.get("ETag");
    if (response.ok && version && version.file) {
      const named = /filename="([^"]+)"/.exec(response.headers.get("Content-Disposition") || "");
      return { blob: await response.blob(), name: named ? named[1] : "download" };
    }
    let data = null;
    if (response.status !== 204) {
      try {
        data = await response.json();
      } catch (error) {
        data = null;
      }
    }
    if (!response.ok) {
      const message = data && typeof data.error === "string" && data.error !== ""
        ? data.error
        : `服务器返回了错误（${response.status}）。`;
      const failure = new ApiError(response.status, message, data);
      if (response.status === 401 && path !== "api/login") showLogin("登录已失效，请重新登录。");
      if (response.status === 403 && path !== "api/session" && state.loggedIn) {
        const session = await api("GET", "api/session").catch(() => null);
        if (session && !session.logged_in) {
          showLogin("这个标签页的登录已失效（可能在别的标签页重新登录过），请重新登录。");
          failure.status = 401;
        }
      }
      throw failure;
    }
    return data;
  }

  // ---- Small DOM helpers ----

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function cell(text, className, label) {
    const td = element("td", className, text);
    if (label) td.setAttribute("data-label", label);
    return td;
  }

  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
  }

  function number(value) {
    return typeof value === "number" && Number.isFinite(value) ? String(value) : DASH;
  }

  function text(value) {
    return typeof value === "string" && value !== "" ? value : DASH;
  }

  function pad(value) {
    return String(value).padStart(2, "0");
  }

  // An ISO-8601 time in the browser's local time, "2026-01-03 14:05:09"; other text unchanged.
  function localTime(iso) {
    if (typeof iso !== "string" || iso === "") return DASH;
    const date = new Date(iso);
    if (Number.isNaN(date.getTime())) return iso;
    return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
      `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
  }

  // How long ago an ISO-8601 time was, in words: "3 天 2 小时", "5 分钟", "不到 1 分钟".
  function elapsedSince(iso) {
    const start = new Date(iso).getTime();
    if (Number.isNaN(start)) return "";
    const minutes = Math.floor(Math.max(0, Date.now() - start) / 60000);
    if (minutes < 1) return "不到 1 分钟";
    const days = Math.floor(minutes / 1440);
    const hours = Math.floor((minutes % 1440) / 60);
    const rest = minutes % 60;
    if (days > 0) return `${days} 天 ${hours} 小时`;
    if (hours > 0) return `${hours} 小时 ${rest} 分钟`;
    return `${rest} 分钟`;
  }

  // Marks a page busy (aria-busy) while any of its loads is fetching or drawing, for screen
  // readers and for anything that waits for the page to settle.
  const pending = new Map();

  async function busy(pageId, work) {
    const section = $(pageId);
    pending.set(pageId, (pending.get(pageId) || 0) + 1);
    section.setAttribute("aria-busy", "true");
    try {
      return await work();
    } finally {
      const left = pending.get(pageId) - 1;
      pending.set(pageId, left);
      if (left === 0) section.setAttribute("aria-busy", "false");
    }
  }

  function setMessage(node, message, kind) {
    node.textContent = message;
    node.classList.toggle("error", kind === "error");
    node.classList.toggle("ok", kind === "ok");
  }

  function showBanner(message) {
    const banner = $("banner");
    banner.textContent = message;
    banner.hidden = message === "";
  }

  // ---- Pages and navigation ----

  function currentPage() {
    const name = location.hash.replace(/^#/, "").split("?")[0];
    return PAGES.includes(name) ? name : "settings";
  }

  // The users page's sort, search and page from the URL (#users?…), each value that is missing
  // or unusable (a bookmark edited by hand, an old link) as its default; null for a bare #users.
  function usersFromUrl() {
    const at = location.hash.indexOf("?");
    if (at < 0) return null;
    const params = new URLSearchParams(location.hash.slice(at + 1));
    const users = { ...USERS_DEFAULTS };
    const sort = params.get("sort");
    if (USER_COLUMNS.some(([key]) => key === sort)) users.sort = sort;
    const order = params.get("order");
    if (order === "asc" || order === "desc") users.order = order;
    const q = params.get("q");
    if (q !== null && /^\d{1,20}$/.test(q)) users.q = q;
    const page = params.get("page");
    if (page !== null && /^[1-9]\d{0,8}$/.test(page)) users.page = Number(page);
    return users;
  }

  function usersUrl() {
    const users = state.users;
    const params = new URLSearchParams({ sort: users.sort, order: users.order });
    if (users.q !== "") params.set("q", users.q);
    params.set("page", String(users.page));
    return `#users?${params}`;
  }

  // Puts the users page's state into the URL: a new history entry (so the back button returns
  // to the state before), or in place of the current one. No hashchange follows either.
  function writeUsersUrl(replace) {
    const url = usersUrl();
    if (location.hash === url) return;
    if (replace) history.replaceState(null, "", url);
    else history.pushState(null, "", url);
  }

  // Takes the users page's state from the URL; whether it differs from the state shown. A bare
  // #users (the tab's link) keeps the state the page has and writes it into the URL.
  function takeUsersUrl() {
    const wanted = usersFromUrl();
    const users = state.users;
    if (wanted === null) {
      writeUsersUrl(true);
      return false;
    }
    const changed = Object.keys(USERS_DEFAULTS).some((key) => wanted[key] !== users[key]);
    if (wanted.page !== users.page) users.scrollToTable = true;
    Object.assign(users, wanted);
    $("search").value = users.q;
    writeUsersUrl(true);  // a value that fell back to its default shows as such
    return changed;
  }

  // Follows the URL: another page is shown afresh; within 用户记录 (the back button, a link
  // with other values) only the table reloads.
  function onUrlChange() {
    if (!state.loggedIn) return;
    if (currentPage() === "users" && state.shown === "users") {
      if (takeUsersUrl()) loadUsers();
      return;
    }
    if (currentPage() === state.shown) return;
    showPage();
  }

  function showOnly(id) {
    for (const section of document.querySelectorAll("main > section.page")) {
      section.hidden = section.id !== id;
    }
  }

  function showLogin(message, kind) {
    state.loggedIn = false;
    state.shown = null;
    keepToken(null);
    $("nav").hidden = true;
    $("logout").hidden = true;
    showBanner("");
    showOnly("page-login");
    setMessage($("login-message"), message || "", message ? kind || "error" : "");
    $("password").focus();
  }

  function showPage() {
    if (!state.loggedIn) return;
    const page = currentPage();
    $("nav").hidden = false;
    $("logout").hidden = false;
    for (const link of document.querySelectorAll("#nav a")) {
      if (link.dataset.page === page) link.setAttribute("aria-current", "page");
      else link.removeAttribute("aria-current");
    }
    showBanner("");
    showOnly(`page-${page}`);
    state.shown = page;
    document.title = `${pageName(page)} - 宠物系统控制台`;
    if (page === "users") {
      takeUsersUrl();
      state.users.scrollToTable = false;
    }
    if (page === "settings") loadSettings();
    if (page === "users") loadUsersPage();
    if (page === "status") loadStatus();
    if (page === "audit") loadAudit();
    if (page === "log") loadLog();
    clearInterval(refreshTimer);
    refreshTimer = null;
    const refresh = page === "status" ? loadStatus : page === "log" ? loadLog : null;
    if (refresh) {
      refreshTimer = setInterval(() => {
        if (state.loggedIn && !document.hidden && currentPage() === page) refresh();
      }, REFRESH_MS);
    }
  }

  function pageName(page) {
    const anchor = document.querySelector(`#nav a[data-page="${page}"]`);
    return anchor ? anchor.textContent : "";
  }

  function reportLoadError(error) {
    if (error instanceof ApiError && error.status === 401) return;  // already on the login page
    showBanner(error.message);
  }

  // ---- Login ----

  async function start() {
    try {
      state.csrf = storedToken();
      const session = await api("GET", "api/session");
      if (session && session.logged_in) {
        enter(state.csrf);
        return;
      }
      keepToken(null);
      if (session && session.password_required === false) {
        await login("");
        return;
      }
      showLogin("");
    } catch (error) {
      showOnly("page-login");
      setMessage($("login-message"), error.message, "error");
    }
  }

  function enter(csrf) {
    keepToken(csrf);
    state.loggedIn = true;
    showPage();
  }

  async function login(password) {
    const data = await api("POST", "api/login", { password });
    $("password").value = "";
    setMessage($("login-message"), "", "");
    enter(data.csrf);
  }

  function waitBeforeRetry(seconds) {
    const button = document.querySelector("#login-form button");
    let left = Math.max(1, Math.ceil(Number(seconds) || 60));
    const say = () => setMessage($("login-message"),
      `登录失败次数太多，请等待 ${left} 秒后再试。`, "error");
    clearInterval(state.retryTimer);
    button.disabled = true;
    say();
    state.retryTimer = setInterval(() => {
      left -= 1;
      if (left > 0) {
        say();
        return;
      }
      clearInterval(state.retryTimer);
      button.disabled = false;
      setMessage($("login-message"), "现在可以再试一次。", "");
    }, 1000);
  }

  async function onLoginSubmit(event) {
    event.preventDefault();
    const button = event.target.querySelector("button");
    if (button.disabled) return;
    button.disabled = true;
    setMessage($("login-message"), "正在登录…", "");
    let waiting = false;
    try {
      await login($("password").value);
    } catch (error) {
      if (error.status === 429) {
        waiting = true;
        waitBeforeRetry(error.data && error.data.retry_after);
      } else {
        setMessage($("login-message"), error.message, "error");
        $("password").select();
      }
    } finally {
      if (!waiting) button.disabled = false;
    }
  }

  async function onLogout() {
    try {
      await api("POST", "api/logout");
    } catch (error) {
      // The session may be gone already; the login page is where the operator goes anyway.
    }
    showLogin("已退出登录。", "info");
  }

  // ---- 自定义设置 ----

  const GROUPS = {
    levels: { count: LEVEL_COUNT, input: (i) => $(`level-${i + 1}`), form: "levels-form",
              message: "levels-message", saved: "等级设置已保存。" },
    titles: { count: TITLE_COUNT, input: (i) => $(`title-${i + 1}`), form: "titles-form",
              message: "titles-message", saved: "称号设置已保存。" },
  };

  function fillGroup(name, values) {
    const group = GROUPS[name];
    state.settings.shown[name] = Array.isArray(values) ? values.slice() : [];
    for (let i = 0; i < group.count; i += 1) {
      const input = group.input(i);
      input.value = Array.isArray(values) && typeof values[i] === "string" ? values[i] : "";
      input.removeAttribute("aria-invalid");
    }
  }

  function loadSettings() {
    return busy("page-settings", async () => {
      try {
        const version = {};
        const data = await api("GET", "api/settings", undefined, version);
        state.settings.etag = version.etag;
        fillGroup("levels", data.levels);
        fillGroup("titles", data.titles);
        setMessage($("levels-message"), "", "");
        setMessage($("titles-message"), "", "");
      } catch (error) {
        reportLoadError(error);
      }
    });
  }

  // The input a field name such as "levels[2]" points at, or null.
  function fieldInput(field) {
    const match = /^(levels|titles)\[(\d+)\]$/.exec(typeof field === "string" ? field : "");
    if (!match) return null;
    const group = GROUPS[match[1]];
    const index = Number(match[2]);
    return index < group.count ? group.input(index) : null;
  }

  async function saveGroup(name, event) {
    event.preventDefault();
    const group = GROUPS[name];
    const form = $(group.form);
    const button = form.querySelector("button[type=submit]");
    const message = $(group.message);
    const values = [];
    for (let i = 0; i < group.count; i += 1) {
      group.input(i).removeAttribute("aria-invalid");
      values.push(group.input(i).value);
    }
    button.disabled = true;
    setMessage(message, "正在保存…", "");
    const version = { ifMatch: state.settings.etag };
    const other = name === "levels" ? "titles" : "levels";
    try {
      const data = await api("PUT", `api/settings/${name}`, { [name]: values }, version);
      state.settings.etag = version.etag;
      fillGroup(name, data[name]);
      setMessage(message, group.saved, "ok");
      // The save's version covers both groups: the other one shows what is stored now.
      if (JSON.stringify(data[other]) !== JSON.stringify(state.settings.shown[other])) {
        fillGroup(other, data[other]);
        setMessage($(GROUPS[other].message), "这一组已在别处修改，这里显示的是现在的内容。", "error");
      }
    } catch (error) {
      setMessage(message, `没有保存：${error.message}`, "error");
      // Changed elsewhere since the page read it: nothing was written; show what is stored now.
      if (error.status === 412 && error.data) {
        state.settings.etag = version.etag;
        fillGroup(name, error.data[name]);
        fillGroup(other, error.data[other]);
      }
      const input = fieldInput(error.data && error.data.field);
      if (input) {
        input.setAttribute("aria-invalid", "true");
        input.focus();
      }
    } finally {
      button.disabled = false;
    }
  }

  // Hands a downloaded body to the browser as a file of that name.
  function saveFile(blob, name) {
    const link = element("a");
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  async function downloadBackup(event) {
    event.preventDefault();
    const button = $("backup-form").querySelector("button[type=submit]");
    const message = $("backup-message");
    button.disabled = true;
    setMessage(message, "正在生成备份…", "");
    try {
      const { blob, name } = await api("GET", "api/backup", undefined, { file: true });
      saveFile(blob, name);
      setMessage(message, `已下载 ${name}（${blob.size} 字节）。`, "ok");
    } catch (error) {
      setMessage(message, `没有备份：${error.message}`, "error");
    } finally {
      button.disabled = false;
    }
  }

  // The first click arms the button, the second restores the chosen zip.
  async function restoreBackup(event) {
    event.preventDefault();
    const form = $("restore-form");
    const button = form.querySelector("button[type=submit]");
    const message = $("restore-message");
    const file = $("restore-file").files[0];
    if (!file) {
      setMessage(message, "请先选择一个备份 zip 文件。", "error");
      return;
    }
    if (!button.classList.contains("armed")) {
      button.classList.add("armed");
      button.textContent = "再点一次确认恢复";
      setMessage(message, `将用 ${file.name} 替换现在的记录和设置。`, "");
      return;
    }
    button.classList.remove("armed");
    button.textContent = "恢复";
    button.disabled = true;
    setMessage(message, "正在恢复…", "");
    try {
      const data = await api("POST", "api/restore", file);
      setMessage(message, `已恢复 ${data.restored.join("、")}；恢复前的文件保存在 ${data.kept}。`, "ok");
      loadSettings();
    } catch (error) {
      setMessage(message, error.message, "error");
    } finally {
      button.disabled = false;
    }
  }

  // ---- 用户记录 ----

  function usersQuery() {
    const users = state.users;
    const params = new URLSearchParams({
      sort: users.sort, order: users.order, page: String(users.page), per_page: String(PER_PAGE),
    });
    if (users.q !== "") params.set("q", users.q);
    return `api/users?${params}`;
  }

  // Every user of the current sort and search as a CSV file.
  async function exportUsers() {
    const button = $("users-export");
    button.disabled = true;
    try {
      const query = usersQuery().replace(/^api\/users\?/, "");
      const { blob, name } = await api("GET", `api/users.csv?${query}`, undefined, { file: true });
      saveFile(blob, name);
      setMessage($("users-summary"), `已导出 ${name}（${blob.size} 字节）。`, "ok");
    } catch (error) {
      setMessage($("users-summary"), `没有导出：${error.message}`, "error");
    } finally {
      button.disabled = false;
    }
  }

  function markSortedColumn() {
    for (const th of document.querySelectorAll("#users-table th[data-sort]")) {
      if (th.dataset.sort === state.users.sort) {
        th.setAttribute("aria-sort", state.users.order === "asc" ? "ascending" : "descending");
      } else {
        th.removeAttribute("aria-sort");
      }
    }
  }

  const USER_COLUMNS = [
    ["qq", "QQ号", text, ""],
    ["feed_count", "喂养次数", number, "num"],
    ["experience", "总经验", number, "num"],
    ["level", "等级", text, ""],
    ["last_feed", "最后喂养", text, ""],
    ["work_count", "打工次数", number, "num"],
    ["total_wage", "总工资", number, "num"],
    ["title", "称号", text, ""],
  ];

  // A cell whose stored text is not GBK: what was read, with a visible mark that says so.
  function markNotGbk(td) {
    td.classList.add("not-gbk");
    td.title = NOT_GBK_TITLE;
    const mark = element("span", "not-gbk-mark", "非GBK");
    mark.title = NOT_GBK_TITLE;
    td.appendChild(mark);
  }

  // How many pages the users the last answer counted fill (one when there are none).
  function userPages() {
    return Math.max(1, Math.ceil(state.users.total / PER_PAGE));
  }

  function updatePager(pages) {
    const users = state.users;
    const field = $("page-number");
    field.max = String(pages);
    field.value = String(users.page);
    $("page-count").textContent = String(pages);
    $("page-prev").disabled = users.page <= 1;
    $("page-next").disabled = users.page >= pages;
    field.disabled = pages <= 1;
  }

  // Brings the table's top into view when it has scrolled away above (a phone user turning
  // the page at the bottom of a long list); a table already in view stays where it is.
  function scrollToTable() {
    const table = $("users-table");
    if (table.getBoundingClientRect().top < 0) table.scrollIntoView({ block: "start" });
  }

  function renderUsers(data) {
    const body = document.querySelector("#users-table tbody");
    clear(body);
    const users = Array.isArray(data.users) ? data.users : [];
    for (const user of users) {
      const row = element("tr");
      const notGbk = Array.isArray(user.not_gbk_fields) ? user.not_gbk_fields : [];
      for (const [key, label, format, className] of USER_COLUMNS) {
        const td = cell(format(user[key]), className, label);
        if (notGbk.includes(key)) markNotGbk(td);
        row.appendChild(td);
      }
      const edit = element("button", "quiet", "修改");
      edit.type = "button";
      edit.dataset.qq = user.qq;
      edit.setAttribute("aria-label", `修改 ${user.qq} 的记录`);
      const editCell = element("td", "edit");
      editCell.appendChild(edit);
      row.appendChild(editCell);
      body.appendChild(row);
    }
    const total = Number(data.total) || 0;
    state.users.total = total;
    const pages = userPages();
    if (state.users.page > pages) {
      // A page past the end (an old bookmark, users deleted since): the last page instead.
      state.users.page = pages;
      writeUsersUrl(true);
      loadUsers();
      return;
    }
    const q = state.users.q;
    let summary;
    if (total === 0) summary = q === "" ? "还没有用户记录。" : `没有 QQ 号包含 ${q} 的用户。`;
    else summary = q === "" ? `共 ${total} 位用户。` : `QQ 号包含 ${q} 的用户共 ${total} 位。`;
    setMessage($("users-summary"), summary, "");
    updatePager(pages);
    markSortedColumn();
    if (state.users.scrollToTable) {
      state.users.scrollToTable = false;
      scrollToTable();
    }
  }

  // A query the server refused (a search that is no QQ number): no rows, since none of those
  // shown answer it, and the server's reason where the summary stands, in the error style.
  function renderUsersRefusal(message) {
    clear(document.querySelector("#users-table tbody"));
    state.users.total = 0;
    setMessage($("users-summary"), message, "error");
    updatePager(1);
    markSortedColumn();
  }

  function loadUsers() {
    const request = ++state.usersRequest;
    return busy("page-users", async () => {
      try {
        const data = await api("GET", usersQuery());
        if (request !== state.usersRequest) return;  // a newer sort, search or page won
        renderUsers(data);
      } catch (error) {
        if (request !== state.usersRequest) return;
        if (error.status === 400) renderUsersRefusal(error.message);
        else reportLoadError(error);
      }
    });
  }

  function renderBoard(id, entries, valueKey, nameKey) {
    const body = document.querySelector(`#${id} tbody`);
    clear(body);
    if (!Array.isArray(entries) || entries.length === 0) {
      const row = element("tr", "empty");
      const only = cell("暂无记录");
      only.colSpan = 4;
      row.appendChild(only);
      body.appendChild(row);
      return;
    }
    entries.forEach((entry, index) => {
      const row = element("tr");
      row.appendChild(cell(String(index + 1), "rank"));
      row.appendChild(cell(text(entry.qq)));
      row.appendChild(cell(number(entry[valueKey]), "num"));
      row.appendChild(cell(text(entry[nameKey])));
      body.appendChild(row);
    });
  }

  function loadLeaderboards() {
    return busy("page-users", async () => {
      try {
        const data = await api("GET", "api/leaderboards");
        renderBoard("board-experience", data.experience, "experience", "level");
        renderBoard("board-wage", data.wage, "total_wage", "title");
        state.levelBuckets = Array.isArray(data.levels) ? data.levels : [];
        drawLevelChart();
      } catch (error) {
        reportLoadError(error);
      }
    });
  }

  function loadUsersPage() {
    loadUsers();
    loadLeaderboards();
  }

  function onSortClick(event) {
    const th = event.target.closest("th[data-sort]");
    if (!th) return;
    const key = th.dataset.sort;
    const users = state.users;
    if (users.sort === key) users.order = users.order === "asc" ? "desc" : "asc";
    else {
      users.sort = key;
      users.order = DESCENDING_FIRST.has(key) ? "desc" : "asc";
    }
    users.page = 1;
    typingInUrl = false;
    writeUsersUrl(false);
    markSortedColumn();
    loadUsers();
  }

  let searchTimer = null;
  // Whether the URL's current entry is a search being typed, which the next keystrokes replace
  // rather than pile up in the history.
  let typingInUrl = false;

  // Searches for what the field holds. The server judges it: a search that is no QQ number
  // gets its refusal shown (a reload of such a URL falls back to no search).
  function applySearch(typing) {
    clearTimeout(searchTimer);
    const value = $("search").value.trim();
    if (value === state.users.q) return;
    state.users.q = value;
    state.users.page = 1;
    writeUsersUrl(typing === true && typingInUrl);
    typingInUrl = typing === true;
    loadUsers();
  }

  // Goes to page `page`, kept within the pages there are, and to the table's top.
  function goToPage(page) {
    typingInUrl = false;
    const pages = userPages();
    const next = Math.min(pages, Math.max(1, page));
    $("page-number").value = String(next);
    if (next === state.users.page) return;
    state.users.page = next;
    state.users.scrollToTable = true;
    writeUsersUrl(false);
    loadUsers();
  }

  function turnPage(step) {
    goToPage(state.users.page + step);
  }

  // The page number typed into the pager: a whole number goes there (clamped to the pages
  // there are); anything else puts the current page back.
  function onPageNumber() {
    const typed = Number($("page-number").value);
    if ($("page-number").value.trim() === "" || !Number.isFinite(typed)) {
      $("page-number").value = String(state.users.page);
      return;
    }
    goToPage(Math.trunc(typed));
  }

  // ---- The level chart: one horizontal SVG bar per bucket, drawn at the container's width ----

  const SVG = "http://www.w3.org/2000/svg";

  function svg(tag, attributes, content) {
    const node = document.createElementNS(SVG, tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      node.setAttribute(name, String(value));
    }
    if (content !== undefined) node.textContent = content;
    return node;
  }

  function bucketLabel(bucket) {
    if (bucket.slot === "none") return bucket.name || "未到等级";
    if (bucket.slot === "top") return bucket.name || "巅峰";
    return bucket.name || `等级${bucket.slot}`;
  }

  // Buckets in the order they climb: no level, slots 1 to 10, beyond the top.
  function orderedBuckets(buckets) {
    const rank = (bucket) => {
      if (bucket.slot === "none") return 0;
      if (bucket.slot === "top") return 11;
      return Number(bucket.slot) || 0;
    };
    return buckets.filter((bucket) => bucket && typeof bucket === "object")
      .slice().sort((a, b) => rank(a) - rank(b));
  }

  // Shortens a label with an ellipsis until the text node fits `width` pixels.
  function fitLabel(node, label, width) {
    node.textContent = label;
    if (node.getComputedTextLength() <= width) return;
    let characters = Array.from(label);
    while (characters.length > 1) {
      characters = characters.slice(0, -1);
      node.textContent = `${characters.join("")}…`;
      if (node.getComputedTextLength() <= width) return;
    }
  }

  function drawLevelChart() {
    const container = $("level-chart");
    clear(container);
    const buckets = orderedBuckets(state.levelBuckets);
    if (buckets.length === 0) {
      container.appendChild(element("p", "summary", "暂无等级数据。"));
      return;
    }
    const width = Math.max(260, Math.floor(container.clientWidth || 600));
    const rowHeight = 30;
    const top = 6;
    const labelWidth = Math.min(150, Math.floor(width * 0.32));
    const countWidth = 56;
    const barLeft = labelWidth + 12;
    const barSpace = Math.max(20, width - barLeft - countWidth);
    const height = top * 2 + rowHeight * buckets.length;
    const largest = Math.max(1, ...buckets.map((bucket) => Number(bucket.count) || 0));
    const summary = buckets.map((b) => `${bucketLabel(b)} ${Number(b.count) || 0} 人`).join("，");
    const chart = svg("svg", {
      width, height, viewBox: `0 0 ${width} ${height}`, role: "img",
      "aria-label": `各等级人数：${summary}`,
    });
    container.appendChild(chart);  // labels are measured in place
    buckets.forEach((bucket, index) => {
      const count = Number(bucket.count) || 0;
      const y = top + index * rowHeight;
      const middle = y + rowHeight / 2;
      const kind = bucket.slot === "none" ? "bar none" : bucket.slot === "top" ? "bar top" : "bar";
      const group = svg("g", { class: "row" });
      group.appendChild(svg("title", {}, `${bucketLabel(bucket)}：${count} 人`));
      const label = svg("text", { x: labelWidth, y: middle, class: "label" });
      group.appendChild(label);
      // A bucket with users always shows a sliver, so it never looks like an empty one.
      const barWidth = count === 0 ? 0 : Math.max(2, Math.round(barSpace * count / largest));
      group.appendChild(svg("rect", {
        x: barLeft, y: y + 5, width: barWidth, height: rowHeight - 10, rx: 3, class: kind,
      }));
      group.appendChild(svg("line", {
        x1: barLeft, x2: barLeft, y1: y, y2: y + rowHeight, class: "axis",
      }));
      group.appendChild(svg("text", { x: barLeft + barWidth + 6, y: middle, class: "count" },
        String(count)));
      chart.appendChild(group);
      fitLabel(label, bucketLabel(bucket), labelWidth);
    });
  }

  // ---- 运行状态 ----

  function fact(list, term, value, className) {
    list.appendChild(element("dt", "", term));
    list.appendChild(element("dd", className || "", value));
  }

  // The scheduled backups of OneBot mode: the last one, the next, the last failure.
  function renderBackups(backups) {
    const facts = $("backups");
    clear(facts);
    if (!backups.interval_hours) {
      fact(facts, "状态", "未开启（只在 OneBot 模式下，按 backup_interval_hours 定时备份）", "muted");
      return;
    }
    fact(facts, "间隔", `每 ${backups.interval_hours} 小时，保留最新的 14 份`);
    const last = backups.last;
    if (last) {
      const kib = typeof last.size === "number" ? (last.size / 1024).toFixed(1) : DASH;
      fact(facts, "上一次", `${localTime(last.time)}　${text(last.file)}（${kib} KiB）`);
    } else {
      fact(facts, "上一次", "这次启动以来还没有", "muted");
    }
    fact(facts, "下一次", localTime(backups.next));
    const failure = backups.last_failure;
    if (failure) fact(facts, "失败", `${localTime(failure.time)}：${text(failure.reason)}`, "bad");
  }

  function renderStatus(data) {
    const warnings = Array.isArray(data.settings_warnings) ? data.settings_warnings : [];
    const warningList = $("settings-warning-list");
    clear(warningList);
    for (const warning of warnings) warningList.appendChild(element("li", "", text(warning)));
    $("settings-warnings").hidden = warnings.length === 0;

    const onebot = data.onebot || {};
    const facts = $("onebot");
    clear(facts);
    if (!onebot.enabled) {
      fact(facts, "状态", "未启用（终端模式）", "muted");
    } else {
      fact(facts, "状态", onebot.connected ? "已连接" : "未连接", onebot.connected ? "good" : "bad");
      fact(facts, "传输方式", TRANSPORTS[onebot.transport] || text(onebot.transport));
      if (onebot.connected && onebot.connected_since) {
        fact(facts, "连接时间",
          `${localTime(onebot.connected_since)}（已连接 ${elapsedSince(onebot.connected_since)}）`);
      } else {
        fact(facts, "连接时间", DASH);
      }
      fact(facts, "重连次数", number(onebot.reconnects));
    }

    const counters = $("counters");
    clear(counters);
    fact(counters, "启动时间", data.started_at
      ? `${localTime(data.started_at)}（已运行 ${elapsedSince(data.started_at)}）` : DASH);
    fact(counters, "收到消息", number(data.messages_seen));
    const ignored = data.ignored || {};
    fact(counters, '群已关闭而忽略', number(ignored.group_off));
    fact(counters, '冷却中而忽略', number(ignored.cooldown));
    fact(counters, '超出每群每分钟上限而忽略', number(ignored.group_rate));

    renderBackups(data.backups || {});

    // The plugin's commands, and apart from them the host's own.
    for (const [id, list] of [["commands", data.commands], ["host-commands", data.host_commands]]) {
      const body = document.querySelector(`#${id} tbody`);
      clear(body);
      for (const command of Array.isArray(list) ? list : []) {
        const row = element("tr");
        row.appendChild(cell(text(command.name)));
        row.appendChild(cell(number(command.answered), "num"));
        body.appendChild(row);
      }
    }

    renderAccounts(Array.isArray(onebot.accounts) ? onebot.accounts : []);

    const kicks = document.querySelector("#kicks tbody");
    clear(kicks);
    const list = Array.isArray(data.kicks) ? data.kicks : [];
    $("kicks-summary").textContent = list.length === 0
      ? "启动以来没有踢人请求。" : `最近 ${list.length} 条，新的在前。`;
    for (const kick of list) {
      const row = element("tr");
      row.appendChild(cell(localTime(kick.time), "", "时间"));
      row.appendChild(cell(text(kick.group), "", "群号"));
      row.appendChild(cell(text(kick.operator), "", "发起人"));
      row.appendChild(cell(text(kick.target), "", "目标"));
      row.appendChild(cell(kick.allowed ? "允许" : "拒绝", kick.allowed ? "good" : "bad", "结果"));
      row.appendChild(cell(text(kick.reason), "", "原因"));
      kicks.appendChild(row);
    }
  }

  // One row per QQ account: connected since when and how, its counts, its send queue, and the
  // risk-control warning after a run of failed sends.
  function renderAccounts(accounts) {
    const body = document.querySelector("#accounts tbody");
    clear(body);
    $("accounts-summary").textContent = accounts.length === 0
      ? "还没有账号连接过。"
      : `共 ${accounts.length} 个账号，${accounts.filter((a) => a.connected).length} 个已连接。`;
    for (const account of accounts) {
      const row = element("tr");
      row.appendChild(cell(account.self_id === null ? "未报告账号" : text(account.self_id), "", "账号"));
      row.appendChild(cell(text(account.name), "", "名字"));
      const since = account.connected && account.connected_since
        ? `已连接（${localTime(account.connected_since)} 起）` : "已连接";
      row.appendChild(cell(account.connected ? since : "未连接",
        account.connected ? "good" : "bad", "状态"));
      const roles = Array.isArray(account.roles) ? account.roles : [];
      row.appendChild(cell(roles.length === 0 ? DASH : roles.map((r) => ROLES[r] || r).join("、"),
        "", "连接"));
      row.appendChild(cell(number(account.messages_received), "num", "收到消息"));
      row.appendChild(cell(number(account.replies_sent), "num", "已发回复"));
      const failures = Array.isArray(account.send_failures) ? account.send_failures : [];
      const failed = failures.map((f) =>
        `${f.retcode === -1 ? "无应答" : `retcode ${f.retcode}`}：${f.count} 次`);
      if (account.replies_dropped > 0) failed.push(`队列满丢弃：${account.replies_dropped} 条`);
      if (account.risk_suspected) failed.unshift("可能被风控");
      row.appendChild(cell(failed.length === 0 ? "无" : failed.join("；"),
        account.risk_suspected ? "bad" : "", "发送失败"));
      const queue = account.queue || {};
      row.appendChild(cell(queue.length > 0
        ? `${queue.length} 条，最久已等 ${(queue.oldest_wait_ms / 1000).toFixed(1)} 秒` : "空",
        "", "发送队列"));
      body.appendChild(row);
    }
  }

  // The groups switched so far and those seen since the start, each with its switch.
  function renderGroups(data) {
    const body = document.querySelector('#groups tbody');
    clear(body);
    const groups = Array.isArray(data.groups) ? data.groups : [];
    const fallback = data.groups_default === 'off' ? '关闭' : '开启';
    $('groups-summary').textContent = groups.length === 0 ?
        `还没有群开关过或发过命令；没有开关过的群默认${fallback}。` :
        `没有开关过的群默认${fallback}。`;
    for (const group of groups) {
      const row = element('tr');
      row.appendChild(cell(text(group.group), '', '群号'));
      row.appendChild(cell(
          (group.on ? '开启' : '关闭') + (group.switched ? '' : '（默认）'),
          group.on ? 'good' : 'bad', '状态'));
      const action = cell('', '', '操作');
      const button = element('button', 'quiet', group.on ? '关闭' : '开启');
      button.type = 'button';
      button.dataset.group = group.group;
      button.dataset.on = group.on ? 'false' : 'true';
      action.appendChild(button);
      row.appendChild(action);
      body.appendChild(row);
    }
  }

  async function onGroupSwitch(event) {
    const button = event.target.closest('button[data-group]');
    if (!button) return;
    const message = $('groups-message');
    try {
      renderGroups(await api(
          'PUT', 'api/groups/switch',
          {group: button.dataset.group, on: button.dataset.on === 'true'}));
      setMessage(
          message,
          `群 ${button.dataset.group} 已${button.dataset.on === 'true' ? '开启' : '关闭'}。`, 'ok');
    } catch (error) {
      setMessage(message, error.message, 'error');
    }
    message.hidden = false;
  }

  function loadStatus() {
    return busy("page-status", async () => {
      try {
        renderStatus(await api("GET", "api/status"));
        renderGroups(await api('GET', 'api/groups'));
      } catch (error) {
        reportLoadError(error);
      }
    });
  }

  // ---- 日志 ----

  const LOG_LEVELS = { debug: "调试", info: "信息", warning: "警告", error: "错误" };

  function renderLog(data) {
    const body = document.querySelector("#log tbody");
    clear(body);
    const entries = Array.isArray(data.entries) ? data.entries : [];
    for (const entry of entries) {
      const row = element("tr");
      row.appendChild(cell(localTime(entry.time), "time", "时间"));
      row.appendChild(cell(LOG_LEVELS[entry.level] || entry.level,
                           entry.level === "error" || entry.level === "warning" ? "bad" : "",
                           "级别"));
      row.appendChild(cell(text(entry.message), "", "内容"));
      body.appendChild(row);
    }
    setMessage($("log-summary"), entries.length === 0 ? "没有这个级别的日志。"
      : `最近 ${entries.length} 条，最新的在最上面；每 ${REFRESH_MS / 1000} 秒自动刷新。`, "");
  }

  function loadLog() {
    return busy("page-log", async () => {
      try {
        renderLog(await api("GET", `api/log?level=${encodeURIComponent($("log-level").value)}`));
      } catch (error) {
        reportLoadError(error);
      }
    });
  }

  // ---- 操作记录 ----

  function changeName(entry) {
    const target = typeof entry.target === "string" ? entry.target : "";
    switch (entry.change) {
      case "levels": return "等级设置";
      case "titles": return "称号设置";
      case "user": return `用户 ${target} 的记录`;
      case "user_deleted": return `删除用户 ${target} 的记录`;
      case "group": return `群 ${target} 的开关`;
      case "restore": return "从备份恢复";
      default: return `${entry.change} ${target}`;
    }
  }

  // A value of an entry as a line of text: on/off for switches, "字段：值" for records.
  function changeValue(value) {
    if (value === null || value === undefined) return DASH;
    if (value === true) return "开启";
    if (value === false) return "关闭";
    if (Array.isArray(value)) return value.map((v) => (v === "" ? "（空）" : v)).join("、");
    if (typeof value === "object") {
      const labels = Object.fromEntries(USER_COLUMNS.map(([key, label]) => [key, label]));
      labels.kept = "恢复前的文件存为";
      labels.files = "换上的文件";
      return Object.entries(value)
        .map(([key, v]) => `${labels[key] || key}：${changeValue(v)}`).join("，");
    }
    return String(value);
  }

  function renderAudit(data) {
    const body = document.querySelector("#audit tbody");
    clear(body);
    const entries = Array.isArray(data.entries) ? data.entries : [];
    for (const entry of entries) {
      const row = element("tr");
      row.appendChild(cell(localTime(entry.time), "time", "时间"));
      row.appendChild(cell(text(entry.client), "", "来自"));
      row.appendChild(cell(changeName(entry), "", "修改了什么"));
      row.appendChild(cell(changeValue(entry.from), "", "原来"));
      row.appendChild(cell(changeValue(entry.to), "", "改成"));
      body.appendChild(row);
    }
    let summary = entries.length === 0 ? "还没有通过控制台做过修改。"
      : `最近 ${entries.length} 次修改，最新的在最上面。`;
    if (data.unreadable > 0) summary += `另有 ${data.unreadable} 行已损坏，无法显示。`;
    setMessage($("audit-summary"), summary, data.unreadable > 0 ? "error" : "");
  }

  function loadAudit() {
    return busy("page-audit", async () => {
      try {
        renderAudit(await api("GET", "api/audit?limit=200"));
      } catch (error) {
        reportLoadError(error);
      }
    });
  }

  // ---- One user's edit form ----

  const USER_FIELDS = ["feed_count", "experience", "last_feed", "work_count", "total_wage"];

  function fillUser(data) {
    state.editing.shown = {};
    for (const key of USER_FIELDS) {
      const value = data[key] === null || data[key] === undefined ? "" : String(data[key]);
      state.editing.shown[key] = value;
      $(`user-${key}`).value = value;
      $(`user-${key}`).removeAttribute("aria-invalid");
    }
    $("user-heading").textContent = `修改 ${data.qq} 的记录`;
  }

  function disarmDelete() {
    $("user-delete").classList.remove("armed");
    $("user-delete").textContent = "删除这位用户的记录";
  }

  async function openUser(qq) {
    const form = $("user-form");
    disarmDelete();
    setMessage($("user-message"), "正在读取…", "");
    form.hidden = false;
    try {
      const version = {};
      const data = await api("GET", `api/users/${encodeURIComponent(qq)}`, undefined, version);
      state.editing = { qq, etag: version.etag, shown: {} };
      fillUser(data);
      setMessage($("user-message"), "", "");
      $("user-feed_count").focus();
    } catch (error) {
      setMessage($("user-message"), `无法读取：${error.message}`, "error");
    }
  }

  function closeUser() {
    $("user-form").hidden = true;
    state.editing = { qq: null, etag: null, shown: {} };
  }

  // The fields the operator changed, as the route takes them: numbers as numbers; a text that
  // is not one goes as it is, for the server to name.
  function changedFields() {
    const change = {};
    for (const key of USER_FIELDS) {
      const value = $(`user-${key}`).value.trim();
      if (value === state.editing.shown[key]) continue;
      change[key] = key === "last_feed" || value === "" || !Number.isFinite(Number(value))
        ? value : Number(value);
    }
    return change;
  }

  // A failed edit or deletion: the field at fault, or the values as they are now.
  function showUserFailure(error, version, what) {
    setMessage($("user-message"), `没有${what}：${error.message}`, "error");
    if (error.status === 412 && error.data) {
      state.editing.etag = version.etag;
      fillUser(error.data);
    }
    const field = error.data && error.data.field;
    if (USER_FIELDS.includes(field)) {
      $(`user-${field}`).setAttribute("aria-invalid", "true");
      $(`user-${field}`).focus();
    }
  }

  async function saveUser(event) {
    event.preventDefault();
    disarmDelete();
    const change = changedFields();
    if (Object.keys(change).length === 0) {
      setMessage($("user-message"), "没有修改任何数值。", "");
      return;
    }
    const button = $("user-form").querySelector("button[type=submit]");
    button.disabled = true;
    const version = { ifMatch: state.editing.etag };
    try {
      const data = await api("PUT", `api/users/${encodeURIComponent(state.editing.qq)}`, change,
                             version);
      state.editing.etag = version.etag;
      fillUser(data);
      setMessage($("user-message"), "已保存，玩家下一条命令就会看到。", "ok");
      loadUsersPage();
    } catch (error) {
      showUserFailure(error, version, "保存");
    } finally {
      button.disabled = false;
    }
  }

  // The first click arms the button, the second deletes.
  async function deleteUser() {
    const button = $("user-delete");
    if (!button.classList.contains("armed")) {
      button.classList.add("armed");
      button.textContent = "再点一次确认删除";
      return;
    }
    disarmDelete();
    const qq = state.editing.qq;
    const version = { ifMatch: state.editing.etag };
    try {
      await api("DELETE", `api/users/${encodeURIComponent(qq)}`, undefined, version);
      closeUser();
      loadUsersPage();
      setMessage($("users-summary"), `已删除 ${qq} 的记录。`, "ok");
    } catch (error) {
      showUserFailure(error, version, "删除");
    }
  }

  // ---- Wiring ----

  function init() {
    $("login-form").addEventListener("submit", onLoginSubmit);
    $("logout").addEventListener("click", onLogout);
    $("levels-form").addEventListener("submit", (event) => saveGroup("levels", event));
    $("titles-form").addEventListener("submit", (event) => saveGroup("titles", event));
    $("backup-form").addEventListener("submit", downloadBackup);
    $("restore-form").addEventListener("submit", restoreBackup);
    document.querySelector("#users-table thead").addEventListener("click", onSortClick);
    $("search-form").addEventListener("submit", (event) => {
      event.preventDefault();
      applySearch();
    });
    $("search").addEventListener("input", () => {
      clearTimeout(searchTimer);
      searchTimer = setTimeout(() => applySearch(true), SEARCH_DELAY_MS);
    });
    $("page-prev").addEventListener("click", () => turnPage(-1));
    $("page-next").addEventListener("click", () => turnPage(1));
    $("page-number").addEventListener("change", onPageNumber);
    $("page-number").addEventListener("keydown", (event) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      onPageNumber();
    });
    $("users-refresh").addEventListener("click", loadUsersPage);
    $("users-export").addEventListener("click", exportUsers);
    document.querySelector("#users-table tbody").addEventListener("click", (event) => {
      const button = event.target.closest("button[data-qq]");
      if (button) openUser(button.dataset.qq);
    });
    $("user-form").addEventListener("submit", saveUser);
    $("user-delete").addEventListener("click", deleteUser);
    $("user-close").addEventListener("click", closeUser);
    $("status-refresh").addEventListener("click", loadStatus);
    $("audit-refresh").addEventListener("click", loadAudit);
    $("log-refresh").addEventListener("click", loadLog);
    $("log-level").addEventListener("change", loadLog);
    $('groups').addEventListener('click', onGroupSwitch);
    window.addEventListener("hashchange", onUrlChange);
    window.addEventListener("popstate", onUrlChange);
    let resizeTimer = null;
    window.addEventListener("resize", () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => {
        if (!$("page-users").hidden) drawLevelChart();
      }, 150);
    });
    start();
  }

  init();
})();
