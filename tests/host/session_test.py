#!/usr/bin/python3
"""Drives whole robothost sessions: the real host binary, the real plugin library and cqapi,
copied into a fresh run directory, fed chat lines in script mode, their transcripts compared
byte for byte with the golden files in golden/. Days are moved with faketime natively and with
the fake clock of tools/wine-run under Wine.

    session_test.py --build-dir DIR --case NAME [--wine tools/wine-run]
"""
import argparse
import calendar
import difflib
import http.server
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden")
PLUGIN_STEM = "Quessa宠物系统2.0.cqp"
PET_FILE = "宠物系统.ini"
WORK_FILE = "工作配置.ini"
EXAMPLE_FILES = (PET_FILE, WORK_FILE)


class Failure(Exception):
    pass


class Skipped(Exception):
    """The launcher cannot run this build here (exit status 77 from tools/wine-run)."""


SKIP = 77


def check(condition, message):
    if not condition:
        raise Failure(message)


class Host:
    """A run directory holding robothost, the plugin, cqapi and the examples, as a build does."""

    def __init__(self, build_dir, wine):
        self.build_dir = build_dir
        self.wine = wine
        windows = wine is not None
        self.exe_name = "robothost.exe" if windows else "robothost"
        self.plugin_name = PLUGIN_STEM + (".dll" if windows else ".so")
        cqapi = "cqapi.dll" if windows else "cqapi.so"
        self.timeout = 300 if windows else 60
        self.dir = tempfile.mkdtemp(prefix="robothost-test-")
        try:
            for name in (self.exe_name, self.plugin_name, cqapi):
                shutil.copy2(os.path.join(build_dir, name), os.path.join(self.dir, name))
            shutil.copytree(os.path.join(build_dir, "examples"),
                            os.path.join(self.dir, "examples"))
        except OSError as error:
            self.close()
            raise Failure("not built (build the robothost target first): %s" % error)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def config(self, name):
        if self.wine:
            # Wine in a GBK locale keeps Windows file names as GBK bytes on the Linux side.
            return os.path.join(os.fsencode(self.dir), b"config", name.encode("gbk"))
        return os.path.join(self.dir, "config", name)

    def run(self, lines=b"", args=(), date=None, expect_code=0, user=None):
        """Runs the host with `lines` (bytes) on standard input; returns (stdout, stderr). The
        chat's own nickname service takes any free port (tests run side by side) unless `args`
        name one or start another mode; `user` runs it as that user id."""
        if not args or (args[0] not in ("onebot", "to-gbk") and "--nickname-port" not in args):
            args = ["--nickname-port", "0", *args]
        command = [os.path.join(self.dir, self.exe_name), *args]
        env = dict(os.environ, TZ="UTC")
        if self.wine:
            command.insert(0, self.wine)
            if date:
                # tools/wine-run moves the wall clock of both Wines (libfaketime cannot move the
                # 32-bit one's).
                env["CQP_FAKE_TIME"] = str(calendar.timegm(
                    time.strptime(date, "%Y-%m-%d %H:%M:%S")))
        else:
            # GCC 12's leak checker takes a dynamic TLS block that starts 16 bytes into a page for
            # a glibc 2.19 block and reads AddressSanitizer's chunk header as its bounds; the
            # plugin's libraries have such blocks, so whether the check at exit crashes depends on
            # where the heap put them. Not scanning those blocks can only add leak reports.
            asan = [env.get("ASAN_OPTIONS"), "intercept_tls_get_addr=0"]
            if date:
                command = ["faketime", date, *command]
                # libfaketime is preloaded ahead of the sanitizer runtime; the order does not
                # matter.
                asan.append("verify_asan_link_order=0")
            env["ASAN_OPTIONS"] = ":".join(filter(None, asan))
        result = subprocess.run(command, input=lines, capture_output=True, cwd=self.dir, env=env,
                                timeout=self.timeout, user=user)
        if self.wine and result.returncode == SKIP:
            raise Skipped(result.stderr.decode("utf-8", "replace").strip())
        if result.returncode != expect_code:
            raise Failure("exit code %d, expected %d\n--- stdout\n%s\n--- stderr\n%s" % (
                result.returncode, expect_code, result.stdout.decode("utf-8", "replace"),
                result.stderr.decode("utf-8", "replace")))
        return result.stdout, result.stderr

    def other_platform_name(self, name):
        """The bytes a file called `name` has in a config/ copied from the other platform: GBK
        from Windows or Wine to Linux, UTF-8 from Linux to Wine (which reads names as GBK)."""
        encoded = name.encode("utf-8" if self.wine else "gbk")
        return os.path.join(os.fsencode(self.dir), b"config", encoded)

    def append_to_config(self, name, text):
        """Adds hand-written sections to a profile file, as an operator would with an editor."""
        path = self.config(name)
        with open(path, "rb") as f:
            content = f.read()
        if content and not content.endswith(b"\n"):
            content += b"\r\n"
        with open(path, "wb") as f:
            f.write(content + text.replace("\n", "\r\n").encode("gbk"))


def script(*lines):
    return b"".join((line if isinstance(line, bytes) else line.encode("utf-8")) + b"\n"
                    for line in lines)


def compare_golden(name, actual):
    with open(os.path.join(GOLDEN, name + ".out"), "rb") as f:
        expected = f.read()
    if actual != expected:
        diff = difflib.unified_diff(expected.decode("utf-8", "replace").splitlines(True),
                                    actual.decode("utf-8", "replace").splitlines(True),
                                    "golden/%s.out" % name, "robothost")
        raise Failure("transcript differs from golden/%s.out:\n%s" % (name, "".join(diff)))


# --- the cases ------------------------------------------------------------------------------

def case_basics(host):
    """The host's own commands, lines that reach no command, and input it must refuse."""
    out, _ = host.run(script(
        "/help", "/commands", "/who",
        "你好，机器人", "@喂养 ", " @喂养", "@功能表", "@猜数[5", "喂养",
        "/qq 23456 小红", "/who", "/qq 34567", "/qq 23456", "/qq abc",
        "/name", "/name 小红红", "/group 20002", "/group x", "/bot 小Q", "/bot", "/foo",
        "//@命令表",
        "@简-繁[😀]",
        b"@\xe7\x8c\x9c\xe6\x95\xb0[\xff]",       # @猜数[ and a byte that is never UTF-8
        b"@\xe7\x8c\x9c\xe6\x95\xb0[\xe7\x8c]",   # a character cut short
        b"@\xe7\x8c\x9c\xe6\x95\xb0[5\x005]",      # a NUL inside
        "/quit", "@命令表"))
    compare_golden("basics", out)


def case_options(host):
    out, _ = host.run(script("/who", "@T[1]", "@命令表"),
                      args=["--qq", "55555", "--name=小刚", "--group", "30003", "--bot", "小Q"])
    compare_golden("options", out)
    # A script file: a byte order mark and CR LF line ends are read as plain lines; standard
    # input is not read at all.
    path = os.path.join(host.dir, "chat.txt")
    with open(path, "wb") as f:
        f.write("\ufeff/who\r\n@T[2]\r\n".encode("utf-8"))
    out, _ = host.run(b"@T[3]\n", args=["--script", path])
    compare_golden("options_script", out)
    # The console's password from a file, and its rule beyond loopback.
    short = os.path.join(host.dir, "short-password")
    with open(short, "w") as f:
        f.write("1234567\n")
    beyond = ["--console", "0.0.0.0:0"]
    for args, said in ((["--qq=abc"], "只能由数字组成"), (["--group", "1x"], "只能由数字组成"),
                       (["--bogus"], "未知的选项"), (["--name"], "缺少值"),
                       (["--bot="], "不能为空"), (["--script", path + ".missing"], "无法读取脚本文件"),
                       (beyond + ["--console-password-file", short], "至少要有 8 个字符"),
                       (beyond + ["--console-password-file", short + ".missing"], "无法读取控制台密码文件"),
                       (beyond + ["--console-password", "1234567"], "ps 就能看到"),
                       (beyond + ["--console-password", "12345678", "--console-password-file", short],
                        "只能使用一个")):
        out, err = host.run(b"", args=args, expect_code=2)
        check(said in err.decode("utf-8"), "%s: stderr %r lacks %r" % (args, err, said))
        check(out == b"", "%s: printed %r" % (args, out))
    out, _ = host.run(b"", args=["--help"])
    check("用法：robothost" in out.decode("utf-8"), "--help printed %r" % out)


def case_unknown_plugin(host):
    # ASCII names: Wine reads a command line in the locale's GBK.
    suffix = ".dll" if host.wine else ".so"
    missing = os.path.join(host.dir, "nope" + suffix)
    not_library = os.path.join(host.dir, "text" + suffix)
    with open(not_library, "wb") as f:
        f.write(b"not a library\n")
    cqapi = os.path.join(host.dir, "cqapi.dll" if host.wine else "cqapi.so")
    for args, said in ((["--plugin", missing], "找不到插件文件"),
                       (["--plugin", not_library], "无法加载插件"),
                       (["--plugin", cqapi], "没有导出函数 info")):
        out, err = host.run(script("@命令表"), args=args, expect_code=1)
        check(said in err.decode("utf-8"), "%s: stderr %r lacks %r" % (args, err, said))
        check(out == b"", "%s: printed %r" % (args, out))
    # Without --plugin the host looks beside itself.
    os.remove(os.path.join(host.dir, host.plugin_name))
    _, err = host.run(script("@命令表"), expect_code=1)
    check("找不到插件文件" in err.decode("utf-8"), "default plugin: stderr %r" % err)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def case_examples(host):
    """First start writes the example level names and titles; nothing existing is replaced."""
    examples = {name: read(os.path.join(host.dir, "examples", "config", name))
                for name in EXAMPLE_FILES}
    _, err = host.run()
    check("已创建配置目录" in err.decode("utf-8"), "no notice of config/: %r" % err)
    for name in EXAMPLE_FILES:
        check(read(host.config(name)) == examples[name], name + " is not the example")
    # The operator named one level only and removed the titles: the level section stays as it
    # is, the missing file comes back.
    own_levels = "[等级设置]\r\n等级1=我的小宠物\r\n".encode("gbk")
    with open(host.config(PET_FILE), "wb") as f:
        f.write(own_levels)
    os.remove(host.config(WORK_FILE))
    host.run()
    check(read(host.config(PET_FILE)) == own_levels, "an existing section was changed")
    check(read(host.config(WORK_FILE)) == examples[WORK_FILE], "missing file not restored")
    # A file with records but no titles gets the section appended after its last line.
    records = "[12345]\r\n打工次数=3".encode("gbk")
    with open(host.config(WORK_FILE), "wb") as f:
        f.write(records)
    host.run()
    check(read(host.config(WORK_FILE)) == records + b"\r\n" + examples[WORK_FILE],
          "titles not appended: %r" % read(host.config(WORK_FILE)))
    host.run()
    check(read(host.config(WORK_FILE)) == records + b"\r\n" + examples[WORK_FILE],
          "a second start added the titles again")
    # --no-examples: the directory with nothing in it but the pointer to the nickname service.
    shutil.rmtree(os.path.join(host.dir, "config"))
    host.run(args=["--no-examples"])
    nickname_file = os.fsencode(os.path.basename(host.config("昵称服务.ini")))
    check(os.listdir(os.path.join(os.fsencode(host.dir), b"config")) == [nickname_file],
          "--no-examples wrote files")


def case_interactive(host):
    """At a terminal: welcome, prompt, a reply, a hint for a line no command takes, line editing
    and history, /quit."""
    command = [os.path.join(host.dir, host.exe_name)]
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(host.dir)
        os.execv(command[0], command)
    seen = b""

    def read_until(marker):
        nonlocal seen
        deadline = time.monotonic() + host.timeout
        while marker not in seen:
            ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
            check(ready, "timed out waiting for %r; saw:\n%s" % (marker, seen.decode("utf-8", "replace")))
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            check(chunk, "the host ended early; saw:\n%s" % seen.decode("utf-8", "replace"))
            seen += chunk
        at = seen.index(marker) + len(marker)
        before, seen = seen[:at], seen[at:]
        return before

    prompt = "小明(12345)> ".encode("utf-8")
    welcome = read_until(prompt).decode("utf-8")
    check("欢迎使用 robothost" in welcome and "/quit" in welcome and "@喂养" in welcome,
          "welcome: %r" % welcome)
    os.write(fd, "@T[777]\n".encode("utf-8"))
    reply = read_until(prompt).decode("utf-8")
    check("小明，T人成功，被T人：777" in reply, "reply: %r" % reply)
    os.write(fd, "今天天气不错\n".encode("utf-8"))
    hint = read_until(prompt).decode("utf-8")
    check("没有匹配插件的任何命令" in hint, "hint: %r" % hint)
    # Line editing: two Left arrows step back over "]" and the whole character 发, and 头 goes
    # in before it; then Up recalls the edited line and Enter sends it again.
    os.write(fd, "@简-繁[发]".encode("utf-8") + b"\x1b[D\x1b[D" + "头\n".encode("utf-8"))
    converted = read_until(prompt).decode("utf-8")
    check("转换后的文字是：頭髮" in converted, "edited line: %r" % converted)
    os.write(fd, b"\x1b[A\n")
    recalled = read_until(prompt).decode("utf-8")
    check("你要转换的文字是：头发" in recalled, "recalled line: %r" % recalled)
    os.write(fd, b"/quit\n")
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, "exit status %d" % status)


def case_menu(host):
    out, _ = host.run(script("@命令表", "/bot 小Q", "@命令表"))
    compare_golden("menu", out)


def case_kick(host):
    out, _ = host.run(script("@T[23456]", "/group 20002", "@T[]", "@T[abc]"))
    compare_golden("kick", out)


def case_convert(host):
    out, _ = host.run(script("@简-繁[龙体]", "@繁-简[龍體]", "@简-繁[]",
                             "@简-繁[Hello 国家 123]", "@繁-简[简体]"))
    compare_golden("convert", out)


def case_guess(host):
    out, _ = host.run(script("@猜数[]", "@猜数[ ]", "@猜数[0]", "@猜数[abc]", "@猜数[-7]",
                             "@猜数[101]", "@猜数[ 1 0 1 ]", "@猜数[１０１]", "@猜数[2147483647]"))
    compare_golden("guess", out)


def case_pet(host):
    """Two users feed and query over five days; hand-made records reach the level edges and
    go past the top."""
    out = b""
    out += host.run(script("@查询", "@喂养", "@喂养", "@查询", "/qq 23456 小红", "@喂养"),
                    date="2026-01-01 12:00:00")[0]
    out += host.run(script("@喂养", "@喂养", "/qq 23456 小红", "@查询"),
                    date="2026-01-02 09:00:00")[0]
    host.append_to_config(PET_FILE, "[33333]\n喂养次数=25\n总经验=250\n时间=2025/12/31\n"
                                    "[44444]\n喂养次数=68\n总经验=680\n时间=2025/12/31\n")
    out += host.run(script("/qq 33333 小刚", "@查询", "@喂养", "@查询",
                           "/qq 44444 小强", "@喂养", "@查询"),
                    date="2026-01-03 10:00:00")[0]
    out += host.run(script("/qq 44444 小强", "@喂养", "@喂养", "/qq 12345", "@喂养"),
                    date="2026-01-04 23:59:00")[0]
    # Past the top: the 71st feed and the query of its total 710.
    out += host.run(script("/qq 44444 小强", "@喂养", "@查询"), date="2026-01-05 08:00:00")[0]
    compare_golden("pet", out)


def case_work(host):
    """Two users work over three days; hand-made records reach the title edges and the 31st
    work, which keeps the last title."""
    out = b""
    out += host.run(script("@工作", "@工作", "/qq 23456 小红", "@工作"),
                    date="2026-01-01 12:00:00")[0]
    out += host.run(script("@工作", "@工作"), date="2026-01-02 00:00:30")[0]
    host.append_to_config(WORK_FILE, "[55555]\n打工次数=12\n总奖励=5000\n打工时间=2025/12/31\n"
                                     "[66666]\n打工次数=30\n打工时间=2025/12/31\n")
    out += host.run(script("/qq 55555 小刚", "@工作", "@工作", "/qq 66666 小强", "@工作", "@工作"),
                    date="2026-01-03 10:00:00")[0]
    compare_golden("work", out)


def case_leaderboard(host):
    """The host's own leaderboards over every user of the records: a tie ordered by QQ number,
    a record whose experience cannot be read left out, the names the session has used, a
    renamed level at the next reply; triggers changed or turned off by option, and a trigger
    the plugin answers refused at start."""
    out = b""
    out += host.run(script("@喂养", "@工作", "/qq 23456 小红", "@喂养", "@工作", "@排行榜"),
                    date="2026-01-01 12:00:00")[0]
    host.append_to_config(PET_FILE, "[33333]\n喂养次数=25\n总经验=250\n时间=2025/12/31\n"
                                    "[44444]\n喂养次数=3\n总经验=很多\n时间=2025/12/31\n"
                                    "[55555]\n喂养次数=1\n总经验=10\n时间=2025/12/31\n")
    host.append_to_config(WORK_FILE, "[33333]\n打工次数=12\n总奖励=5000\n打工时间=2025/12/31\n"
                                     "[44444]\n打工次数=3\n总奖励=90\n打工时间=2025/12/31\n")
    out += host.run(script("/qq 33333 小刚", "@排行榜", "@排行榜[工资]", "@我的排名",
                           "/qq 23456 小红", "@我的排名", "/qq 44444", "@我的排名"),
                    date="2026-01-02 12:00:00")[0]
    with open(host.config(PET_FILE), "rb") as f:
        pets = f.read()
    with open(host.config(PET_FILE), "wb") as f:
        f.write(re.sub("等级4=[^\r\n]*".encode("gbk"), "等级4=改过的名字".encode("gbk"), pets))
    # ASCII arguments: Wine reads a command line in the locale's GBK.
    out += host.run(script("/commands", "@top", "@排行榜", "@我的排名"),
                    args=["--host-command", "leaderboard=@top", "--host-command=my_rank="],
                    date="2026-01-02 12:00:00")[0]
    compare_golden("leaderboard", out)
    for args, said in ((["--host-command", "my_rank=@T[1]"],
                        "主机命令 my_rank 的触发词“@T[1]”已被插件的命令 @T[…] 使用"),
                       (["--host-command", "rank=@x"], "没有名为 rank 的主机命令"),
                       (["--host-command", "leaderboard"], "应当形如 名称=触发词")):
        out, err = host.run(b"", args=args, expect_code=2)
        check(said in err.decode("utf-8"), "%s: stderr %r lacks %r" % (args, err, said))
        check(out == b"", "%s: printed %r" % (args, out))


class NicknameService(http.server.BaseHTTPRequestHandler):
    """Answers like the score service: a nickname between ," and ", for the known numbers."""
    answers = {
        "12345": 'portraitCallBack({"12345":["http://qlogo.cn/g?nk=12345",0,0,0,"小龙",0]})',
        "77777": 'portraitCallBack({"77777":["",0,"ABCDEFGHIJKLMNOPQRSTUVWXY",0]})',
        "88888": 'portraitCallBack({"88888":["",0,"ABCDEFGHIJKLMNOPQRSTUVWXYZ",0]})',
    }
    requests = []

    def do_GET(self):
        NicknameService.requests.append(self.path)
        qq = self.path.rpartition("uins=")[2]
        body = self.answers.get(qq, "").encode("gbk")
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def case_nickname(host):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), NicknameService)
    server.timeout = 10
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        host.run()  # creates config/
        with open(host.config("昵称服务.ini"), "wb") as f:
            f.write(("[昵称服务]\r\n地址=http://127.0.0.1:%d\r\n" % server.server_port).encode("gbk"))
        out, _ = host.run(script("@获取[12345]", "@获取[77777]", "@获取[88888]", "@获取[99999]"))
    finally:
        server.shutdown()
        server.server_close()
    compare_golden("nickname", out)
    path = "/fcg-bin/cgi_get_score.fcg?mask=7&uins="
    check(NicknameService.requests == [path + qq for qq in ("12345", "77777", "88888", "99999")],
          "requests: %r" % NicknameService.requests)


def case_nickname_builtin(host):
    """Without config/昵称服务.ini the host points it at its own service, which answers with the
    names the chat knows; the file, once there, is never replaced."""
    out, err = host.run(script(
        "@获取[12345]", "/qq 23456 小红", "@获取[23456]", "@获取[99999]", "@获取[12a]",
        '/name 小"红"', "@获取[23456]", "/name 一二三四五六七八九十一二三", "@获取[23456]"))
    compare_golden("nickname_builtin", out)
    err = err.decode("utf-8")
    check("已写入 config/昵称服务.ini" in err, "no notice of the written file: %r" % err)
    written = read(host.config("昵称服务.ini")).decode("gbk")
    address = written.split("地址=")[1].split("\r\n")[0]
    check(address.startswith("http://127.0.0.1:") and written.startswith(";") and
          "\r\n[昵称服务]\r\n地址=" in written, "written: %r" % written)
    # The next start takes another free port: the file keeps its address and the host says so.
    _, err = host.run(script("@获取[12345]"))
    check(read(host.config("昵称服务.ini")).decode("gbk") == written, "the file was replaced")
    check(("config/昵称服务.ini 的地址是 " + address) in err.decode("utf-8"),
          "no word of the other address: %r" % err)
    # An operator's own address is never replaced, not even on the first start.
    os.remove(host.config("昵称服务.ini"))
    own = "[昵称服务]\r\n地址=http://192.0.2.1:9\r\n".encode("gbk")
    with open(host.config("昵称服务.ini"), "wb") as f:
        f.write(own)
    host.run(script("/who"))
    check(read(host.config("昵称服务.ini")) == own, "the operator's file was changed")


UTF8_LEVELS = "[等级设置]\r\n等级1=小火苗\r\n等级2=大火球\r\n[12345]\r\n喂养次数=3\r\n总经验=30\r\n时间=2025/12/31\r\n"


def case_encoding(host):
    """A settings file saved as UTF-8 is named at start with the command that converts it; the
    command converts it under the plugin's lock and keeps the original beside it."""
    host.run()  # config/ and the examples
    for mark in (b"\xef\xbb\xbf", b""):  # with the byte order mark Notepad writes, and without
        original = mark + UTF8_LEVELS.encode("utf-8")
        with open(host.config(PET_FILE), "wb") as f:
            f.write(original)
        out, err = host.run(script("@查询"))
        err = err.decode("utf-8")
        check("存成了 UTF-8 编码" in err and "宠物系统.ini" in err and " to-gbk " in err,
              "no warning: %r" % err)
        check("小火苗" not in out.decode("utf-8"), "the plugin read UTF-8: %r" % out)
        check(read(host.config(PET_FILE)) == original, "the start changed the UTF-8 file")
        out, _ = host.run(args=["to-gbk"])
        check("已转换为 GBK" in out.decode("utf-8"), "to-gbk said %r" % out)
        check(read(host.config(PET_FILE)) == UTF8_LEVELS.encode("gbk"),
              "converted: %r" % read(host.config(PET_FILE)))
        backups = [name for name in os.listdir(os.path.join(os.fsencode(host.dir), b"config"))
                   if b".utf8" in name]
        check(len(backups) == 1, "backups: %r" % backups)
        backup = os.path.join(os.fsencode(host.dir), b"config", backups[0])
        check(read(backup) == original, "the backup is not the original")
        os.remove(backup)
        out, err = host.run(script("@查询"))
        check("小火苗" in out.decode("utf-8") and "UTF-8" not in err.decode("utf-8"),
              "after the conversion: %r %r" % (out, err))
    out, _ = host.run(args=["to-gbk"])
    check("没有需要转换的" in out.decode("utf-8"), "nothing to convert: %r" % out)
    if host.wine:
        return  # file arguments are Windows paths there; the rest is the same code
    # A character GBK lacks: the file stays as it is, no backup, exit status 1.
    emoji = "[等级设置]\n等级1=小火苗\n等级2=🐉\n".encode("utf-8")
    with open(host.config(PET_FILE), "wb") as f:
        f.write(emoji)
    out, _ = host.run(args=["to-gbk", host.config(PET_FILE)], expect_code=1)
    check("第 3 行" in out.decode("utf-8") and "U+1F409" in out.decode("utf-8"),
          "emoji: %r" % out)
    check(read(host.config(PET_FILE)) == emoji, "a file that cannot be converted was changed")
    check(not [n for n in os.listdir(os.path.join(host.dir, "config")) if ".utf8" in n],
          "a backup was left for a file that was not converted")


def case_foreign_names(host):
    """A config/ copied from the other platform: its files are renamed to this platform's names
    (the records are found), never over a file that exists."""
    os.makedirs(os.path.join(host.dir, "config"))
    records = "[12345]\r\n喂养次数=9\r\n总经验=90\r\n时间=2025/12/31\r\n".encode("gbk")
    with open(host.other_platform_name(PET_FILE), "wb") as f:
        f.write(records)
    out, err = host.run(script("@查询"))
    check("已改成这里的文件名" in err.decode("utf-8"), "no notice of the rename: %r" % err)
    # (The example level names follow the records, as in any file that lacks them.)
    check(read(host.config(PET_FILE)).startswith(records),
          "the records did not move to the proper name")
    check(not os.path.exists(host.other_platform_name(PET_FILE)), "the old name is still there")
    check("总经验：90点" in out.decode("utf-8"), "the records were not found: %r" % out)
    # Both names: nothing is touched, and the operator is told which one the plugin reads.
    renamed = read(host.config(PET_FILE))
    with open(host.other_platform_name(PET_FILE), "wb") as f:
        f.write(b"[23456]\r\n")
    _, err = host.run()
    check("有两份" in err.decode("utf-8"), "no word of the two copies: %r" % err)
    check(read(host.config(PET_FILE)) == renamed, "the proper file was changed")
    check(read(host.other_platform_name(PET_FILE)) == b"[23456]\r\n", "the other copy changed")


def case_unwritable(host):
    """A config/ the host cannot write stops both modes at start, naming the path and the fix."""
    config = os.path.join(host.dir, "config")
    host.run()
    user = None
    if os.geteuid() == 0:
        # Root writes anywhere: run as nobody, as a service's own user meets a root-owned config/.
        user = 65534
        os.chmod(host.dir, 0o755)
    else:
        os.chmod(config, 0o555)
    try:
        with open(os.path.join(host.dir, "onebot.json"), "w") as f:
            f.write('{"reverse_ws": {"port": 0}}')
        for args in ([], ["onebot", "--config", os.path.join(host.dir, "onebot.json")]):
            out, err = host.run(script("@喂养"), args=args, expect_code=1, user=user)
            err = err.decode("utf-8")
            check(config in err and "不能写入" in err and "chown -R " in err,
                  "%s: stderr %r" % (args, err))
            check(out == b"", "%s: the chat ran: %r" % (args, out))
    finally:
        os.chmod(config, 0o755)


def case_missing_cqapi(host):
    """Without the host API library the start says so, and the plugin's report on the first kick
    reads as UTF-8 and names the library of this platform."""
    os.remove(os.path.join(host.dir, "cqapi.so"))
    _, err = host.run(script("@T[23456]"), expect_code=70)
    err = err.decode("utf-8")
    check("找不到 " + os.path.join(host.dir, "cqapi.so") in err, "no start warning: %r" % err)
    check("无法调用机器人主程序接口：cqapi.so 中的 api_kick_group 未找到。" in err,
          "the plugin's report: %r" % err)


def case_groups(host):
    """The group switches in the terminal (whose user counts as an operator): a group switched
    off answers only its switches, other groups are untouched, the state survives a restart;
    with groups off by default only a group switched on answers, and a member's second command
    within the cooldown is ignored while another member's is answered. A damaged switches file
    stops the start and is kept."""
    line = "@简-繁[汉]"
    out = host.run(script("@关闭宠物", line, "/group 10002", line, "/group 10001", "@开启宠物",
                          line, "@关闭宠物"))[0]
    out += host.run(script(line, "/group 10002", line))[0]
    out += host.run(script("/group 10003", line, "@开启宠物", line, line, "/qq 23456 小红", line),
                    args=["--groups-off", "--command-cooldown-ms", "60000"])[0]
    compare_golden("groups", out)
    path = os.path.join(host.dir, "robothost-groups.txt")
    with open(path, "rb") as f:
        check(f.read().endswith(b"\n10001=off\n10003=on\n"), "switches file")
    with open(path, "ab") as f:
        f.write(b"10004=maybe\n")
    out, err = host.run(script(line), expect_code=1)
    check("已损坏（第 4 行" in err.decode("utf-8"), "damaged file: stderr %r" % err)
    with open(path, "rb") as f:
        check(f.read().endswith(b"10004=maybe\n"), "damaged file kept")


CASES = {name[len("case_"):]: function for name, function in globals().items()
         if name.startswith("case_")}


def run_reported(name, body):
    """Runs `body()` and says how it ended, as the exit status CTest reads: 0 passed, SKIP
    skipped, 1 failed."""
    try:
        body()
    except Skipped as reason:
        print("skipped %s: %s" % (name, reason))
        return SKIP
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAIL %s: %s" % (name, failure))
        return 1
    print("ok %s" % name)
    return 0


def main(cases=None):
    """Runs the case the command line names, one of `cases` (this file's own by default), in
    a fresh run directory of the build."""
    cases = cases or CASES
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--case", required=True, choices=sorted(cases))
    parser.add_argument("--wine", help="run robothost.exe through this Wine launcher")
    options = parser.parse_args()

    def run_case():
        host = Host(options.build_dir, options.wine and os.path.abspath(options.wine))
        try:
            cases[options.case](host)
        finally:
            host.close()

    return run_reported(options.case, run_case)


if __name__ == "__main__":
    sys.exit(main())
