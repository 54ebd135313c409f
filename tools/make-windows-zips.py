#!/usr/bin/python3
"""Makes the two Windows zips from a Windows build (build/win32 for the release):

  quessa-pet-plugin-VERSION-ARCH.zip   the plugin DLL for Windows robot hosts, the example
                                       settings in config\\, the guide as HTML and a text that
                                       says what to copy where
  robothost-VERSION-ARCH.zip           robothost.exe in OneBot mode with cqapi.dll, the plugin,
                                       the examples, the start script and the guide

Texts for Windows get CR LF line ends and, when plain text, a UTF-8 byte order mark, so Notepad
shows the Chinese right. The zips are reproducible: entries in a fixed order, every time stamp
SOURCE_DATE_EPOCH (default: the time of the last commit), the same permissions for all.

    make-windows-zips.py --build DIR --out DIR
Prints the paths of the zips it wrote.
"""
import argparse
import base64
import html
import os
import re
import subprocess
import sys
import time
import zipfile

import markdown

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLUGIN = "Quessa宠物系统2.0.cqp.dll"
EXAMPLES = ("宠物系统.ini", "工作配置.ini")
GUIDE = "说明文档.html"


def project_version(build):
    """The project's version as CMake's project() set it for this build."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    sys.exit("make-windows-zips: no project version in %s/CMakeCache.txt" % build)


def architecture(exe):
    """win32 or win64, from the machine field of the PE header."""
    with open(exe, "rb") as f:
        data = f.read(4096)
    header = int.from_bytes(data[60:64], "little")
    machine = int.from_bytes(data[header + 4:header + 6], "little")
    return {0x14C: "win32", 0x8664: "win64"}[machine]


def source_date_epoch():
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"], check=True,
                              capture_output=True, text=True).stdout)


def windows_text(text, bom=True):
    """`text` with CR LF line ends, UTF-8, with a byte order mark for Notepad when `bom`."""
    data = text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")
    return (b"\xef\xbb\xbf" if bom else b"") + data


CJK = "\u3000-\u303f\u4e00-\u9fff\uff00-\uffef"


def join_chinese_lines(text):
    """The guide's text with the line breaks inside Chinese sentences removed: a browser would
    show each as a space between two characters. Code blocks keep their lines."""
    parts = re.split(r"(^```.*?^```$)", text, flags=re.M | re.S)
    for i in range(0, len(parts), 2):  # the even parts are outside code blocks
        parts[i] = re.sub("(?<=[%s])\n[ \t]*(?=[%s])" % (CJK, CJK), "", parts[i])
    return "".join(parts)


def guide_html(version):
    """docs/operator-guide.md as one HTML page, its pictures inside it."""
    with open(os.path.join(ROOT, "docs", "operator-guide.md"), encoding="utf-8") as f:
        text = f.read()
    body = markdown.markdown(join_chinese_lines(text), extensions=["tables", "fenced_code"],
                             output_format="html")

    def inline_picture(match):
        with open(os.path.join(ROOT, "docs", match.group(2)), "rb") as f:
            data = base64.b64encode(f.read()).decode()
        return '%s"data:image/png;base64,%s"' % (match.group(1), data)

    body = re.sub(r'(<img[^>]* src=)"([^":/]+\.png)"', inline_picture, body)
    title = html.escape(text.splitlines()[0].lstrip("# ").strip())
    return ("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>%s（%s）</title>\n<style>\n"
            "body { font-family: sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em;"
            " line-height: 1.6; }\n"
            "table { border-collapse: collapse; } th, td { border: 1px solid #999;"
            " padding: 0.2em 0.5em; }\n"
            "pre { background: #f4f4f4; padding: 0.5em; overflow-x: auto; }\n"
            "code { background: #f4f4f4; } img { max-width: 100%%; }\n"
            "</style>\n</head>\n<body>\n%s\n</body>\n</html>\n" % (title, version, body))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def readme(name, version):
    with open(os.path.join(ROOT, "packaging", "windows", name), encoding="utf-8") as f:
        return windows_text(f.read().replace("@VERSION@", version))


def write_zip(path, top, entries, epoch):
    """Writes `entries` ((name, bytes), a name ending in / for a folder) below the folder `top`."""
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip time stamps start in 1980
    with zipfile.ZipFile(path + ".part", "w") as archive:
        for name, data in [(top + "/", None)] + [(top + "/" + n, d) for n, d in entries]:
            info = zipfile.ZipInfo(name, stamp)
            # Made "on Unix" with fixed modes: unzip then takes the names as the UTF-8 they are
            # flagged to be (for an MS-DOS archive it reads them in the OEM code page), and
            # Windows reads the names by the flag either way.
            info.create_system = 3
            if data is None:
                info.external_attr = (0o40755 << 16) | 0x10  # a folder
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data, compresslevel=9)
    os.replace(path + ".part", path)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="a Windows build directory")
    parser.add_argument("--out", required=True, help="where the zips go")
    options = parser.parse_args()
    build = options.build
    version = project_version(build)
    arch = architecture(os.path.join(build, "robothost.exe"))
    epoch = source_date_epoch()
    guide = windows_text(guide_html(version), bom=False)
    examples = [(name, read(os.path.join(ROOT, "examples", "config", name))) for name in EXAMPLES]
    plugin = read(os.path.join(build, PLUGIN))
    os.makedirs(options.out, exist_ok=True)

    plugin_top = "quessa-pet-plugin-%s-%s" % (version, arch)
    print(write_zip(os.path.join(options.out, plugin_top + ".zip"), plugin_top, [
        (PLUGIN, plugin),
        ("config/", None),
        *[("config/" + name, data) for name, data in examples],
        (GUIDE, guide),
        ("安装说明.txt", readme("plugin-readme.txt", version)),
    ], epoch))

    host_top = "robothost-%s-%s" % (version, arch)
    with open(os.path.join(ROOT, "packaging", "windows", "start.bat"), encoding="utf-8") as f:
        start = windows_text(f.read(), bom=False)  # cmd.exe would show a mark as a command
    print(write_zip(os.path.join(options.out, host_top + ".zip"), host_top, [
        ("启动.bat", start),
        ("robothost.exe", read(os.path.join(build, "robothost.exe"))),
        ("cqapi.dll", read(os.path.join(build, "cqapi.dll"))),
        (PLUGIN, plugin),
        ("examples/", None),
        ("examples/config/", None),
        *[("examples/config/" + name, data) for name, data in examples],
        (GUIDE, guide),
        ("使用说明.txt", readme("robothost-readme.txt", version)),
    ], epoch))
    return 0


if __name__ == "__main__":
    sys.exit(main())
