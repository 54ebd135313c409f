#!/usr/bin/python3
"""The Debian package as an administrator meets it, in a fresh Debian 12 root made by
debootstrap: lintian's verdict; apt installs it with its dependencies and prints where the
generated secrets are; the files, owners and modes; robothost started exactly as its systemd
unit says (user, working directory, environment, command line) chats through a OneBot peer and
writes its records under /var/lib and nothing under /usr; an upgrade keeps the edited settings,
the secrets and the records; removing keeps the records; purging removes settings and records.
Needs root.

    deb_test.py --deb robothost_VERSION_amd64.deb --root DIR
DIR is a debootstrapped bookworm (tools/make-base-image.sh); it is copied, never changed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "host"))
sys.path.insert(0, os.path.join(ROOT, "tests", "host", "onebot"))

from adapter_run import Adapter  # noqa: E402
from onebot_peer import ReversePeer, wait_for_port  # noqa: E402
from session_test import Failure, Skipped, check, run_reported  # noqa: E402

UNIT = "lib/systemd/system/robothost.service"
SECRETS = ("etc/robothost/access-token", "etc/robothost/console-password")
SETTINGS = "etc/robothost/onebot.json"
PETS = "var/lib/robothost/config/宠物系统.ini"
FED = "喂养成功"
FED_ALREADY = "今天你已经喂养过自己的宠物了"


def say(message):
    print(message, flush=True)


class Chroot:
    """A copy of the base root with /proc and /dev mounted, removed at the end."""

    def __init__(self, work):
        self.path = os.path.join(work, "root")
        self._mounts = []

    def make(self, base):
        subprocess.run(["cp", "-a", base, self.path], check=True)
        self._mount(["-t", "proc", "proc"], "proc")
        self._mount(["--bind", "/dev"], "dev")
        shutil.copy("/etc/resolv.conf", self.file("etc/resolv.conf"))

    def _mount(self, how, where):
        subprocess.run(["mount", *how, self.file(where)], check=True)
        self._mounts.append(self.file(where))

    def close(self):
        """Unmounts; true when nothing is mounted below the root any more, so that removing
        it cannot reach the machine's own /dev."""
        for mount in reversed(self._mounts):
            subprocess.run(["umount", "-l", mount], check=False)
        self._mounts = [mount for mount in self._mounts if os.path.ismount(mount)]
        return not self._mounts

    def file(self, path):
        return os.path.join(self.path, path)

    def run(self, *command, expect=0):
        result = subprocess.run(["chroot", self.path, *command], capture_output=True, text=True,
                                env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8",
                                     "DEBIAN_FRONTEND": "noninteractive"}, timeout=900)
        if expect is not None and result.returncode != expect:
            raise Failure("%s: exit code %d\n%s\n%s" % (" ".join(command), result.returncode,
                                                       result.stdout, result.stderr))
        return result.stdout + result.stderr

    def install(self, deb):
        shutil.copy(deb, self.file("tmp/robothost.deb"))
        return self.run("apt-get", "install", "-y", "-q", "--no-install-recommends",
                        "/tmp/robothost.deb")

    def owner(self, path):
        """user:group of a file in the root, by the root's own account files."""
        info = os.lstat(self.file(path))
        users = _ids(self.file("etc/passwd"))
        groups = _ids(self.file("etc/group"))
        return "%s:%s" % (users.get(info.st_uid, info.st_uid), groups.get(info.st_gid, info.st_gid))

    def mode(self, path):
        return "%o" % (os.lstat(self.file(path)).st_mode & 0o7777)

    def read(self, path):
        with open(self.file(path), "rb") as f:
            return f.read()

    def start_as_unit(self):
        """robothost started as systemd starts the unit: its user and group, its working
        directory, only its environment and its command line."""
        unit = {}
        with open(self.file(UNIT), encoding="utf-8") as f:
            for line in f:
                if "=" in line and not line.startswith(("#", "[")):
                    key, value = line.rstrip("\n").split("=", 1)
                    unit.setdefault(key, []).append(value)
        user, group = unit["User"][0], unit["Group"][0]
        command = ["chroot", "--userspec=%s:%s" % (user, group), self.path, "env", "-i",
                   *unit.get("Environment", []), "sh", "-c",
                   "cd %s && exec %s" % (unit["WorkingDirectory"][0], unit["ExecStart"][0])]
        return Adapter(command)


def _ids(path):
    with open(path, encoding="utf-8") as f:
        return {int(fields[2]): fields[0] for fields in (line.split(":") for line in f)}


def lintian(deb):
    """Lintian's errors and warnings fail the test; its overrides are in the package, each with
    its reason."""
    if shutil.which("lintian") is None:
        say("skipped: lintian is not installed")
        return
    result = subprocess.run(["lintian", "--display-info", "--show-overrides", deb],
                            capture_output=True, text=True)
    say("lintian:\n" + (result.stdout.strip() or "(nothing to say)"))
    # Shown overrides make lintian's own exit status a failure; the verdict is in the tags.
    found = [line for line in result.stdout.splitlines() if line.startswith(("E:", "W:"))]
    check(result.returncode in (0, 2) and not found,
          "lintian found errors or warnings:\n%s%s" % (result.stdout, result.stderr))


def bumped(deb, work):
    """The same package with a higher version: what an upgrade installs."""
    tree = os.path.join(work, "upgrade")
    subprocess.run(["dpkg-deb", "-R", deb, tree], check=True)
    control = os.path.join(tree, "DEBIAN", "control")
    with open(control, encoding="utf-8") as f:
        text = f.read()
    with open(control, "w", encoding="utf-8") as f:
        f.write(re.sub(r"^Version: (.*)$", r"Version: \1+1", text, flags=re.M))
    out = os.path.join(work, "robothost-upgrade.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, out], check=True,
                   capture_output=True)
    return out


def chat(root, line):
    """Starts robothost as the unit does, says `line` with the installed token, returns the
    reply."""
    token = root.read(SECRETS[0]).decode()
    with root.start_as_unit() as adapter:
        port = wait_for_port(adapter.log)
        check(port is not None, "robothost did not listen\n" + adapter.transcript())
        check(adapter.wait_for("网页控制台在 http://127.0.0.1:", timeout=10, where=adapter.log),
              "the console did not start with its password file\n" + adapter.transcript())
        with ReversePeer(port, token=token) as peer:
            reply = peer.say(line)
        check(reply is not None, "no reply to %s\n%s" % (line, adapter.transcript()))
        return reply


def check_installed(root, output, version):
    check("/etc/robothost/access-token" in output and "已生成随机的访问令牌" in output,
          "the installation did not say where the secrets are:\n" + output)
    check(root.run("robothost", "--version").strip() == "robothost " + version,
          "robothost --version does not say %s" % version)
    expected = {  # path: (owner, mode)
        "etc/robothost": ("root:robothost", "750"),
        SETTINGS: ("root:robothost", "640"),
        SECRETS[0]: ("root:robothost", "640"),
        SECRETS[1]: ("root:robothost", "640"),
        "var/lib/robothost": ("robothost:robothost", "750"),
        "var/lib/robothost/config": ("robothost:robothost", "750"),
    }
    for path, (owner, mode) in expected.items():
        check((root.owner(path), root.mode(path)) == (owner, mode), "/%s is %s %s, not %s %s" % (
            path, root.owner(path), root.mode(path), owner, mode))
    token, password = (root.read(path).decode() for path in SECRETS)
    check(re.fullmatch(r"[A-Za-z0-9_-]{43}", token) and re.fullmatch(r"[A-Za-z0-9_-]{43}", password)
          and token != password, "the generated secrets are %r and %r" % (token, password))
    check(os.readlink(root.file("usr/lib/robothost/config")) == "/var/lib/robothost/config",
          "config/ beside the program does not lead to /var/lib/robothost/config")
    check(root.owner("usr/lib/robothost/robothost") == "root:root", "the program is not root's")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    parser.add_argument("--root", required=True, help="a debootstrapped Debian 12")
    options = parser.parse_args()
    return run_reported("the Debian package", lambda: test(os.path.abspath(options.deb),
                                                             options.root))


def test(deb, base):
    if os.geteuid() != 0:
        raise Skipped("installing into a chroot needs root")
    version = subprocess.run(["dpkg-deb", "-f", deb, "Version"], capture_output=True, text=True,
                             check=True).stdout.strip()
    work = tempfile.mkdtemp(prefix="deb-test-")
    root = None
    try:
        lintian(deb)
        root = Chroot(work)
        root.make(base)
        root.run("apt-get", "update", "-q")
        started = time.monotonic()
        check_installed(root, root.install(deb), version)
        say("ok: installed with apt in %.0f s; settings, secrets and records in place"
            % (time.monotonic() - started))

        # The administrator moves the ports (here to free ones: tests never collide); the
        # conffile is now theirs.
        with open(root.file(SETTINGS), encoding="utf-8") as f:
            settings = f.read()
        edited = settings.replace('"port": 8080', '"port": 0').replace(
            '"127.0.0.1:8090"', '"127.0.0.1:0"')
        check(edited != settings, "the settings file no longer has the ports this test moves")
        with open(root.file(SETTINGS), "w", encoding="utf-8") as f:
            f.write(edited)
        stamp = time.time()
        time.sleep(1)
        reply = chat(root, "@喂养")
        check(FED in reply, "feeding was answered %r" % reply)
        check(root.owner(PETS) == "robothost:robothost", "the records are %s's" % root.owner(PETS))
        check("[20003]" in root.read(PETS).decode("gbk"), "no record of the feeding")
        written = [os.path.join(top, name) for top, _, names in os.walk(root.file("usr"))
                   for name in names if os.lstat(os.path.join(top, name)).st_mtime > stamp]
        check(not written, "robothost wrote under /usr: %s" % written)
        say("ok: started as the unit starts it, fed a pet through a OneBot peer, the record in "
            "/var/lib/robothost/config")

        records = root.read(PETS)
        secrets = [root.read(path) for path in SECRETS]
        root.install(bumped(deb, work))
        check(root.read(SETTINGS).decode() == edited, "the upgrade replaced the edited settings")
        check([root.read(path) for path in SECRETS] == secrets, "the upgrade changed the secrets")
        check(root.read(PETS) == records, "the upgrade changed the records")
        reply = chat(root, "@喂养")
        check(FED_ALREADY in reply, "after the upgrade feeding again was answered %r" % reply)
        say("ok: the upgrade kept the edited settings, the secrets and the records")

        root.run("apt-get", "remove", "-y", "-q", "robothost")
        check(not os.path.exists(root.file("usr/lib/robothost/robothost")), "remove left the program")
        check(root.read(PETS) == records, "remove did not keep the records")
        check(os.path.exists(root.file(SETTINGS)), "remove did not keep the settings")
        root.run("dpkg", "--purge", "robothost")
        for path in ("etc/robothost", "var/lib/robothost"):
            check(not os.path.lexists(root.file(path)), "purge left /%s" % path)
        say("ok: remove kept the records and settings, purge removed them")
    finally:
        if root is None or root.close():
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("left %s in place: something is still mounted below it" % work)


if __name__ == "__main__":
    sys.exit(main())
