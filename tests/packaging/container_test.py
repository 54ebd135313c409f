#!/usr/bin/python3
"""The container image as an operator runs it, with podman: the compose example's wiring (both
services on one network, every published port on loopback, the image of this release); the
container runs as a non-root user, makes its token and console password on the first start and
prints them, chats through a OneBot peer on a published port, and after a restart has the same
secrets and the records in its volume; secrets given in the environment win, and a console
password too short for a console beyond loopback stops it. Needs root and a podman that can run
containers here; otherwise it reports itself skipped.

    container_test.py --image localhost/robothost:VERSION --compose dist/compose.yaml
"""
import argparse
import json
import os
import re
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "host"))
sys.path.insert(0, os.path.join(ROOT, "tests", "host", "onebot"))

from onebot_peer import HandshakeRefused, ReversePeer  # noqa: E402
from session_test import Failure, Skipped, check, run_reported  # noqa: E402

NAME = "robothost-package-test"
VOLUME = NAME + "-data"
FED = "喂养成功"
FED_ALREADY = "今天你已经喂养过自己的宠物了"


def podman(*args, expect=0, timeout=300):
    result = subprocess.run(["podman", *args], capture_output=True, text=True, timeout=timeout)
    if expect is not None and result.returncode != expect:
        raise Failure("podman %s: exit code %d\n%s%s" % (" ".join(args), result.returncode,
                                                       result.stdout, result.stderr))
    return result


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def check_compose(path, image):
    with open(path, encoding="utf-8") as f:
        compose = yaml.safe_load(f)
    services = compose["services"]
    ours, napcat = services["robothost"], services["napcat"]
    check(ours["image"] == image, "compose runs %s, not %s" % (ours["image"], image))
    check(set(ours["networks"]) & set(napcat["networks"]),
          "robothost and NapCat share no network, so neither can reach the other by name")
    for name, service in services.items():
        for port in service.get("ports", []):
            check(str(port).startswith("127.0.0.1:"), "%s publishes %s beyond loopback" % (
                name, port))
    for variable in ("ROBOTHOST_ACCESS_TOKEN", "ROBOTHOST_CONSOLE_PASSWORD"):
        check(variable in ours["environment"], "compose does not pass %s" % variable)
    check(any(v.endswith(":/var/lib/robothost") for v in ours["volumes"]),
          "the records are not in a volume")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    check("ws://robothost:8080/onebot/v11/ws" in text and "ws://napcat:3001" in text,
          "compose does not name the peers to each other by service name")


class Container:
    """One run of the image with the records' volume, the OneBot port and the console's port
    published on loopback."""

    def __init__(self, image, env=()):
        self.port, self.console_port = free_port(), free_port()
        args = ["run", "-d", "--name", NAME, "-v", VOLUME + ":/var/lib/robothost",
                "-p", "127.0.0.1:%d:8080" % self.port, "-p", "127.0.0.1:%d:8090" % self.console_port]
        for pair in env:
            args += ["-e", pair]
        podman(*args, image)

    def log(self):
        result = podman("logs", NAME, expect=None)
        return result.stdout + result.stderr

    def wait_listening(self, starts=1):
        """Waits until the container's robothost has started listening `starts` times (a
        restart keeps the earlier log)."""
        deadline = time.monotonic() + 60
        while self.log().count("reverse_ws: ws://0.0.0.0:8080") < starts:
            check(time.monotonic() < deadline,
                  "robothost did not listen in the container\n" + self.log())
            time.sleep(0.2)

    def remove(self):
        podman("rm", "-f", "-t", "5", NAME, expect=None)


def can_run_containers(image):
    """Why containers cannot run here (None when they can)."""
    if os.geteuid() != 0:
        return "running containers here needs root"
    try:
        result = podman("run", "--rm", "--entrypoint", "/bin/true", image, expect=None,
                        timeout=120)
    except FileNotFoundError:
        return "podman is not installed"
    if result.returncode != 0:
        return "podman cannot run a container here: " + (result.stderr.strip() or "?")
    return None


def console_login(port, password):
    """The status of a login to the console published on `port`."""
    request = urllib.request.Request(
        "http://127.0.0.1:%d/api/login" % port, method="POST",
        data=json.dumps({"password": password}).encode(),
        headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code


def chat(port, token, line):
    with ReversePeer(port, token=token, timeout=30) as peer:
        return peer.say(line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--image", required=True)
    parser.add_argument("--compose", required=True)
    options = parser.parse_args()

    def test():
        check_compose(options.compose, options.image)
        print("ok: the compose example puts both on one network, publishes only on loopback")
        why = can_run_containers(options.image)
        if why:
            raise Skipped("running the image: " + why)
        podman("rm", "-f", NAME, expect=None)
        podman("volume", "rm", "-f", VOLUME, expect=None)
        try:
            run(options.image)
        finally:
            podman("rm", "-f", "-t", "5", NAME, expect=None)
            podman("volume", "rm", "-f", VOLUME, expect=None)

    return run_reported("the container image", test)


def run(image):
    # The package's installation made secrets while the image was built; the image keeps none.
    baked = podman("run", "--rm", "--entrypoint", "ls", image, "/etc/robothost").stdout.split()
    check(not {"access-token", "console-password"} & set(baked),
          "the image carries the secrets its build made: /etc/robothost holds %s" % baked)
    container = Container(image)
    container.wait_listening()
    uid = podman("exec", NAME, "id", "-u").stdout.strip()
    check(uid != "0", "the container runs as root")
    log = container.log()
    token = re.search(r"已随机生成访问令牌：([A-Za-z0-9_-]{43})", log)
    password = re.search(r"已随机生成控制台密码：([A-Za-z0-9_-]{43})", log)
    check(token and password, "the first start did not print its generated secrets:\n" + log)
    token = token.group(1)
    for password, status in (("wrong-" + password.group(1), 401), (password.group(1), 200)):
        answer = console_login(container.console_port, password)
        check(answer == status, "logging in to the console with %r answered %s" % (password, answer))
    reply = chat(container.port, token, "@喂养")
    check(reply is not None and FED in reply, "feeding was answered %r\n%s" % (reply, container.log()))
    print("ok: non-root (uid %s), secrets made and printed, the console's password works, a pet "
          "fed through the published port" % uid)

    podman("restart", "-t", "10", NAME)
    container.wait_listening(starts=2)
    check(container.log().count("已随机生成") == 2, "the restart made new secrets")
    reply = chat(container.port, token, "@喂养")
    check(reply is not None and FED_ALREADY in reply,
          "after the restart feeding again was answered %r\n%s" % (reply, container.log()))
    print("ok: after a restart the same token works and the record is still there")
    container.remove()

    # Secrets from the environment win over the ones in the volume.
    container = Container(image, ["ROBOTHOST_ACCESS_TOKEN=env-token-for-the-test",
                                  "ROBOTHOST_CONSOLE_PASSWORD=env-password-for-the-test"])
    container.wait_listening()
    check(chat(container.port, "env-token-for-the-test", "@查询") is not None,
          "the token from the environment was not let in\n" + container.log())
    try:
        chat(container.port, token, "@查询")
        raise Failure("the volume's token was let in while the environment gave another")
    except HandshakeRefused:
        pass
    container.remove()

    # The console listens beyond loopback inside the container: a short password stops it.
    container = Container(image, ["ROBOTHOST_CONSOLE_PASSWORD=short"])
    deadline = time.monotonic() + 60
    while podman("inspect", "-f", "{{.State.Running}}", NAME).stdout.strip() == "true":
        check(time.monotonic() < deadline, "a short console password did not stop robothost")
        time.sleep(0.5)
    check("至少要有 8 个字符" in container.log(), "no reason given:\n" + container.log())
    print("ok: secrets from the environment win; a short console password stops the container")


if __name__ == "__main__":
    sys.exit(main())
