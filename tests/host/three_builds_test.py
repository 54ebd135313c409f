#!/usr/bin/python3
"""One chat, three builds: the same chat script goes through the Linux robothost with the .so,
the 64-bit robothost.exe with the x86_64 DLL (wine64) and the 32-bit robothost.exe with the
shipped i686 DLL (32-bit Wine). Their transcripts must be identical, and so must the bytes of
every file in config/ afterwards.

    three_builds_test.py --linux DIR --win64 DIR --win32 DIR --wine tools/wine-run

Exits 77 (skipped) when a build is missing or a Windows build cannot run here.
"""
import argparse
import http.server
import os
import subprocess
import sys
import threading

import session_test
from session_test import Failure, Host, NicknameService, Skipped, script

# Two users over two days: every chat command, a refusal on the same day, success after the
# day changes, conversions both ways, a nickname lookup and a kick.
DAYS = (
    ("2026-03-01 10:00:00", script(
        "@命令表", "@喂养", "@喂养", "@查询", "@工作", "@工作", "@猜数[0]", "@猜数[101]",
        "@简-繁[头发干净，关系注册]", "@繁-简[頭髮乾淨，關係註冊]", "@获取[12345]",
        "/qq 23456 小红", "@喂养", "@工作", "@查询", "@T[34567]", "@功能表")),
    ("2026-03-02 08:30:00", script(
        "@喂养", "@查询", "@工作", "/qq 23456 小红", "@喂养", "@喂养", "@工作", "@查询")),
)
CONFIG_FILES = ("宠物系统.ini", "工作配置.ini", "昵称服务.ini")
NICKNAME_LOOKUP = "@获取[12345]\n".encode("utf-8")


def emulated(wine):
    """Whether 32-bit programs run here only under qemu-i386 user-mode emulation."""
    probe = os.path.join(os.path.dirname(wine), "can-run-i386")
    how = subprocess.run([probe, "--how"], stdout=subprocess.PIPE, check=False)
    return how.stdout.strip() == b"emulated"


def chat(host, port, days):
    """Runs the days through `host`; returns the transcript and the config files' bytes."""
    host.run()  # first start: config/ and the example level names and titles
    with open(host.config("昵称服务.ini"), "wb") as f:
        f.write(("[昵称服务]\r\n地址=http://127.0.0.1:%d\r\n" % port).encode("gbk"))
    transcript = b""
    for date, lines in days:
        transcript += host.run(lines, date=date)[0]
    files = {}
    for name in CONFIG_FILES:
        with open(host.config(name), "rb") as f:
            files[name] = f.read()
    return transcript, files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--win64", required=True)
    parser.add_argument("--win32", required=True)
    parser.add_argument("--wine", required=True)
    options = parser.parse_args()
    wine = os.path.abspath(options.wine)
    builds = (("linux", options.linux, None), ("win64", options.win64, wine),
              ("win32", options.win32, wine))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), NicknameService)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    days = DAYS
    if emulated(wine):
        # Debian 12's qemu-i386 crashes 32-bit Wine in the plugin's HTTP request (a read of
        # Wine's server socket fails with EFAULT, then the emulator aborts): under emulation
        # the chat leaves out the nickname lookup, for all three builds alike.
        print("under qemu-i386 user-mode emulation: the chat leaves out %s"
              % NICKNAME_LOOKUP.decode("utf-8").strip())
        days = tuple((date, lines.replace(NICKNAME_LOOKUP, b"")) for date, lines in DAYS)
    results = {}
    try:
        for name, build_dir, launcher in builds:
            try:
                host = Host(build_dir, launcher)
            except Failure as missing:
                print("skipped: the %s build is missing: %s" % (name, missing))
                return session_test.SKIP
            try:
                results[name] = chat(host, server.server_port, days)
            finally:
                host.close()
    except Skipped as reason:
        print("skipped: %s" % reason)
        return session_test.SKIP
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        server.shutdown()
        server.server_close()

    failed = False
    reference_transcript, reference_files = results["linux"]
    for name in ("win64", "win32"):
        transcript, files = results[name]
        if transcript != reference_transcript:
            failed = True
            print("FAIL: the %s transcript differs from Linux's:\n--- linux\n%s\n--- %s\n%s" % (
                name, reference_transcript.decode("utf-8", "replace"), name,
                transcript.decode("utf-8", "replace")))
        for file_name in CONFIG_FILES:
            if files[file_name] != reference_files[file_name]:
                failed = True
                print("FAIL: config/%s after the %s chat differs from Linux's:\n%r\n%r" % (
                    file_name, name, reference_files[file_name], files[file_name]))
    if failed:
        return 1
    print(reference_transcript.decode("utf-8"))
    print("ok: identical transcripts (%d bytes) and config files on Linux, wine64 and 32-bit Wine"
          % len(reference_transcript))
    return 0


if __name__ == "__main__":
    sys.exit(main())
