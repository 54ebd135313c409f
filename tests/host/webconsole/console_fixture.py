#!/usr/bin/python3
"""Writes a config directory for the console tests: the example level names and titles and a
reproducible crowd of users in GBK, as the feed and work commands would have left them, plus the
hand-edited oddities an operator's files hold (a total the level table does not know, a total
beyond the top level, users who only work, a feed day typed in a UTF-8 editor).

    console_fixture.py --config DIR [--users N] [--seed S]

The pet and work files in DIR are replaced; other files are left alone.
"""
import argparse
import datetime
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "..", "examples", "config")
PET_FILE = "宠物系统.ini"
WORK_FILE = "工作配置.ini"
WAGE_PER_WORK = 30
EXPERIENCE_PER_FEED = 10
LAST_DAY = datetime.date(2026, 1, 3)
# A feed day typed into the pet file by an editor that saved it as UTF-8: its bytes pair into
# GBK characters, but nonsense ones, which the console flags rather than shows as the day.
UTF8_FEED_DAY = "昨天".encode("utf-8")


def day_stamp(day):
    """The module's date text: year/month/day without leading zeros."""
    return "%d/%d/%d" % (day.year, day.month, day.day)


def example_lines(name):
    with open(os.path.join(EXAMPLES, name), "rb") as source:
        return source.read().decode("gbk").splitlines()


def users(count, seed):
    """Yields (qq, pet record or None, work record or None), each record a list of key/value."""
    rng = random.Random(seed)
    taken = set()
    for index in range(count):
        qq = str(rng.randint(10000, 3999999999))
        while qq in taken:
            qq = str(rng.randint(10000, 3999999999))
        taken.add(qq)
        # Most players stay low; a few feed for months.
        feeds = min(75, int(rng.expovariate(1 / 14)))
        works = min(35, int(rng.expovariate(1 / 9)))
        if index % 17 == 3:
            feeds = 0  # works but has never fed: no pet record
        if index == 8:
            feeds = 72  # fed past the top level
        if index == 11:
            feeds = max(feeds, 2)  # the user whose feed day is UTF-8
        if feeds == 0 and works == 0:
            works = 1
        pet = None
        if feeds:
            last = LAST_DAY - datetime.timedelta(days=rng.randint(0, 40))
            total = str(feeds * EXPERIENCE_PER_FEED)
            if index == 5:
                total = "75"  # a hand edit the level table has no entry for
            day = UTF8_FEED_DAY if index == 11 else day_stamp(last)
            pet = [("总经验", total), ("时间", day), ("喂养次数", str(feeds))]
        work = None
        if works:
            last = LAST_DAY - datetime.timedelta(days=rng.randint(0, 40))
            work = [("总奖励", str(works * WAGE_PER_WORK)), ("打工次数", str(works)),
                    ("打工时间", day_stamp(last))]
        yield qq, pet, work


def line(key, value):
    """One key line in GBK; a value given as bytes is written as it is."""
    if isinstance(value, bytes):
        return key.encode("gbk") + b"=" + value
    return ("%s=%s" % (key, value)).encode("gbk")


def write(path, lines):
    with open(path, "wb") as target:
        target.write(b"".join((text.encode("gbk") if isinstance(text, str) else text) + b"\r\n"
                              for text in lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", required=True, help="the config directory to fill")
    parser.add_argument("--users", type=int, default=120, help="how many users (default 120)")
    parser.add_argument("--seed", type=int, default=2026, help="the crowd's random seed")
    args = parser.parse_args()
    if args.users < 0:
        parser.error("--users must not be negative")
    os.makedirs(args.config, exist_ok=True)
    pet_lines = example_lines(PET_FILE)
    work_lines = example_lines(WORK_FILE)
    for qq, pet, work in users(args.users, args.seed):
        if pet:
            pet_lines += ["[%s]" % qq] + [line(*pair) for pair in pet]
        if work:
            work_lines += ["[%s]" % qq] + [line(*pair) for pair in work]
    write(os.path.join(args.config, PET_FILE), pet_lines)
    write(os.path.join(args.config, WORK_FILE), work_lines)
    return 0


if __name__ == "__main__":
    sys.exit(main())
