#!/usr/bin/python3
"""The peers of the time-condition and time-reporter tests.

  conditions SEED COUNT
      a model of day flags, time conditions and date sets with weekday arithmetic of its own (no
      datetime); makes COUNT seeded cases and prints one a line, tab-separated:
        kind start stop weekdays moment holidays | match triggers storeFull storeShort dates
      kind "store": start, stop and weekdays are "-" (absent) or "=" and the store text;
      kind "api": start and stop are "-" (default) or "Y M D h m s", weekdays "-" or a number.
      moment "Y M D h m s"; holidays "-" (none) or "N;item;item..." (the array store's texts).
      Expected: weekday match and triggers as 0/1, the condition's store with full true and false
      as "startTime/stopTime/weekdays" ("-" for a key left out), the date set's store texts
      joined by ";" ("-" for none).
  instants FILE
      each line a zone name; for each change of the zone's UTC offset in 2024-2026 (and, for a
      zone without one, on the 15th of every fourth month) the days before, of and after it, and
      for each day the UTC instants of 08:00 and 17:00 local time, from zoneinfo:
        zone Y-M-D t8 t17   (seconds since the epoch)
"""
import datetime
import random
import sys
import zoneinfo

NAMES = ["MISC_TIME_DAYS_FLAG_MONDAY", "MISC_TIME_DAYS_FLAG_TUESDAY", "MISC_TIME_DAYS_FLAG_WEDNESDAY",
         "MISC_TIME_DAYS_FLAG_THURSDAY", "MISC_TIME_DAYS_FLAG_FRIDAY", "MISC_TIME_DAYS_FLAG_SATURDAY",
         "MISC_TIME_DAYS_FLAG_SUNDAY", "MISC_TIME_DAYS_FLAG_HOLIDAY"]
WEEKDAY_NAMES = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
INT64 = (-(1 << 63), (1 << 63) - 1)


# Calendar arithmetic of the proleptic Gregorian calendar.

def leap(y):
    return y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)


def days_in_month(y, m):
    return [31, 29 if leap(y) else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1]


def days_from_civil(y, m, d):
    """Days since 1970-01-01."""
    y -= m <= 2
    era = y // 400
    yoe = y - era * 400
    doy = (153 * (m + (-3 if m > 2 else 9)) + 2) // 5 + d - 1
    doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
    return era * 146097 + doe - 719468


def weekday(y, m, d):
    """0 Monday to 6 Sunday; 1970-01-01 was a Thursday."""
    return (days_from_civil(y, m, d) + 3) % 7


# The scanner of the base library, base 10, as far as the generated texts reach.

def skip_blanks(s, i):
    while i < len(s) and s[i] == " ":
        i += 1
    return i


def scan_int(s):
    """(value, whole) of the longest number at the start, or None without a digit."""
    i = skip_blanks(s, 0)
    if i == len(s):
        return None
    sign = 1
    if s[i] in "+-":
        sign = -1 if s[i] == "-" else 1
        i += 1
        if i == len(s):
            return None
        i = skip_blanks(s, i)
    j = i
    while j < len(s) and s[j].isdigit():
        j += 1
    if j == i:
        return None
    value = sign * int(s[i:j])
    if not INT64[0] <= value <= INT64[1]:
        return None
    return value, skip_blanks(s, j) == len(s)


def time_from_text(text):
    """(hour, minute) of time text, or None."""
    parts = text.split(":", 2)

    def part(p, maximum):
        scanned = scan_int(p)
        if not scanned or not scanned[1] or not 0 <= scanned[0] <= maximum:
            return None
        return scanned[0]

    hour = part(parts[0], 23)
    if hour is None:
        return None
    minute = part(parts[1], 59) if len(parts) > 1 else 0
    if minute is None:
        return None
    return hour, minute


def flags_from_text(text):
    flags = 0
    for piece in text.split("|"):
        piece = piece.strip(" ")
        if piece in NAMES:
            flags |= 1 << NAMES.index(piece)
            continue
        scanned = scan_int(piece)
        if scanned:
            flags |= scanned[0]
    return flags & 255


def flags_to_text(flags):
    return "|".join(NAMES[i] for i in range(8) if flags & (1 << i))


def time_text(t):
    return "%02d:%02d" % (t[3], t[4])


def time_value_text(t):
    y, m, d, h, mi, s = t
    return "UTC %d-%02d-%02d %02d:%02d:%02d (%s)" % (y, m, d, h, mi, s, WEEKDAY_NAMES[weekday(y, m, d)])


def date_from_text(text):
    """The times of the text forms the generator writes: the full form and a date alone."""
    if text.startswith("UTC "):
        date, clock = text[4:].split(" ")[:2]
        y, m, d = (int(x) for x in date.split("-"))
        h, mi, s = (int(x) for x in clock.split(":"))
        return (y, m, d, h, mi, s)
    fields = text.split("-")
    if len(fields) == 3 and all(f.isdigit() for f in fields):
        return (int(fields[0]), int(fields[1]), int(fields[2]), 0, 0, 0)
    return None


# Conditions as the model holds them: times as (Y, M, D, h, m, 0) tuples, markers, flags.

def condition_default():
    return {"start": (0, 1, 1, 0, 0, 0), "startDefault": True, "stop": (0, 1, 1, 0, 0, 0), "stopDefault": True,
            "weekdays": 255, "weekdaysDefault": True}


def weekday_match(flags, moment, dates):
    if flags & (1 << weekday(*moment[:3])):
        return True
    if dates is not None and flags & 128:
        return (moment[0], moment[1], moment[2], 0, 0, 0) in dates
    return False


def triggers(cond, moment, dates):
    start = cond["start"][3] * 60 + cond["start"][4]
    stop = cond["stop"][3] * 60 + cond["stop"][4]
    at = moment[3] * 60 + moment[4]
    if start == stop:
        inside = True
    elif cond["stop"] > cond["start"]:
        inside = start <= at < stop
    else:
        inside = at >= start or at < stop
    return inside and weekday_match(cond["weekdays"], moment, dates)


def store(cond, full):
    out = []
    for key, text in (("start", time_text(cond["start"])), ("stop", time_text(cond["stop"])),
                      ("weekdays", flags_to_text(cond["weekdays"]))):
        out.append(text if full or not cond[key + "Default"] else "-")
    return "/".join(out)


# The generator.

def random_time_text(rng):
    h, m = rng.randrange(24), rng.randrange(60)
    return rng.choice([
        "%d:%d" % (h, m), "%02d:%02d" % (h, m), "%d" % h, "%d:%d:%s" % (h, m, rng.choice(["99", "x", "", ":"])),
        "%d:%d" % (rng.randrange(24, 100), m), "%d:%d" % (h, rng.randrange(60, 100)), "-1:00", "-0:05",
        "%d:" % h, "", "ab", "7a:00", " %d : %d " % (h, m), "+%d:%d" % (h, m), "- %d" % h, "+ %d:%d" % (h, m),
        "%d:%d" % (h, m), "%02d:%02d" % (h, m), "99999999999999999999:00", ":30",
    ])


def random_flags_text(rng):
    pieces = []
    for _ in range(rng.randrange(0, 5)):
        pieces.append(rng.choice([
            rng.choice(NAMES), rng.choice(NAMES), " %s " % rng.choice(NAMES), rng.choice(NAMES).lower(),
            str(rng.randrange(1, 1000)), "-%d" % rng.randrange(1, 300), "%dabc" % rng.randrange(1, 300), "x", "",
            "0",
        ]))
    return "|".join(pieces)


def random_api_time(rng):
    year = rng.choice([0, 0, 0, 1, 2024, -5])
    month = rng.randrange(1, 13)
    return (year, month, rng.randrange(1, days_in_month(year, month) + 1), rng.randrange(24), rng.randrange(60),
            rng.randrange(60))


def random_moment(rng):
    year = rng.choice([rng.randrange(1970, 2100), rng.randrange(1970, 2100), rng.randrange(-1000, 12000)])
    month = rng.randrange(1, 13)
    return (year, month, rng.randrange(1, days_in_month(year, month) + 1), rng.randrange(24), rng.randrange(60),
            rng.randrange(60))


def shifted_date(moment, days):
    """The date days away from the moment's, at 00:00:00."""
    y, m, d = moment[:3]
    for _ in range(abs(days)):
        if days > 0:
            d += 1
            if d > days_in_month(y, m):
                d, m = 1, m + 1
                if m > 12:
                    m, y = 1, y + 1
        else:
            d -= 1
            if d < 1:
                m -= 1
                if m < 1:
                    m, y = 12, y - 1
                d = days_in_month(y, m)
    return (y, m, d, 0, 0, 0)


def random_holidays(rng, moment):
    items = []
    for _ in range(rng.randrange(0, 5)):
        date = shifted_date(moment, rng.choice([0, 0, 1, -1, 3, -7]))
        if not 1000 <= date[0] <= 9999:
            date = (2024, 12, 25, 0, 0, 0)
        kind = rng.randrange(5)
        if kind == 0:
            items.append("%04d-%02d-%02d" % date[:3])
        elif kind == 1:
            items.append(time_value_text(date))
        elif kind == 2:
            items.append(time_value_text(date[:3] + (rng.randrange(24), rng.randrange(60), rng.randrange(60))))
        else:
            items.append(rng.choice(["x", "", "2024-13-01x", time_value_text(date)]))
    return items


def conditions(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        cond = condition_default()
        if rng.randrange(3):
            kind = "store"
            fields = []
            for key in ("start", "stop"):
                if rng.randrange(5) == 0:
                    fields.append("-")
                    continue
                text = random_time_text(rng)
                fields.append("=" + text)
                parsed = time_from_text(text)
                if parsed:
                    cond[key] = (0, 1, 1, parsed[0], parsed[1], 0)
                    cond[key + "Default"] = False
            if rng.randrange(5) == 0:
                fields.append("-")
            else:
                text = random_flags_text(rng)
                fields.append("=" + text)
                cond["weekdays"] = flags_from_text(text)
                cond["weekdaysDefault"] = False
        else:
            kind = "api"
            fields = []
            for key in ("start", "stop"):
                if rng.randrange(4) == 0:
                    fields.append("-")
                    continue
                t = random_api_time(rng)
                fields.append(" ".join(str(x) for x in t))
                cond[key] = t[:5] + (0,)
                cond[key + "Default"] = False
            if rng.randrange(4) == 0:
                fields.append("-")
            else:
                flags = rng.choice([rng.randrange(256), rng.randrange(-(1 << 40), 1 << 40), 128, 0])
                fields.append(str(flags))
                cond["weekdays"] = flags
                cond["weekdaysDefault"] = False
        moment = random_moment(rng)
        if rng.randrange(4) == 0:
            holidays_field, dates = "-", None
        else:
            items = random_holidays(rng, moment)
            holidays_field = "%d;%s" % (len(items), ";".join(items))
            dates = set()
            for item in items:
                date = date_from_text(item)
                if date and 1 <= date[1] <= 12 and 1 <= date[2] <= days_in_month(date[0], date[1]):
                    dates.add(date)
        expected = [
            "1" if weekday_match(cond["weekdays"], moment, dates) else "0",
            "1" if triggers(cond, moment, dates) else "0",
            store(cond, True), store(cond, False),
            "-" if dates is None else ";".join(time_value_text(d) for d in sorted(dates)),
        ]
        print("\t".join([kind] + fields + [" ".join(str(x) for x in moment), holidays_field] + expected))


def instants(path):
    utc = datetime.timezone.utc
    for name in open(path).read().split():
        zone = zoneinfo.ZoneInfo(name)
        days = set()
        day = datetime.date(2024, 1, 1)
        previous = None
        while day <= datetime.date(2026, 12, 31):
            offset = datetime.datetime(day.year, day.month, day.day, 12, tzinfo=zone).utcoffset()
            if previous is not None and offset != previous:
                # The change falls in the night before this noon.
                days.update(day + datetime.timedelta(days=delta) for delta in (-1, 0, 1))
            previous = offset
            day += datetime.timedelta(days=1)
        if not days:
            days = {datetime.date(y, m, 15) for y in (2024, 2025, 2026) for m in (1, 5, 9)}
        for day in sorted(days):
            t8 = datetime.datetime(day.year, day.month, day.day, 8, tzinfo=zone).astimezone(utc)
            t17 = datetime.datetime(day.year, day.month, day.day, 17, tzinfo=zone).astimezone(utc)
            print(name, day.isoformat(), int(t8.timestamp()), int(t17.timestamp()))


def main():
    if sys.argv[1] == "conditions":
        conditions(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1] == "instants":
        instants(sys.argv[2])
    else:
        sys.exit("unknown mode")


if __name__ == "__main__":
    main()
