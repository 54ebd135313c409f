#!/usr/bin/python3
"""Runs one of the console's test programs against a real robothost: a run directory made from
the build (robothost, the plugin, cqapi, the examples) and seeded by console_fixture.py, the host
started in terminal mode with its console on a free loopback port and a password, then

    console_run.py --build-dir DIR --test security
    console_run.py --build-dir DIR --test browser --screenshots DIR

The security test's host gets a request timeout of REQUEST_TIMEOUT_MS, so its rows about slow
and idle sockets take seconds, not minutes; afterwards the host's log must hold a line for each
kind of refusal those rows and the login rows provoke, and few lines in all.

The browser test's chat hook sends each line through that same running host: the host reads
its chat from this script's pipe, and the hook (this script with --chat-relay PORT QQ LINE)
asks this script over a loopback socket to write "/qq QQ" and the line into the pipe and hands
back what the host printed in reply. The host's own counts (messages, replies per command) and
the files it writes are then the ones the console shows.

With --onebot the host runs as "robothost onebot" instead, with two QQ accounts connected over
reverse WebSocket by this script (a small OneBot implementation of its own): the chat goes
through account A's group as OneBot events, and account B answers every send with retcode 1200,
so the status page lists a connected account and one flagged for risk control.
Exit status: the test program's (0 passed, 1 failed, 77 skipped).
"""
import argparse
import base64
import json
import os
import queue
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PLUGIN = "Quessa宠物系统2.0.cqp.so"
PASSWORD = "console-test-密码"
START_SECONDS = 30
CHAT_SECONDS = 60
SKIP = 77
ONEBOT_PATH = "/onebot/v11/ws"
ACCOUNT_A = 10001
ACCOUNT_B = 10002
CHAT_GROUP = 5550001
REQUEST_TIMEOUT_MS = 1000
# What the security test must leave in the host's log, one kind of refusal each.
LOGGED_REFUSALS = ("登录密码不对", "这个地址登录失败太多", "暂停所有登录", "所有地址合计登录失败太多",
                   "来自别的网站", "没有带本次登录的令牌", "太大", "连接数到了上限",
                   "没有及时发来完整的请求")
MOST_CONSOLE_LINES = 120  # however many attempts the attacks make


class Failure(Exception):
    pass


def run_directory(build_dir):
    """A fresh run directory: robothost, the plugin, cqapi, the examples and the fixture files."""
    directory = tempfile.mkdtemp(prefix="robothost-console-")
    for name in ("robothost", PLUGIN, "cqapi.so"):
        try:
            shutil.copy2(os.path.join(build_dir, name), os.path.join(directory, name))
        except OSError as error:
            raise Failure("not built (build the robothost target first): %s" % error)
    shutil.copytree(os.path.join(build_dir, "examples"), os.path.join(directory, "examples"))
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "console_fixture.py"),
                    "--config", os.path.join(directory, "config")], check=True)
    return directory


def host_environment():
    env = dict(os.environ)
    # As in the session tests: the leak checker misreads the plugin's dynamic TLS blocks.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                 "intercept_tls_get_addr=0"]))
    return env


def wait_for_lines(stream, markers, errors):
    """Reads `stream` until it has had a line holding each of `markers`, in any order; returns
    the rest of each such line after its marker."""
    found = {}
    deadline = time.monotonic() + START_SECONDS
    while time.monotonic() < deadline and len(found) < len(markers):
        line = stream.readline().decode("utf-8", "replace")
        if not line:
            break
        errors.append(line)
        for marker in markers:
            if marker in line:
                found[marker] = line.split(marker, 1)[1].strip()
    if len(found) < len(markers):
        raise Failure("robothost did not log %r:\n%s" % (markers, "".join(errors)))
    return [found[marker] for marker in markers]


def drain(stream, kept=None):
    """Passes robothost's log on, once the test has what it waited for, keeping its lines in
    `kept` when given."""
    for line in stream:
        text = line.decode("utf-8", "replace")
        if kept is not None:
            kept.append(text)
        sys.stderr.write("robothost: " + text)


class Host:
    """robothost in terminal mode with its console, reading chat lines from a pipe."""

    def __init__(self, build_dir, extra_arguments=()):
        self.dir = run_directory(build_dir)
        self.process = subprocess.Popen(
            [os.path.join(self.dir, "robothost"), "--script", "-", "--console", "127.0.0.1:0",
             "--console-password", PASSWORD] + list(extra_arguments),
            cwd=self.dir, env=host_environment(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        self.lines = queue.Queue()
        self.errors = []
        self.log = []  # the host's standard error after the console's address
        threading.Thread(target=self._read_stdout, daemon=True).start()
        self.url = wait_for_lines(self.process.stderr, ["网页控制台在 "], self.errors)[0].split()[0]
        threading.Thread(target=drain, args=(self.process.stderr, self.log), daemon=True).start()
        self.marks = 0
        self.lock = threading.Lock()

    def _read_stdout(self):
        for line in self.process.stdout:
            self.lines.put(line.decode("utf-8", "replace").rstrip("\r\n"))
        self.lines.put(None)

    def chat(self, qq, line):
        """Sends `line` from `qq` through the running host; returns what it printed after the
        line, up to a host command that marks the end."""
        with self.lock:
            self.marks += 1
            mark = "/console-test-mark-%d" % self.marks
            self.process.stdin.write(("/qq %s\n%s\n%s\n" % (qq, line, mark)).encode("utf-8"))
            self.process.stdin.flush()
            reply, started = [], False
            deadline = time.monotonic() + CHAT_SECONDS
            while True:
                try:
                    out = self.lines.get(timeout=max(0.1, deadline - time.monotonic()))
                except queue.Empty:
                    raise Failure("no answer to %r within %d s" % (line, CHAT_SECONDS))
                if out is None:
                    raise Failure("robothost ended while answering %r" % line)
                if out.endswith("> " + mark):
                    return "\n".join(reply)
                if started:
                    reply.append(out)
                elif out.endswith("> " + line):
                    started = True

    def close(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
        return self.process.returncode


class OneBotAccount:
    """One QQ account's OneBot implementation: a reverse WebSocket client (X-Client-Role
    Universal) written from RFC 6455, which answers the adapter's calls and keeps the messages it
    was asked to send."""

    def __init__(self, port, self_id, nickname, send_retcode=0):
        self.self_id = self_id
        self.nickname = nickname
        self.send_retcode = send_retcode
        self.sent = queue.Queue()  # (group_id, message text) of each send_group_msg
        self.write_lock = threading.Lock()
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=START_SECONDS)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\nX-Client-Role: Universal\r\n"
                           "X-Self-ID: %d\r\n\r\n" % (ONEBOT_PATH, port, key, self_id))
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise Failure("account %d: the handshake got no answer" % self_id)
            head += chunk
        if not head.startswith(b"HTTP/1.1 101"):
            raise Failure("account %d: handshake refused: %r" % (self_id, head[:80]))
        self.buffer = head.split(b"\r\n\r\n", 1)[1]
        self.sock.settimeout(None)
        threading.Thread(target=self._read, daemon=True).start()

    def _frame(self, opcode, payload):
        mask = os.urandom(4)
        length = len(payload)
        if length < 126:
            header = struct.pack("!BB", 0x80 | opcode, 0x80 | length)
        elif length < 65536:
            header = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, length)
        else:
            header = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, length)
        masked = bytes(byte ^ mask[i % 4] for i, byte in enumerate(payload))
        with self.write_lock:
            self.sock.sendall(header + mask + masked)

    def send(self, message):
        self._frame(0x1, json.dumps(message).encode("utf-8"))

    def _take(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def _read(self):
        message = b""
        try:
            while True:
                first, second = self._take(2)
                length = second & 0x7F
                if length == 126:
                    length = struct.unpack("!H", self._take(2))[0]
                elif length == 127:
                    length = struct.unpack("!Q", self._take(8))[0]
                payload = self._take(length)  # frames from a server are not masked
                opcode = first & 0x0F
                if opcode == 0x9:
                    self._frame(0xA, payload)
                elif opcode == 0x8:
                    return
                elif opcode in (0x0, 0x1):
                    message += payload
                    if first & 0x80:
                        self._answer(json.loads(message.decode("utf-8")))
                        message = b""
        except (EOFError, OSError):
            return

    def _answer(self, call):
        action = call.get("action")
        if action is None:
            return
        params = call.get("params") or {}
        answer = {"status": "ok", "retcode": 0, "data": None, "echo": call.get("echo")}
        if action == "get_login_info":
            answer["data"] = {"user_id": self.self_id, "nickname": self.nickname}
        elif action == "get_group_member_info":
            answer["data"] = {"user_id": params.get("user_id"), "card": "",
                              "nickname": str(params.get("user_id")), "role": "member"}
        elif action == "send_group_msg":
            text = params.get("message")
            self.sent.put((params.get("group_id"), text if isinstance(text, str) else json.dumps(text)))
            if self.send_retcode:
                answer.update(status="failed", retcode=self.send_retcode, wording="timeout")
            else:
                answer["data"] = {"message_id": 1}
        self.send(answer)

    def report(self, group, qq, line):
        """Reports a group message from `qq`, as the implementation does."""
        self.send({"time": int(time.time()), "self_id": self.self_id, "post_type": "message",
                   "message_type": "group", "sub_type": "normal", "message_id": 1,
                   "group_id": group, "user_id": int(qq), "message": line, "raw_message": line,
                   "font": 0, "sender": {"user_id": int(qq), "nickname": str(qq), "card": "",
                                         "role": "member"}})

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def unescape_cq(text):
    return re.sub(r"&(#91|#93|#44|amp);",
                  lambda m: {"#91": "[", "#93": "]", "#44": ",", "amp": "&"}[m.group(1)], text)


class OneBotHost:
    """robothost onebot with its console, and two accounts connected to it: A answers, B's sends
    all fail (retcode 1200), so B ends up flagged for risk control."""

    def __init__(self, build_dir):
        self.dir = run_directory(build_dir)
        config = os.path.join(self.dir, "onebot.json")
        with open(config, "w", encoding="utf-8") as out:
            json.dump({"reverse_ws": {"port": 0, "path": ONEBOT_PATH},
                       "console": {"listen": "127.0.0.1:0", "password": PASSWORD},
                       "send_min_interval_ms": 0, "send_jitter_ms": 0}, out)
        self.process = subprocess.Popen(
            [os.path.join(self.dir, "robothost"), "onebot", "--config", config],
            cwd=self.dir, env=host_environment(), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.errors = []
        listening, console = wait_for_lines(
            self.process.stderr, ["reverse_ws: ws://127.0.0.1:", "网页控制台在 "], self.errors)
        port = int(listening.split("/", 1)[0])
        self.url = console.split()[0]
        threading.Thread(target=drain, args=(self.process.stderr,), daemon=True).start()
        self.a = OneBotAccount(port, ACCOUNT_A, "一号机")
        self.b = OneBotAccount(port, ACCOUNT_B, "二号机", send_retcode=1200)
        self.lock = threading.Lock()
        for i in range(3):
            self.b.report(CHAT_GROUP + 1, 20000 + i, "@命令表")
        for _ in range(3):
            self.b.sent.get(timeout=CHAT_SECONDS)

    def chat(self, qq, line):
        """Reports `line` from `qq` through account A; returns the reply A was asked to send."""
        with self.lock:
            self.a.report(CHAT_GROUP, qq, line)
            try:
                group, text = self.a.sent.get(timeout=CHAT_SECONDS)
            except queue.Empty:
                raise Failure("no reply to %r within %d s" % (line, CHAT_SECONDS))
            return unescape_cq(text)

    def close(self):
        self.a.close()
        self.b.close()
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
        return self.process.returncode


def serve_chat(host):
    """A loopback listener for the chat hook: one JSON line {"qq", "line"} in, the reply out."""
    listener = socket.create_server(("127.0.0.1", 0))

    def serve():
        while True:
            connection, _ = listener.accept()
            with connection:
                data = b""
                while not data.endswith(b"\n"):
                    chunk = connection.recv(65536)
                    if not chunk:
                        break
                    data += chunk
                try:
                    request = json.loads(data.decode("utf-8"))
                    answer = {"reply": host.chat(request["qq"], request["line"])}
                except (Failure, ValueError, KeyError) as error:
                    answer = {"error": str(error)}
                connection.sendall(json.dumps(answer).encode("utf-8"))

    threading.Thread(target=serve, daemon=True).start()
    return listener.getsockname()[1]


def chat_relay(port, qq, line):
    """The hook's side: asks the wrapper to send one line; prints the reply."""
    with socket.create_connection(("127.0.0.1", port), timeout=CHAT_SECONDS + 10) as connection:
        connection.sendall(json.dumps({"qq": qq, "line": line}).encode("utf-8") + b"\n")
        data = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
    answer = json.loads(data.decode("utf-8"))
    if "error" in answer:
        print(answer["error"], file=sys.stderr)
        return 1
    print(answer["reply"])
    return 0


def check_log(log):
    """The refusals of the security test in the host's log: each kind there, none flooding."""
    console = [line for line in log if "网页控制台：" in line]
    missing = [kind for kind in LOGGED_REFUSALS if not any(kind in line for line in console)]
    if missing:
        print("FAILED: the host logged no line about %s" % "、".join(missing), file=sys.stderr)
        return 1
    if len(console) > MOST_CONSOLE_LINES:
        print("FAILED: the host logged %d lines about the console's refusals, more than %d"
              % (len(console), MOST_CONSOLE_LINES), file=sys.stderr)
        return 1
    print("console_run: the host logged %d lines about the attacks, every kind of refusal"
          % len(console))
    return 0


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--chat-relay":
        return chat_relay(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--test", choices=("browser", "security"), required=True)
    parser.add_argument("--screenshots", help="where the browser test saves its screenshots")
    parser.add_argument("--onebot", action="store_true",
                        help="run robothost onebot with two accounts instead of the terminal host")
    args = parser.parse_args()
    started = time.monotonic()
    try:
        if args.onebot:
            host = OneBotHost(args.build_dir)
        else:
            host = Host(args.build_dir, ("--console-timeout", str(REQUEST_TIMEOUT_MS))
                        if args.test == "security" else ())
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    try:
        if args.test == "security":
            command = [os.path.join(HERE, "console_security_test.py"), "--url", host.url,
                       "--password", PASSWORD, "--request-timeout",
                       str(REQUEST_TIMEOUT_MS / 1000)]
        else:
            screenshots = args.screenshots or os.path.join(args.build_dir, "console-screenshots")
            os.makedirs(screenshots, exist_ok=True)
            hook = "/usr/bin/python3 %s --chat-relay %d" % (os.path.abspath(__file__),
                                                            serve_chat(host))
            command = [os.path.join(HERE, "console_browser_test.py"), "--url", host.url,
                       "--password", PASSWORD, "--screenshots", screenshots,
                       "--chat-command", hook]
            if args.onebot:
                command += ["--accounts", "%d,%d" % (ACCOUNT_A, ACCOUNT_B)]
        result = subprocess.run(["/usr/bin/python3"] + command).returncode
    finally:
        code = host.close()
    if result == 0 and code != 0:
        print("FAILED: robothost exited with %d" % code, file=sys.stderr)
        return 1
    if result == 0 and args.test == "security":
        result = check_log(host.log)
    print("console_run: %s test with robothost took %.1f s" % (args.test,
                                                              time.monotonic() - started))
    return result


if __name__ == "__main__":
    sys.exit(main())
