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
Exit status: the test program's (0 passed, 1 failed, 77 skipped).
"""
import argparse
import json
import os
import queue
import shutil
import socket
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
REQUEST_TIMEOUT_MS = 1000
# What the security test must leave in the host's log, one kind of refusal each.
LOGGED_REFUSALS = ("登录密码不对", "这个地址登录失败太多", "暂停所有登录", "所有地址合计登录失败太多",
                   "来自别的网站", "没有带本次登录的令牌", "太大", "连接数到了上限",
                   "没有及时发来完整的请求")
MOST_CONSOLE_LINES = 120  # however many attempts the attacks make


class Failure(Exception):
    pass


class Host:
    """robothost in terminal mode with its console, reading chat lines from a pipe."""

    def __init__(self, build_dir, extra_arguments=()):
        self.dir = tempfile.mkdtemp(prefix="robothost-console-")
        for name in ("robothost", PLUGIN, "cqapi.so"):
            try:
                shutil.copy2(os.path.join(build_dir, name), os.path.join(self.dir, name))
            except OSError as error:
                raise Failure("not built (build the robothost target first): %s" % error)
        shutil.copytree(os.path.join(build_dir, "examples"), os.path.join(self.dir, "examples"))
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "console_fixture.py"),
                        "--config", os.path.join(self.dir, "config")], check=True)
        env = dict(os.environ)
        # As in the session tests: the leak checker misreads the plugin's dynamic TLS blocks.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                     "intercept_tls_get_addr=0"]))
        self.process = subprocess.Popen(
            [os.path.join(self.dir, "robothost"), "--script", "-", "--console", "127.0.0.1:0",
             "--console-password", PASSWORD] + list(extra_arguments),
            cwd=self.dir, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        self.lines = queue.Queue()
        self.errors = []
        self.log = []  # the host's standard error after the console's address
        threading.Thread(target=self._read_stdout, daemon=True).start()
        self.url = self._wait_for_url()
        self.marks = 0
        self.lock = threading.Lock()

    def _read_stdout(self):
        for line in self.process.stdout:
            self.lines.put(line.decode("utf-8", "replace").rstrip("\r\n"))
        self.lines.put(None)

    def _wait_for_url(self):
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            line = self.process.stderr.readline().decode("utf-8", "replace")
            if not line:
                break
            self.errors.append(line)
            if "网页控制台在 " in line:
                threading.Thread(target=self._drain_stderr, daemon=True).start()
                return line.split("网页控制台在 ", 1)[1].split()[0]
        raise Failure("robothost did not start its console:\n" + "".join(self.errors))

    def _drain_stderr(self):
        for line in self.process.stderr:
            text = line.decode("utf-8", "replace")
            self.log.append(text)
            sys.stderr.write("robothost: " + text)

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
    args = parser.parse_args()
    started = time.monotonic()
    try:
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
