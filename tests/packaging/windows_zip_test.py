#!/usr/bin/python3
"""The two Windows zips as their users meet them: made from a Windows build by
tools/make-windows-zips.py, checked entry by entry (Notepad-ready texts, the guide in one HTML
page, the very files the build made, no runtime DLL beside them, the same bytes when made
again), then the robothost zip unpacked and run from its own folder under Wine with nothing else
on the path: its version, the first start by the start script (where cmd.exe runs here, under
wine64) or by robothost.exe itself, a chat through a OneBot peer, the records in the unpacked
config folder.
The 32-bit build's run goes through tools/wine-run, which reports it skipped where 32-bit
programs cannot run.

    windows_zip_test.py --build DIR --part contents
    windows_zip_test.py --build DIR --part run --wine tools/wine-run
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "host"))
sys.path.insert(0, os.path.join(ROOT, "tests", "host", "onebot"))

from adapter_run import Adapter  # noqa: E402
from first_start_test import (SETTINGS, check_first_start, read_settings,  # noqa: E402
                              write_settings)
from onebot_peer import ReversePeer, wait_for_port  # noqa: E402
from session_test import SKIP, Failure, Skipped, check, run_reported  # noqa: E402

PLUGIN = "Quessa宠物系统2.0.cqp.dll"
GUIDE = "说明文档.html"
START = "启动.bat"
# What Windows has on every machine; the mingw runtime (libstdc++-6.dll, libgcc_s_*.dll,
# libwinpthread-1.dll) is not among them and must be linked in.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "wininet.dll",
               "msvcrt.dll", "advapi32.dll", "shell32.dll", "ws2_32.dll", "mswsock.dll",
               "bcrypt.dll", "crypt32.dll", "ole32.dll"}


def make_zips(build, out):
    result = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make-windows-zips.py"),
                             "--build", build, "--out", out], capture_output=True, text=True)
    check(result.returncode == 0, "make-windows-zips.py failed:\n" + result.stderr)
    plugin_zip, host_zip = result.stdout.split()
    return plugin_zip, host_zip


def check_contents(build, plugin_zip, host_zip):
    def read(name):
        with open(os.path.join(build, name), "rb") as f:
            return f.read()

    for path, expected in (
            (plugin_zip, {PLUGIN: read(PLUGIN), "config/": None, "config/宠物系统.ini": None,
                          "config/工作配置.ini": None, GUIDE: None, "安装说明.txt": None}),
            (host_zip, {START: None, "robothost.exe": read("robothost.exe"),
                        "cqapi.dll": read("cqapi.dll"), PLUGIN: read(PLUGIN), "examples/": None,
                        "examples/config/": None, "examples/config/宠物系统.ini": None,
                        "examples/config/工作配置.ini": None, GUIDE: None,
                        "使用说明.txt": None})):
        top = os.path.basename(path)[:-len(".zip")]
        with zipfile.ZipFile(path) as archive:
            names = [name[len(top) + 1:] for name in archive.namelist()]
            check(archive.namelist()[0] == top + "/" and sorted(names[1:]) == sorted(expected),
                  "%s holds %r" % (os.path.basename(path), archive.namelist()))
            for name, content in expected.items():
                data = archive.read(top + "/" + name)
                if content is not None:
                    check(data == content, "%s: %s is not the build's file" % (top, name))
                check_entry(top, name, data)


def check_entry(top, name, data):
    where = "%s/%s" % (top, name)
    if name.endswith((".txt", ".bat", ".html")):
        body = data[3:] if data.startswith(b"\xef\xbb\xbf") else data
        check(b"\n" not in body.replace(b"\r\n", b""), "%s has bare LF line ends" % where)
        check(data.startswith(b"\xef\xbb\xbf") == name.endswith(".txt"),
              "%s: a byte order mark belongs to the plain texts only" % where)
        text = body.decode("utf-8")
    if name.endswith(".bat"):
        check(body.isascii(), "%s is not ASCII: cmd.exe reads it in the OEM code page" % where)
    if name.endswith(".html"):
        check('<meta charset="utf-8">' in text and "运营者指南" in text,
              "%s: not the guide, or no character set" % where)
        check(' src="data:image/png;base64,' in text and not re.search(r'src="(?!data:)', text),
              "%s: its pictures are files beside it, not inside it" % where)
    if name.endswith(".ini"):
        data.decode("gbk")  # the plugin's files are GBK
    if name.endswith((".exe", ".dll")):
        imports = {entry.dll.decode().lower()
                   for entry in pefile.PE(data=data).DIRECTORY_ENTRY_IMPORT}
        check(imports <= SYSTEM_DLLS, "%s needs %s beside it" % (where, imports - SYSTEM_DLLS))


def unpack(path, into):
    """Unpacks as Windows would. Under Wine's GBK locale a file's Windows name is its Linux name
    read as GBK, so the names are written in GBK."""
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            target = os.path.join(os.fsencode(into), info.filename.encode("gbk"))
            if info.is_dir():
                os.makedirs(target, exist_ok=True)
            else:
                with open(target, "wb") as f:
                    f.write(archive.read(info))
    return os.path.join(into, os.path.basename(path)[:-len(".zip")])


def wine_environment():
    """Nothing on the search path but the system's: no build tree, no mingw runtime."""
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("ROBOTHOST_", "WINEPATH", "WINEDLLPATH"))}
    env["PATH"] = "/usr/bin:/bin"
    return env


def run_from_folder(wine, folder, windows64, version):
    """robothost.exe --version, the first start from the unpacked folder, then a chat and the
    record it leaves."""
    exe = os.path.join(folder, "robothost.exe")
    # The version first: the first Wine program of a prefix makes the prefix, which under
    # emulation takes minutes that the first start should not be charged with.
    shown = subprocess.run([wine, exe, "--version"], cwd=folder, env=wine_environment(),
                           capture_output=True, timeout=1800)
    if shown.returncode == SKIP:
        raise Skipped(shown.stderr.decode("utf-8", "replace").strip())
    check(shown.stdout.decode().strip() == "robothost " + version,
          "robothost.exe --version said %r" % shown.stdout)
    if windows64:
        # The start script as a user double-clicks it: cmd.exe runs it in its folder.
        command = [wine, "cmd", "/c", START.encode("gbk")]
    else:
        command = [wine, exe, "onebot"]
    with Adapter(command, cwd=folder, env=wine_environment()) as adapter:
        if not adapter.wait_for("以后启动都使用这个文件", timeout=300):
            if adapter.process.poll() == SKIP:
                raise Skipped(adapter.log().strip())
            raise Failure("no first-start instructions\n" + adapter.transcript())
        instructions = adapter.output()
    settings = read_settings(os.path.join(folder, SETTINGS))
    check_first_start(settings, instructions)

    settings["reverse_ws"]["port"] = 0  # free ports: tests never collide
    settings["console"]["listen"] = "127.0.0.1:0"
    write_settings(os.path.join(folder, SETTINGS), settings)
    with Adapter([wine, exe, "onebot"], cwd=folder, env=wine_environment()) as adapter:
        port = wait_for_port(adapter.log, timeout=300)
        check(port is not None, "the unpacked robothost did not listen\n" + adapter.transcript())
        with ReversePeer(port, token=settings["access_token"], timeout=60) as peer:
            menu = peer.say("@命令表")
            fed = peer.say("@喂养")
        check(menu is not None and "Morvel宠物系统" in menu, "the menu was answered %r" % menu)
        check(fed is not None and "喂养成功" in fed, "feeding was answered %r\n%s" % (
            fed, adapter.transcript()))
    pets = os.path.join(os.fsencode(folder), b"config", "宠物系统.ini".encode("gbk"))
    with open(pets, "rb") as f:
        records = f.read().decode("gbk")
    check("[20003]" in records, "the feeding left no record in config:\n" + records)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="a Windows build directory")
    parser.add_argument("--part", required=True, choices=("contents", "run"))
    parser.add_argument("--wine", help="tools/wine-run, for the run")
    options = parser.parse_args()

    def test():
        work = tempfile.mkdtemp(prefix="windows-zips-")
        try:
            plugin_zip, host_zip = make_zips(options.build, os.path.join(work, "first"))
            if options.part == "contents":
                check_contents(options.build, plugin_zip, host_zip)
                again = make_zips(options.build, os.path.join(work, "again"))
                for made, remade in zip((plugin_zip, host_zip), again):
                    with open(made, "rb") as a, open(remade, "rb") as b:
                        check(a.read() == b.read(), "%s differs when made again" % made)
                return
            windows64 = pefile.PE(os.path.join(options.build, "robothost.exe"),
                                  fast_load=True).FILE_HEADER.Machine == 0x8664
            folder = unpack(host_zip, os.path.join(work, "unpacked"))
            version = os.path.basename(host_zip).split("-")[1]
            run_from_folder(os.path.abspath(options.wine), folder, windows64, version)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    return run_reported({"contents": "the Windows zips' contents",
                         "run": "the robothost zip, unpacked and run"}[options.part], test)


if __name__ == "__main__":
    sys.exit(main())
