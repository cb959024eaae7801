#!/usr/bin/python3
"""The peers of the zone-record tests: Python's zoneinfo and the C library's localtime and mktime
(through the time module under TZ). Reads its requests from a file, one a line, and prints one
answer a line.

  fields FILE   each line a zone file path; for each instant (every transition of the file, one
                second either side, and 200 seeded instants from 1900 to 2600) prints
                "path t zoneinfo-fields glibc-fields isdst", fields as
                "year mon mday hour min sec wday yday" (C's struct tm counting), "-" when a peer fails
  posix FILE    each line a TZ value; prints "tz t glibc-fields isdst" on a fixed grid of instants
  mktime FILE   each line "tz|year mon mday hour min sec isdst"; prints "t glibc-fields isdst" of
                the C library's mktime, or "fail"
"""
import datetime
import os
import random
import struct
import sys
import time
import zoneinfo

LOW = int(datetime.datetime(1800, 1, 1, tzinfo=datetime.timezone.utc).timestamp())
HIGH = int(datetime.datetime(2600, 12, 31, tzinfo=datetime.timezone.utc).timestamp())
FROM_1900 = int(datetime.datetime(1900, 1, 1, tzinfo=datetime.timezone.utc).timestamp())


def transitions(data):
    """Transition and leap-second times of a TZif file, from its 64-bit block when it has one."""
    def block(offset, size):
        counts = struct.unpack(">6l", data[offset + 20:offset + 44])
        isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt = counts
        form = "l" if size == 4 else "q"
        times = list(struct.unpack(">%d%s" % (timecnt, form), data[offset + 44:offset + 44 + timecnt * size]))
        leaps = offset + 44 + timecnt * (size + 1) + typecnt * 6 + charcnt
        for i in range(leapcnt):
            times.append(struct.unpack(">" + form, data[leaps + i * (size + 4):leaps + i * (size + 4) + size])[0])
        length = 44 + timecnt * (size + 1) + typecnt * 6 + charcnt + leapcnt * (size + 4) + isstdcnt + isutcnt
        return times, offset + length
    times, end = block(0, 4)
    if data[4] != 0:
        times, _ = block(end, 8)
    return times


def tm_fields(t):
    return "%d %d %d %d %d %d %d %d" % (t.tm_year - 1900, t.tm_mon - 1, t.tm_mday, t.tm_hour, t.tm_min,
                                         t.tm_sec, (t.tm_wday + 1) % 7, t.tm_yday - 1)


def glibc(tz, t):
    try:
        lt = time.localtime(t)
    except (OverflowError, OSError, ValueError):
        return "-", "-"
    return tm_fields(lt), str(lt.tm_isdst)


def use_tz(tz):
    os.environ["TZ"] = tz
    time.tzset()


def fields(paths):
    # The names of one file (the links of the database) are answered together: each name keeps
    # its own seeded instants, and an instant they share is worked out once.
    names = {}
    for path in paths:
        names.setdefault(os.path.realpath(path), []).append(path)
    for group in names.values():
        with open(group[0], "rb") as f:
            data = f.read()
        if data[:4] != b"TZif":
            continue
        try:
            zone = zoneinfo.ZoneInfo.from_file(open(group[0], "rb"))
        except ValueError:
            zone = None
        use_tz(":" + group[0])
        shared = set()
        for t in transitions(data):
            shared.update((t - 1, t, t + 1))
        chosen = {}
        for path in group:
            rng = random.Random(path)
            chosen[path] = sorted(i for i in shared.union(rng.randrange(FROM_1900, HIGH) for _ in range(200))
                                  if LOW <= i <= HIGH)
        rows = {}
        for t in sorted(set().union(*chosen.values())):
            zi = "-"
            if zone is not None:
                try:
                    zi = tm_fields(datetime.datetime.fromtimestamp(t, zone).timetuple())
                except (OverflowError, ValueError):
                    pass
            g, dst = glibc(group[0], t)
            rows[t] = "%d %s %s %s" % (t, zi, g, dst)
        for path in group:
            print("\n".join("%s %s" % (path, rows[t]) for t in chosen[path]))


def posix(values):
    grid = list(range(0, 2208988800, 86400 * 7 + 3607))
    rng = random.Random(1)
    grid += [rng.randrange(-2208988800, 18800000000) for _ in range(300)]
    for tz in values:
        use_tz(tz)
        print("\n".join("%s %d %s %s" % ((tz, t) + glibc(tz, t)) for t in grid))


def mktime(rows):
    for row in rows:
        tz, fields = row.split("|")
        use_tz(tz)
        y, mo, d, h, mi, s, dst = (int(x) for x in fields.split())
        try:
            t = int(time.mktime((y, mo, d, h, mi, s, 0, 0, dst)))
        except (OverflowError, ValueError):
            print("fail")
            continue
        print("%d %s %s" % ((t,) + glibc(tz, t)))


if __name__ == "__main__":
    mode, listing = sys.argv[1], sys.argv[2]
    with open(listing) as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    {"fields": fields, "posix": posix, "mktime": mktime}[mode](lines)
