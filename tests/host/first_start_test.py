#!/usr/bin/python3
"""robothost onebot started as a newcomer starts it: no settings file, no options, in the
program's folder. It must write onebot.json with a random token and console password (mode 600
where files have modes), listen on loopback only, and say in Chinese what to enter in NapCat,
Lagrange.OneBot and LLOneBot; the next start uses the file as it is. Then the secrets that the
environment or a file give instead, and the console's password rule beyond loopback.

    first_start_test.py --build-dir DIR [--wine tools/wine-run]
"""
import json
import os
import re
import stat
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "onebot"))

from adapter_run import Adapter  # noqa: E402
from onebot_peer import HandshakeRefused, ReversePeer, wait_for_port  # noqa: E402
from session_test import SKIP, Failure, Host, Skipped, check, main  # noqa: E402

SETTINGS = "onebot.json"
SECRET = re.compile(r"^[A-Za-z0-9_-]{32,}$")
MENU = "为你查询Morvel宠物系统的相关功能"


def read_settings(path):
    """The settings file as the host reads it: JSON with whole-line // comments."""
    with open(path, encoding="utf-8") as f:
        lines = [line for line in f if not line.lstrip().startswith("//")]
    return json.loads("".join(lines))


def write_settings(path, settings):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(settings, f, ensure_ascii=False, indent=2)


class Runner:
    """Starts robothost onebot in the run directory of `host`, with the secret variables of the
    test's own environment removed."""

    def __init__(self, host):
        self.host = host

    def start(self, *args, env=None):
        command = [os.path.join(self.host.dir, self.host.exe_name), "onebot", *args]
        if self.host.wine:
            command.insert(0, self.host.wine)
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith("ROBOTHOST_")}
        environment.update(env or {})
        return Adapter(command, cwd=self.host.dir, env=environment)


def first_start(host):
    """Runs the first start until its instructions are out; returns (settings, instructions)."""
    with Runner(host).start() as adapter:
        if not adapter.wait_for("以后启动都使用这个文件", timeout=120):
            if adapter.process.poll() == SKIP:
                raise Skipped(adapter.log().strip())
            raise Failure("no first-start instructions\n" + adapter.transcript())
        instructions = adapter.output()
    path = os.path.join(host.dir, SETTINGS)
    check(os.path.isfile(path), "the first start wrote no %s" % SETTINGS)
    if not host.wine:
        mode = stat.S_IMODE(os.stat(path).st_mode)
        check(mode == 0o600, "%s has mode %o, not 600" % (SETTINGS, mode))
    return read_settings(path), instructions


def check_first_start(settings, instructions):
    token = settings.get("access_token", "")
    password = settings.get("console", {}).get("password", "")
    check(SECRET.match(token), "access token %r is not a long random text" % token)
    check(SECRET.match(password), "console password %r is not a long random text" % password)
    check(token != password, "the token and the password are the same text")
    check(settings["reverse_ws"]["host"] == "127.0.0.1",
          "reverse_ws listens on %r" % settings["reverse_ws"]["host"])
    check(settings["console"]["listen"].startswith("127.0.0.1:"),
          "the console listens on %r" % settings["console"]["listen"])
    url = "ws://127.0.0.1:%d%s" % (settings["reverse_ws"]["port"], settings["reverse_ws"]["path"])
    for said in (token, password, url, "NapCat", "Lagrange.OneBot", "LLOneBot", SETTINGS):
        check(said in instructions, "the instructions lack %r:\n%s" % (said, instructions))


def start_listening(runner, env=None):
    """Starts the adapter with the settings file as it is; returns it and its port."""
    adapter = runner.start(env=env)
    port = wait_for_port(adapter.log, timeout=120)
    if port is None:
        transcript = adapter.transcript()
        adapter.stop()
        raise Failure("the adapter did not listen\n" + transcript)
    return adapter, port


def handshake(port, token):
    try:
        with ReversePeer(port, token=token):
            return 101
    except HandshakeRefused as refused:
        return refused.status


def case_first_start(host):
    runner = Runner(host)
    settings, instructions = first_start(host)
    check_first_start(settings, instructions)
    token = settings["access_token"]

    # Another newcomer's first start gets other secrets.
    other = Host(host.build_dir, host.wine)
    try:
        other_settings, _ = first_start(other)
    finally:
        other.close()
    check(other_settings["access_token"] != token, "two first starts wrote the same token")

    # The next start takes the file as it is (free ports here, so tests never collide) and says
    # nothing of a first start; the token written is the one it asks for.
    settings["reverse_ws"]["port"] = 0
    settings["console"]["listen"] = "127.0.0.1:0"
    write_settings(os.path.join(host.dir, SETTINGS), settings)
    adapter, port = start_listening(runner)
    with adapter:
        check(handshake(port, "") == 401, "a connection without the token was let in")
        with ReversePeer(port, token=token) as peer:
            reply = peer.say("@命令表")
        check(reply is not None and MENU in reply,
              "the menu was answered %r\n%s" % (reply, adapter.transcript()))
        check("以后启动都使用这个文件" not in adapter.output(),
              "the second start printed the first-start instructions again")


def case_secrets(host):
    """The token from the environment or a file instead of the settings, and the console's
    password rule beyond loopback."""
    runner = Runner(host)
    path = os.path.join(host.dir, SETTINGS)
    token_file = "access-token"  # beside the settings, named relative to the working folder
    with open(os.path.join(host.dir, token_file), "w", encoding="utf-8") as f:
        f.write("file-token\n")
    base = {"reverse_ws": {"host": "127.0.0.1", "port": 0, "path": "/onebot/v11/ws"},
            "access_token": "settings-token"}
    cases = (  # settings changes, environment, the token let in, a token refused
        ({}, {}, "settings-token", "file-token"),
        ({}, {"ROBOTHOST_ACCESS_TOKEN": "env-token"}, "env-token", "settings-token"),
        ({"access_token": None, "access_token_file": token_file}, {}, "file-token",
         "settings-token"),
        ({"access_token": None, "access_token_file": token_file},
         {"ROBOTHOST_ACCESS_TOKEN": "env-token"}, "env-token", "file-token"),
        # An empty variable is how compose files pass an unset one: it means "not given".
        ({}, {"ROBOTHOST_ACCESS_TOKEN": ""}, "settings-token", "env-token"),
    )
    for changes, env, accepted, refused in cases:
        settings = dict(base)
        for key, value in changes.items():
            if value is None:
                settings.pop(key)
            else:
                settings[key] = value
        write_settings(path, settings)
        adapter, port = start_listening(runner, env)
        with adapter:
            check(handshake(port, refused) == 401, "%s %s: %r was let in" % (changes, env, refused))
            check(handshake(port, accepted) == 101, "%s %s: %r was refused" % (changes, env, accepted))

    # Beyond loopback the console needs a password of 8 characters, wherever it comes from;
    # the host refuses to start before it listens anywhere.
    settings = dict(base, console={"listen": "0.0.0.0:0"})
    write_settings(path, settings)
    for env, said in (({}, "必须设置控制台密码"),
                      ({"ROBOTHOST_CONSOLE_PASSWORD": "short"}, "至少要有 8 个字符")):
        with runner.start(env=env) as adapter:
            code = adapter.wait(timeout=120)
            check(code == 2, "console %s: exit code %r\n%s" % (env, code, adapter.transcript()))
            check(said in adapter.log(), "console %s: the log lacks %r\n%s" % (
                env, said, adapter.transcript()))
    missing = {key: value for key, value in base.items() if key != "access_token"}
    missing["access_token_file"] = "no-such-file"
    write_settings(path, missing)
    with runner.start() as adapter:
        code = adapter.wait(timeout=120)
        check(code == 2 and "无法读取访问令牌文件" in adapter.log(),
              "a missing token file: exit code %r\n%s" % (code, adapter.transcript()))


CASES = {"first_start": case_first_start, "secrets": case_secrets}

if __name__ == "__main__":
    sys.exit(main(CASES))
