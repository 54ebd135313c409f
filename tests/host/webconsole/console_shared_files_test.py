#!/usr/bin/python3
"""A console save and the plugin's own writes never lose each other's changes.

One real robothost in terminal mode: its plugin feeds new users ("@喂养", one commit of
宠物系统.ini each) while, at the same time, its web console saves the ten level names again and
again into the same file (one commit each). Both go through a profile store of their own, in
the same process, serialised by the store's lock and freshness checks only. Afterwards the file
must hold every fed user with a count of 1 and exactly the level names of the last save, and
the console and the query command must agree with it.

    console_shared_files_test.py --build-dir DIR
Exit status: 0 passed, 1 failed.
"""
import argparse
import http.client
import json
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_run  # noqa: E402  (the real host with its console, shared with the other tests)

USERS = 40
FIRST_QQ = 880001


class Console:
    """A logged-in session of the console over one loopback connection."""

    def __init__(self, url):
        netloc = url.split("//", 1)[1].rstrip("/")
        host, port = netloc.rsplit(":", 1)
        self.connection = http.client.HTTPConnection(host, int(port), timeout=30)
        status, headers, body = self.request("POST", "/api/login",
                                             {"password": console_run.PASSWORD})
        if status != 200:
            raise console_run.Failure("login answered %d: %s" % (status, body))
        self.cookie = headers["set-cookie"].split(";", 1)[0]
        self.csrf = json.loads(body)["csrf"]

    def request(self, method, target, document=None, if_match=None):
        headers = {}
        if if_match is not None:
            headers["If-Match"] = if_match
        if getattr(self, "cookie", None):
            headers["Cookie"] = self.cookie
            headers["X-CSRF-Token"] = self.csrf
        body = None
        if document is not None:
            body = json.dumps(document, ensure_ascii=False).encode("utf-8")
            headers["Content-Type"] = "application/json"
        self.connection.request(method, target, body=body, headers=headers)
        response = self.connection.getresponse()
        data = response.read().decode("utf-8")
        return response.status, {k.lower(): v for k, v in response.getheaders()}, data


def read_profile(path):
    """The sections of a GBK profile file: {section: {key: value}}, first of each name."""
    sections, current = {}, None
    with open(path, "rb") as file:
        for raw in file.read().decode("gbk").splitlines():
            line = raw.strip()
            if line.startswith("[") and "]" in line:
                name = line[1:line.index("]")].strip()
                current = sections.setdefault(name, {}) if name not in sections else None
            elif current is not None and "=" in line:
                key, value = line.split("=", 1)
                current.setdefault(key.strip(), value.strip())
    return sections


def run(host):
    console = Console(host.url)
    saves, errors = [], []
    feeding_done = threading.Event()

    def save_levels():
        # Each save is edited from the version the one before answered: the feeds rewrite the
        # same file meanwhile, and must not make a save look stale.
        tag = console.request("GET", "/api/settings")[1].get("etag")
        round_number = 0
        while not feeding_done.is_set():
            round_number += 1
            names = ["第%d轮等级%d" % (round_number, slot) for slot in range(1, 11)]
            status, headers, body = console.request("PUT", "/api/settings/levels",
                                                    {"levels": names}, if_match=tag)
            if status != 200 or json.loads(body)["levels"] != names:
                errors.append("save %d answered %d: %s" % (round_number, status, body))
                return
            tag = headers.get("etag")
            saves.append(names)

    saver = threading.Thread(target=save_levels)
    saver.start()
    try:
        for qq in range(FIRST_QQ, FIRST_QQ + USERS):
            host.chat(str(qq), "@喂养")
    finally:
        feeding_done.set()
        saver.join()
    if errors:
        raise console_run.Failure(errors[0])
    if len(saves) < 2:
        raise console_run.Failure("only %d saves ran beside the feeds" % len(saves))

    pet = read_profile(os.path.join(host.dir, "config", "宠物系统.ini"))
    lost = [qq for qq in range(FIRST_QQ, FIRST_QQ + USERS)
            if pet.get(str(qq), {}).get("喂养次数") != "1"]
    if lost:
        raise console_run.Failure("feeds lost beside the saves: %s" % lost)
    stored = [pet.get("等级设置", {}).get("等级%d" % slot) for slot in range(1, 11)]
    if stored != saves[-1]:
        raise console_run.Failure("the file holds %s, the last save was %s" % (stored, saves[-1]))
    status, _, body = console.request("GET", "/api/settings")
    if status != 200 or json.loads(body)["levels"] != saves[-1]:
        raise console_run.Failure("the console reads back %d %s" % (status, body))
    reply = host.chat(str(FIRST_QQ), "@查询")
    if saves[-1][0] not in reply:
        raise console_run.Failure("the query command does not show %s: %r"
                                  % (saves[-1][0], reply))
    print("ok       %d feeds and %d saves of the level names side by side, none lost"
          % (USERS, len(saves)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    try:
        host = console_run.Host(args.build_dir)
    except console_run.Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    try:
        run(host)
        result = 0
    except console_run.Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        result = 1
    finally:
        code = host.close()
    if result == 0 and code != 0:
        print("FAILED: robothost exited with %d" % code, file=sys.stderr)
        return 1
    return result


if __name__ == "__main__":
    sys.exit(main())
